#include "compress/Crc32.h"

#include <array>

#include "platform/os/Endian.h"

namespace pck {

namespace {

// Eight tables, eight bytes a step: table k maps a byte to the CRC contribution it makes when k more
// bytes follow it, so a step is eight independent look-ups instead of a chain of eight.
using Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Tables MakeTables() {
    Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    for (size_t k = 1; k < 8; ++k)
        for (size_t i = 0; i < 256; ++i) t[k][i] = t[0][t[k - 1][i] & 0xFF] ^ (t[k - 1][i] >> 8);
    return t;
}
constexpr Tables Table = MakeTables();

}  // namespace

uint32_t Crc32(uint32_t Crc, const void* Data, size_t Size) {
    const auto* p = static_cast<const uint8_t*>(Data);
    uint32_t c = ~Crc;
    // Loads byte by byte (LoadLE32): any alignment and either byte order give the same result.
    for (; Size >= 8; Size -= 8, p += 8) {
        uint32_t low = LoadLE32(p) ^ c;
        uint32_t high = LoadLE32(p + 4);
        c = Table[7][low & 0xFF] ^ Table[6][(low >> 8) & 0xFF] ^ Table[5][(low >> 16) & 0xFF] ^ Table[4][low >> 24] ^
            Table[3][high & 0xFF] ^ Table[2][(high >> 8) & 0xFF] ^ Table[1][(high >> 16) & 0xFF] ^ Table[0][high >> 24];
    }
    for (; Size > 0; --Size) c = Table[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}

}  // namespace pck
