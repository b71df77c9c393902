#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "compress/Crc32.h"

namespace pck {
namespace {

// The definition, one bit at a time.
uint32_t BitwiseCrc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

std::vector<uint8_t> Noise(size_t n) {
    std::vector<uint8_t> bytes(n);
    uint32_t x = 0x9E3779B9u;
    for (uint8_t& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 11);
    }
    return bytes;
}

TEST(Crc32, KnownValues) {
    EXPECT_EQ(Crc32(0, "123456789", 9), 0xCBF43926u);
    EXPECT_EQ(Crc32(0, "", 0), 0u);
    EXPECT_EQ(Crc32(0, "a", 1), 0xE8B7BE43u);
    // Continuing from an earlier CRC with nothing more leaves it as it was.
    EXPECT_EQ(Crc32(0xCBF43926u, "", 0), 0xCBF43926u);
}

// Every length around the eight-byte steps, at every start within a word, against the definition.
TEST(Crc32, MatchesTheDefinitionAtEveryLengthAndAlignment) {
    const std::vector<uint8_t> data = Noise(4096 + 16);
    const size_t lengths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 23, 24, 25, 31, 63, 64, 65, 255, 256, 1000, 4096};
    for (size_t start = 0; start < 8; ++start)
        for (size_t length : lengths)
            EXPECT_EQ(Crc32(0, data.data() + start, length), BitwiseCrc32(data.data() + start, length))
                << "start " << start << ", length " << length;
}

// A CRC taken in pieces (as a file is written block by block) is the CRC of the whole, wherever the
// pieces are cut.
TEST(Crc32, PiecesGiveTheCrcOfTheWhole) {
    const std::vector<uint8_t> data = Noise(3000);
    const uint32_t whole = BitwiseCrc32(data.data(), data.size());
    for (size_t cut : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{1499}, size_t{2999}, size_t{3000}}) {
        uint32_t crc = Crc32(0, data.data(), cut);
        crc = Crc32(crc, data.data() + cut, data.size() - cut);
        EXPECT_EQ(crc, whole) << "cut at " << cut;
    }
    uint32_t bytewise = 0;
    for (uint8_t b : data) bytewise = Crc32(bytewise, &b, 1);
    EXPECT_EQ(bytewise, whole);
}

}  // namespace
}  // namespace pck
