/*
 * Gives numbered volume paths and CRC-32 checksums of files. It also copies a source into a
 * snapshot while taking the CRC of the copied bytes, refusing the copy when the source's size,
 * time or length changed meanwhile.
 */
#include "tools/pck/ToolEngine.h"

#include <filesystem>

#include "platform/os/Exceptions.h"
#include "platform/os/FileHandles.h"

namespace pck {

std::string VolumeName(const std::string& Package, int Disk) {
    // Disks 0 and 1 give the package path itself. Disk 2 gives "Package.002" and disk 1234 gives
    // "Package.1234".
    return Disk <= 1 ? Package : Package + Format(".%03d", Disk);
}

uint32_t HandleCrc32(int Handle, const std::string& Path) {
    uint8_t buffer[65536];
    uint32_t crc = 0;
    int64_t at = 0;
    // Reads at explicit offsets, so the handle's position is not relied on. A zero read ends the
    // loop, a negative read raises, and a short read ends it early.
    for (int32_t got; (got = FileReadAt(Handle, buffer, sizeof buffer, at)) != 0; at += got) {
        if (got < 0) RaiseLastOSError("Cannot read from", Path);
        crc = Crc32(crc, buffer, static_cast<size_t>(got));
        if (got < static_cast<int32_t>(sizeof buffer)) break;
    }
    return crc;
}

uint32_t FileCrc32(const std::string& Path) {
    TBlockFile file;
    file.Assign(Path);
    file.Reset();
    uint32_t crc = HandleCrc32(file.Handle(), Path);
    file.Close();
    return crc;
}

uint32_t SnapshotWithCrc(const std::string& Source, const std::string& Snapshot) {
    namespace fs = std::filesystem;
    fs::path native(ToNativePath(Source));
    auto state = [&] {
        std::error_code ec;
        auto size = fs::file_size(native, ec);
        auto time = fs::last_write_time(native, ec);
        // With an error code set, the size becomes all ones, which the copied total cannot equal,
        // so the final check raises.
        return std::make_pair(ec ? ~uintmax_t(0) : size, time);
    };
    auto before = state();
    TBlockFile in, out;
    in.Assign(Source);
    in.ResetRegular();
    out.Assign(Snapshot);
    out.Rewrite(true);
    uint8_t buffer[65536];
    uint32_t crc = 0;
    uintmax_t total = 0;
    for (int32_t got; (got = in.BlockRead(buffer, sizeof buffer)) > 0;) {
        crc = Crc32(crc, buffer, static_cast<size_t>(got));
        out.BlockWrite(buffer, got);
        total += static_cast<uintmax_t>(got);
    }
    in.Close();
    out.Close();
    // Comparing the state taken after the copy with the one taken before it, and the bytes copied
    // with the size taken before, catches a source rewritten, grown or shrunk during the copy.
    if (state() != before || total != before.first)
        throw Exception(Source + " changed while it was packed; pack it again when it is left alone");
    return crc;
}

}  // namespace pck
