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

namespace {

// The folder's entries, by name in byte order.
std::vector<fs::directory_entry> SortedEntries(const fs::path& folder) {
    std::error_code ec;
    // A folder whose listing pattern ("folder\*") is longer than the system takes is refused here: the
    // listing of such a path cannot be trusted (Wine was seen to list the current folder instead).
    std::vector<std::pair<std::string, fs::directory_entry>> named;
    if (folder.native().size() + 2 > MaxNativePath)
        ec = std::make_error_code(std::errc::filename_too_long);
    else
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            named.emplace_back(it->path().filename().string(), *it);
    if (ec) throw EInOutError(ec.value(), "Cannot read folder " + folder.string() + ": " + ec.message());
    std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<fs::directory_entry> entries;
    entries.reserve(named.size());
    for (auto& [name, entry] : named) entries.push_back(std::move(entry));
    return entries;
}

}  // namespace

std::vector<std::string> SortedNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : SortedEntries(folder)) names.push_back(entry.path().filename().string());
    return names;
}

bool IsRegularFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::status(path, ec));
}

void WalkFolder(const fs::path& folder, std::vector<fs::path>& files) {
    std::error_code ec;
    for (const fs::directory_entry& entry : SortedEntries(folder)) {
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
