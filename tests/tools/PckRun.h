#pragma once
// Runs the real pck as a user's shell would, capturing its exit status and both outputs.
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <string>
#include <vector>

#include "pack/PackFormat.h"
#include "tests/pack/PackageFixture.h"

namespace pck::test {

struct TRun {
    int Status;
    std::string Out;
    std::string Err;
};

// Runs pck with the arguments (none may contain a single quote) in the folder cwd when one is given;
// standard input comes from /dev/null, or from the shell command `input` through a pipe.
inline TRun Pck(const ScratchFolder& tmp, const std::vector<std::string>& args, const std::string& cwd = "",
                const std::string& input = "") {
    std::string command = (cwd.empty() ? "" : "cd '" + cwd + "' && ") + (input.empty() ? "" : input + " | ") + "'" PCK_EXE "'";
    for (const std::string& arg : args) command += " '" + arg + "'";
    command += std::string(input.empty() ? " </dev/null" : "") + " >'" + (tmp / "out") + "' 2>'" + (tmp / "err") + "'";
    int raw = std::system(command.c_str());
    TRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(tmp / "out"), ReadFile(tmp / "err")};
    return run;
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
