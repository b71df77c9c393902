#pragma once
// The CRC-32 of zlib and PNG (reflected polynomial 0xEDB88320, initial and final XOR with 0xFFFFFFFF),
// shared by the compressed file component, which takes it of the bytes it writes, and by pck's
// checksum records.
#include <cstddef>
#include <cstdint>

namespace pck {

// Continues a CRC-32 over more bytes; start with Crc = 0. Crc32(Crc32(0, a), b) is the CRC-32 of a
// followed by b.
uint32_t Crc32(uint32_t Crc, const void* Data, size_t Size);

}  // namespace pck
