// The LZH decoder on any stream. The first two bytes give the size to produce (at most 65,535, so a
// run stays short); the rest is the stream. The decoder never validates, so the checks are on what it
// promises: it stops once the size is reached, a last match overshoots by at most 59 bytes, and a
// stream cut short is completed with zero bits without unbounded reading.
#include <cstdint>
#include <vector>

#include "compress/LzhCodec.h"
#include "fuzz/FuzzCommon.h"

using namespace pck;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return -1;
    const int32_t wanted = data[0] | data[1] << 8;
    const uint8_t* stream = data + 2;
    const size_t streamSize = size - 2;
    size_t at = 0;
    size_t readsPastEnd = 0;
    std::vector<uint8_t> out;
    out.reserve(static_cast<size_t>(wanted) + 64);
    auto reader = [&](void* buffer, uint16_t count, uint16_t& done) {
        fuzz::Check(count == 1, "the decoder asked for more than one byte");
        if (at < streamSize) {
            *static_cast<uint8_t*>(buffer) = stream[at++];
            done = 1;
        } else {
            ++readsPastEnd;
            done = 0;
        }
    };
    auto writer = [&](void* buffer, uint16_t count, uint16_t& done) {
        // A literal, or a match of 3 to 60 bytes.
        fuzz::Check(count == 1 || (count >= 3 && count <= 60), "the decoder wrote a piece no symbol makes");
        out.insert(out.end(), static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + count);
        done = count;
    };
    LzhDecode(wanted, reader, writer);
    fuzz::Check(out.size() >= static_cast<size_t>(wanted), "the decoder stopped before the size");
    fuzz::Check(out.size() <= static_cast<size_t>(wanted) + 59, "the decoder ran past the last match");
    // Every symbol writes at least one byte and takes at most a few bytes of stream (a code of the
    // tree, whose depth its weight limit bounds, and at most 14 bits of position), so the zero bits
    // that complete a cut stream are bounded by the size.
    fuzz::Check(readsPastEnd <= 8 * (static_cast<size_t>(wanted) + 1) + 2, "the decoder read without bound");
    return 0;
}
