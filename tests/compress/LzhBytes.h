#pragma once
// The LZH encoder over bytes in memory, for the tests that compare streams.
#include "compress/LzhCodec.h"
#include "tests/compress/TestUtil.h"

namespace pck::test {

inline Bytes LzhEncodeBytes(const Bytes& input) {
    size_t at = 0;
    Bytes out;
    LzhEncode(
        [&](void* b, uint16_t, uint16_t& done) {
            if (at < input.size()) { *static_cast<uint8_t*>(b) = input[at++]; done = 1; }
            else done = 0;
        },
        [&](void* b, uint16_t, uint16_t& done) { out.push_back(*static_cast<uint8_t*>(b)); done = 1; });
    return out;
}

}  // namespace pck::test
