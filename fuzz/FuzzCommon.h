#pragma once
// Shared by the fuzz targets: one scratch folder per process (removed at exit), whole-file helpers and
// a check that aborts with a message, so a broken promise shows up as a finding like a crash does.
#include <stdio.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace pck::fuzz {

[[noreturn]] inline void Fail(const char* what) {
    fprintf(stderr, "fuzz check failed: %s\n", what);
    abort();
}

inline void Check(bool condition, const char* what) {
    if (!condition) Fail(what);
}

// A folder under $TMPDIR (or /tmp) that lives as long as the process.
inline const std::filesystem::path& Scratch() {
    static const std::filesystem::path path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "pckfuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp");
        static std::string removeAtExit;
        removeAtExit = pattern;
        atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removeAtExit, ignored);
        });
        return std::filesystem::path(pattern);
    }();
    return path;
}

inline void WriteBytes(const std::filesystem::path& file, const uint8_t* data, size_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) Fail("cannot write a scratch file");
}

inline std::string ReadBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline uint32_t LoadLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace pck::fuzz
