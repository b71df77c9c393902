// The compression component's Decompress on any file: both identifiers, any size claim. Checks the
// component's promises: on success the output holds exactly the size the header names; on failure the
// output file is gone; the input is never changed.
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "compress/LZRW1.h"
#include "compress/LZRW1KH.h"
#include "compress/lzh.h"
#include "fuzz/FuzzCommon.h"
#include "platform/os/Exceptions.h"

using namespace pck;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path in = fuzz::Scratch() / "input.lz";
    static const std::filesystem::path out = fuzz::Scratch() / "output.bin";
    fuzz::WriteBytes(in, data, size);
    Tlzrw1 lzrw(nullptr);
    lzrw.InputFile = in.string();
    lzrw.OutputFile = out.string();
    try {
        int32_t written = lzrw.Decompress();
        fuzz::Check(size >= 8, "a file without a whole header decompressed");
        const int32_t claimed = static_cast<int32_t>(fuzz::LoadLE32(data + 4));
        fuzz::Check(written == claimed, "Decompress returned another size than the header's");
        std::error_code ec;
        fuzz::Check(std::filesystem::file_size(out, ec) == static_cast<uintmax_t>(claimed) && !ec,
                    "the output does not hold the header's size");
    } catch (const ELzrw1Exception&) {
        fuzz::Check(!std::filesystem::exists(out), "a failed Decompress left its output");
    } catch (const ELzrw1KHCompressor&) {
        fuzz::Check(!std::filesystem::exists(out), "a failed Decompress left its output");
    } catch (const ElzhException&) {
        fuzz::Check(!std::filesystem::exists(out), "a failed Decompress left its output");
    }
    fuzz::Check(fuzz::ReadBytes(in) == std::string(reinterpret_cast<const char*>(data), size),
                "Decompress changed its input");
    std::error_code ignored;
    std::filesystem::remove(out, ignored);
    return 0;
}
