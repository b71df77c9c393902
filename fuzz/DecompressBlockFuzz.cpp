// The block decoder on any block of up to 65,535 bytes, in buffers of exactly the size its contract
// names, so that AddressSanitizer sees every read or write past them.
#include <cstdint>
#include <cstring>
#include <memory>

#include "compress/LZRW1KH.h"
#include "fuzz/FuzzCommon.h"

using namespace pck;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFF) return -1;
    const uint16_t blockSize = static_cast<uint16_t>(size);
    // Readable for the block plus the three bytes an item may reach past it.
    std::unique_ptr<uint8_t[]> source(new uint8_t[size + 3]);
    if (size > 0) std::memcpy(source.get(), data, size);
    std::memset(source.get() + size, 0, 3);
    std::unique_ptr<uint8_t[]> dest(new uint8_t[LzrwBufferSize]);
    try {
        uint16_t decoded = DecompressBlock(source.get(), dest.get(), blockSize);
        fuzz::Check(decoded <= LzrwBlockSize, "a block decoded to more than 32768 bytes");
        if (size >= 2 && data[0] == 0x80)
            fuzz::Check(decoded == size - 1 && std::memcmp(dest.get(), data + 1, decoded) == 0,
                        "a stored block did not decode to its bytes");
        // What decodes must encode again and decode to the same bytes.
        std::unique_ptr<uint8_t[]> coded(new uint8_t[LzrwBufferSize]);
        std::unique_ptr<uint8_t[]> again(new uint8_t[LzrwBufferSize]);
        uint16_t codedSize = CompressBlock(dest.get(), coded.get(), decoded);
        std::memset(coded.get() + codedSize, 0, 3);
        uint16_t redecoded = DecompressBlock(coded.get(), again.get(), codedSize);
        fuzz::Check(redecoded == decoded && std::memcmp(again.get(), dest.get(), decoded) == 0,
                    "a decoded block did not survive a second round");
    } catch (const ELzrw1KHCompressor&) {
        // A refused block is a correct answer.
    }
    return 0;
}
