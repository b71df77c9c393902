// Compress and decompress any data in each mode and compare. The first byte picks the mode of the
// file-level round trip (Good, Fast, Auto); the block codec and the LZH codec also take the data in
// memory, where a difference shows without file handling in between.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "compress/LZRW1.h"
#include "compress/LZRW1KH.h"
#include "compress/LzhCodec.h"
#include "fuzz/FuzzCommon.h"

using namespace pck;

namespace {

// Runs the data through the block codec in slices of LzrwBlockSize bytes. Each slice is copied
// into a zeroed buffer of LzrwBufferSize, so the coder never reads past the slice into unset
// memory, and empty data still makes one empty block.
void BlockRoundTrip(const uint8_t* data, size_t size) {
    std::unique_ptr<uint8_t[]> source(new uint8_t[LzrwBufferSize]());
    std::unique_ptr<uint8_t[]> coded(new uint8_t[LzrwBufferSize]());
    std::unique_ptr<uint8_t[]> decoded(new uint8_t[LzrwBufferSize]());
    // The at == 0 term lets empty data run the loop once, with n = 0.
    for (size_t at = 0; at < size || at == 0; at += LzrwBlockSize) {
        // With 32,768-byte blocks, 40,000 bytes of data run as a slice of 32,768 and then one of
        // 7,232.
        size_t n = std::min<size_t>(size - at, LzrwBlockSize);
        if (n > 0) std::memcpy(source.get(), data + at, n);
        uint16_t codedSize = CompressBlock(source.get(), coded.get(), static_cast<uint16_t>(n));
        // A block that does not shrink goes out stored, with one flag byte before its bytes, so n
        // + 1 is the most a coded block may take.
        fuzz::Check(codedSize <= n + 1, "a coded block is longer than its input plus one");
        // The decoder may read up to three bytes past a coded block; zeroing them keeps that read
        // inside the buffer and its result fixed.
        std::memset(coded.get() + codedSize, 0, 3);
        uint16_t back = DecompressBlock(coded.get(), decoded.get(), codedSize);
        fuzz::Check(back == n && (n == 0 || std::memcmp(decoded.get(), data + at, n) == 0),
                    "the block codec did not give its input back");
        if (size == 0) break;
    }
}

// Encodes the data into a vector through byte-at-a-time callbacks, then decodes exactly size bytes
// from it. The decoder must give the data back and consume the stream exactly.
void LzhRoundTrip(const uint8_t* data, size_t size) {
    std::vector<uint8_t> stream;
    size_t at = 0;
    LzhEncode(
        [&](void* buffer, uint16_t, uint16_t& done) {
            if (at < size) {
                *static_cast<uint8_t*>(buffer) = data[at++];
                done = 1;
            } else {
                // Once at reaches size, it stays there, so every later call also reports end of
                // input, as the reader contract asks.
                done = 0;
            }
        },
        [&](void* buffer, uint16_t, uint16_t& done) {
            // The encoder writes one byte per call, so only the first byte of the buffer is taken
            // and the count is not read.
            stream.push_back(*static_cast<uint8_t*>(buffer));
            done = 1;
        });
    std::vector<uint8_t> out;
    size_t from = 0, pastEnd = 0;
    LzhDecode(
        static_cast<int32_t>(size),
        [&](void* buffer, uint16_t, uint16_t& done) {
            if (from < stream.size()) {
                *static_cast<uint8_t*>(buffer) = stream[from++];
                done = 1;
            } else {
                ++pastEnd;
                done = 0;
            }
        },
        [&](void* buffer, uint16_t count, uint16_t& done) {
            // The decoder hands over a literal or a whole match in one call, so all count bytes
            // are appended.
            out.insert(out.end(), static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + count);
            done = count;
        });
    fuzz::Check(out.size() == size && (size == 0 || std::memcmp(out.data(), data, size) == 0),
                "the LZH codec did not give its input back");
    // For non-empty data, the decoder must read every byte of the stream plus exactly one read
    // that reports the end. For size 0, Size <= 0 makes it read nothing, so pastEnd stays 0.
    fuzz::Check(from == stream.size() && pastEnd == (size == 0 ? 0u : 1u),
                "the LZH decoder did not read its stream and exactly one byte more");
}

// Compresses a scratch file with Tlzrw1 in the given mode, then checks the returned size, the size
// field at offset 4 and, for Good and Fast, the identifier at offset 0. It then decompresses the
// packed file and compares the result with the input.
void FileRoundTrip(TCompressMode mode, const uint8_t* data, size_t size) {
    // The paths are built once per process inside the shared scratch folder, and each run
    // overwrites the files.
    static const std::filesystem::path original = fuzz::Scratch() / "original";
    static const std::filesystem::path packed = fuzz::Scratch() / "packed.lz";
    static const std::filesystem::path restored = fuzz::Scratch() / "restored";
    fuzz::WriteBytes(original, data, size);
    Tlzrw1 lzrw(nullptr);
    lzrw.InputFile = original.string();
    lzrw.OutputFile = packed.string();
    lzrw.CompressMode = mode;
    int32_t written = lzrw.Compress();
    std::string file = fuzz::ReadBytes(packed);
    fuzz::Check(static_cast<size_t>(written) == file.size(), "Compress returned another size than it wrote");
    // The && tests file.size() >= 8 first, so the load of bytes 4 to 7 stays inside the file.
    fuzz::Check(file.size() >= 8 && fuzz::LoadLE32(reinterpret_cast<const uint8_t*>(file.data()) + 4) == size,
                "the header does not carry the input's size");
    // Reached only with a whole header, because a failed Check aborts.
    uint32_t id = fuzz::LoadLE32(reinterpret_cast<const uint8_t*>(file.data()));
    // Mode Auto gets no identifier check; only Fast and Good name the identifier they must write.
    if (mode == Fast) fuzz::Check(id == LzrwFastIdentifier, "mode Fast wrote another identifier");
    if (mode == Good) fuzz::Check(id == LzrwGoodIdentifier, "mode Good wrote another identifier");
    // Reuses the same component, now reading the packed file and writing a third file.
    lzrw.InputFile = packed.string();
    lzrw.OutputFile = restored.string();
    int32_t back = lzrw.Decompress();
    fuzz::Check(static_cast<size_t>(back) == size &&
                    fuzz::ReadBytes(restored) == std::string(reinterpret_cast<const char*>(data), size),
                "a compressed file did not decompress to its input");
}

}  // namespace

// One byte picks the mode; the bytes after it are the data that all three round trips share.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return -1;
    // Any byte maps onto one of the three modes; for example, 7 % 3 = 1 picks the second.
    const TCompressMode mode = static_cast<TCompressMode>(data[0] % 3);
    ++data;
    --size;
    BlockRoundTrip(data, size);
    LzhRoundTrip(data, size);
    FileRoundTrip(mode, data, size);
    return 0;
}
