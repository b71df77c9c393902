#pragma once
// The files a build takes from a folder: its names in byte order, and every regular file below it,
// depth first, without following links to folders.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pck {

// An absolute, lexically normal native path: relative paths are taken below base.
std::filesystem::path AbsolutePath(const std::filesystem::path& base, std::string_view path);
// The names in a folder, in byte order. Raises EInOutError naming the folder.
std::vector<std::string> SortedNames(const std::filesystem::path& folder);
// Whether path is a regular file (links followed).
bool IsRegularFile(const std::filesystem::path& path);
// Every regular file below folder, depth first, names in byte order; links to folders are not followed.
void WalkFolder(const std::filesystem::path& folder, std::vector<std::filesystem::path>& files);

}  // namespace pck
