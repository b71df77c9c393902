/*
 * Implements the whole-file helpers on two shared routines: Read fills a string or byte vector
 * from a binary stream, and Write replaces a file's contents. Both turn a failure into a
 * std::runtime_error carrying the action, the path and the system's text for errno.
 */
#include "tests/support/Files.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace pck::test {

namespace {

std::runtime_error Failure(const char* what, const std::filesystem::path& path) {
    return std::runtime_error(std::string(what) + " " + path.string() + ": " + std::strerror(errno));
}

template <class Container>
Container Read(const std::filesystem::path& path, bool mustExist) {
    // Cleared so that an errno left by earlier code is not reported as the reason for this open.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    // Without mustExist a failed open is no error: the failed stream's iterators yield nothing, so
    // the result is empty.
    if (!in && mustExist) throw Failure("cannot read", path);
    return Container(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Write(const std::filesystem::path& path, const char* data, size_t size) {
    errno = 0;
    // trunc makes a shorter write replace a longer file entirely.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
    // Closing before the check also catches a failure while the written bytes are flushed.
    out.close();
    if (!out) throw Failure("cannot write", path);
}

}  // namespace

std::string ReadFile(const std::filesystem::path& path) { return Read<std::string>(path, false); }

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) { return Read<std::vector<uint8_t>>(path, false); }

std::vector<uint8_t> ReadExistingBytes(const std::filesystem::path& path) {
    return Read<std::vector<uint8_t>>(path, true);
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) { Write(path, bytes.data(), bytes.size()); }

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    Write(path, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace pck::test
