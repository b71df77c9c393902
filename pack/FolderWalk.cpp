#include "pack/FolderWalk.h"

#include <algorithm>
#include <system_error>

#include "platform/os/Exceptions.h"
#include "platform/os/FileNames.h"

namespace pck {

namespace fs = std::filesystem;

fs::path AbsolutePath(const fs::path& base, std::string_view path) {
    fs::path p(ToNativePath(path));
    if (!p.is_absolute()) p = base / p;
    return p.lexically_normal();
}

std::vector<std::string> SortedNames(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    if (ec) throw EInOutError(ec.value(), "Cannot read folder " + folder.string() + ": " + ec.message());
    std::sort(names.begin(), names.end());
    return names;
}

bool IsRegularFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::status(path, ec));
}

void WalkFolder(const fs::path& folder, std::vector<fs::path>& files) {
    // By name, in the order SortedNames gives.
    std::vector<std::pair<std::string, fs::directory_entry>> entries;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        entries.emplace_back(it->path().filename().string(), *it);
    if (ec) throw EInOutError(ec.value(), "Cannot read folder " + folder.string() + ": " + ec.message());
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, entry] : entries) {
        const fs::path& path = entry.path();
        // A regular file, or a link to one, is taken; where the folder's listing tells the type, a file
        // costs no further call.
        if (entry.is_regular_file(ec) && !ec) {
            files.push_back(path);
            continue;
        }
        fs::file_status own = fs::symlink_status(path, ec);
        // What cannot be examined (on Windows, a path beyond the system's length limit) is not left
        // out of the package unnoticed.
        if (ec && ec != std::errc::no_such_file_or_directory)
            throw EInOutError(ec.value(), "Cannot read " + path.string() + ": " + ec.message());
        if (fs::is_directory(own)) WalkFolder(path, files);
    }
}

}  // namespace pck
