#pragma once
// Runs the real pck as a user would, catching its exit status and both outputs.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <string>
#include <vector>

#include "pack/PackFormat.h"
#include "tests/support/ChildProcess.h"
#include "tests/pack/PackageFixture.h"

namespace pck::test {

using TRun = TChildRun;

// A program of the build by a path that stays right whatever folder a child is started in (under
// Wine the build's paths are on the drive of the test's working folder, not of the scratch folder).
inline std::string BuildFile(const char* path) { return std::filesystem::absolute(path).string(); }

inline const std::string& PckProgram() {
    static const std::string program = BuildFile(PCK_EXE);
    return program;
}

// Runs pck with the arguments in the folder cwd when one is given; standard input is the null device,
// or holds the bytes of input. Its outputs are caught in the scratch folder's files "out" and "err".
inline TRun Pck(const ScratchFolder& tmp, const std::vector<std::string>& args, const std::string& cwd = "",
                const std::string& input = "") {
    return RunChild(PckProgram(), args, TChildOptions{cwd, input, tmp / "out", tmp / "err", tmp / "in"});
}

// A path as the system writes it: with '\' between its parts on Windows.
inline std::string Native(std::string path) {
#ifdef _WIN32
    std::replace(path.begin(), path.end(), '/', '\\');
#endif
    return path;
}

// The names in a folder, sorted.
inline std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Offsets and lengths of every entry's stored data in a one-volume package.
inline std::vector<std::pair<size_t, size_t>> StoredRanges(const std::string& bytes) {
    std::vector<std::pair<size_t, size_t>> ranges;
    size_t at = VolumeField::HeaderSize.Offset;
    size_t header = static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8);
    at = PackFirstHeaderSize + header;
    while (at + PackEntryFixedSize <= bytes.size()) {
        size_t size = 0;
        for (int i = 3; i >= 0; --i) size = (size << 8) | static_cast<uint8_t>(bytes[at + static_cast<size_t>(i)]);
        at += PackEntryFixedSize + static_cast<uint8_t>(bytes[at + EntryField::NameLength.Offset]);
        ranges.emplace_back(at, size);
        at += size;
    }
    return ranges;
}

}  // namespace pck::test
