/*
 * Byte helpers for the compression tests. Hex reads hex text into bytes, ToHex writes bytes back
 * as spaced pairs, and Repeat and Random build patterned and noisy inputs. Random always gives the
 * same bytes for the same seed, so a failing case can be rerun exactly.
 */
#pragma once
// Helpers shared by the compression tests: hex literals and generated data; scratch folders and files
// come from the tests' support.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tests/compress/MixedData.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"

namespace pck::test {

using Bytes = std::vector<uint8_t>;

// Any character that is not a hex digit is skipped, and digits pair up across such gaps. "4a 0b"
// gives {0x4A, 0x0B}; a last unpaired digit adds nothing.
inline Bytes Hex(const std::string& text) {
    Bytes out;
    int half = -1;
    for (char ch : text) {
        int v;
        if (ch >= '0' && ch <= '9') v = ch - '0';
        else if (ch >= 'A' && ch <= 'F') v = ch - 'A' + 10;
        else if (ch >= 'a' && ch <= 'f') v = ch - 'a' + 10;
        else continue;
        if (half < 0) half = v;
        else { out.push_back(static_cast<uint8_t>(half << 4 | v)); half = -1; }
    }
    return out;
}

// Uppercase pairs separated by single spaces: {0x4A, 0x05} gives "4A 05", and an empty vector
// gives "".
inline std::string ToHex(const Bytes& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) s += ' ';
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
    }
    return s;
}

inline Bytes Repeat(const Bytes& unit, size_t times) {
    Bytes out;
    for (size_t i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
    return out;
}

// Each byte is the low 8 bits of one mt19937 draw.
inline Bytes Random(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    Bytes out(n);
    for (auto& b : out) b = static_cast<uint8_t>(gen());
    return out;
}

using testdata::Mixed;

inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

}  // namespace pck::test
