#pragma once
// SHA-256 (FIPS 180-4): the digest that seals the block a setup executable carries after its image.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace pck {

using TSha256Digest = std::array<uint8_t, 32>;

class TSha256 {
public:
    TSha256();
    void Update(const void* Data, size_t Size);
    // The digest of everything given; the object is spent afterwards.
    TSha256Digest Final();

private:
    void Compress(const uint8_t* Block);

    std::array<uint32_t, 8> FState;
    uint8_t FPending[64] = {};
    size_t FPendingSize = 0;
    uint64_t FTotal = 0;
};

TSha256Digest Sha256(const void* Data, size_t Size);
// The digest as 64 lower-case hexadecimal digits, as checksum listings write it.
std::string HexDigest(const TSha256Digest& Digest);

}  // namespace pck
