#pragma once
// Whole files in and out of a test. Reads come in two kinds: most tests compare what a file holds and
// treat a file that cannot be read as holding nothing; the compression tests need the bytes to exist
// and stop at once when they do not.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pck::test {

// The file's bytes; a file that cannot be opened reads as empty.
std::string ReadFile(const std::filesystem::path& path);
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);

// The file's bytes; throws naming the file when it cannot be opened.
std::vector<uint8_t> ReadExistingBytes(const std::filesystem::path& path);

// Creates or replaces the file with exactly these bytes; throws naming the file when that fails.
void WriteFile(const std::filesystem::path& path, const std::string& bytes);
void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

}  // namespace pck::test
