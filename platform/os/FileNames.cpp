// The file-name routines that only look at the text of a name; what stands at a name is each
// system's.
#include "platform/os/FileNames.h"

#include <cctype>

namespace pck {

namespace {

// Windows names have drives: "X:" ends a name part as a delimiter does.
constexpr bool HasDrives = PathDelim == '\\';

bool EndsPart(char c) { return IsPathDelimiter(c) || (HasDrives && c == ':'); }

// Scans from the end and returns the index of the last delimiter (or of a Windows drive colon),
// npos when there is none: "a/b/c.txt" gives 3, "name" gives npos.
size_t LastDelimiter(std::string_view path) {
    for (size_t i = path.size(); i > 0; --i)
        if (EndsPart(path[i - 1])) return i - 1;
    return std::string_view::npos;
}

}  // namespace

std::string ToNativePath(std::string_view path) {
    std::string native(path);
    for (char& c : native)
        if (IsPathDelimiter(c)) c = PathDelim;
    return native;
}

bool IsAbsolutePath(std::string_view path) {
    if (!path.empty() && IsPathDelimiter(path.front())) return true;
    // A drive counts as absolute only with a delimiter after the colon: "C:\x" is absolute, while
    // "C:x" (relative to that drive's current folder) is not.
    return HasDrives && path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
           IsPathDelimiter(path[2]);
}

std::string ExtractFilePath(std::string_view path) {
    size_t pos = LastDelimiter(path);
    // The delimiter is kept: "a/b/c" gives "a/b/", and on Windows "C:x" gives "C:".
    return pos == std::string_view::npos ? std::string() : std::string(path.substr(0, pos + 1));
}

std::string ExtractFileDir(std::string_view path) {
    size_t pos = LastDelimiter(path);
    if (pos == std::string_view::npos) return std::string();
    // The delimiter of a root stays: "/", and on Windows "C:\", "\\", "C:".
    if (pos == 0 || (HasDrives && (path[pos] == ':' || EndsPart(path[pos - 1])))) return std::string(path.substr(0, pos + 1));
    // Other folders lose their delimiter: "a/b/c" has pos 3 and gives "a/b".
    return std::string(path.substr(0, pos));
}

std::string ExtractFileName(std::string_view path) {
    size_t pos = LastDelimiter(path);
    return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

std::string ExtractFileExt(std::string_view path) {
    std::string name = ExtractFileName(path);
    // The dot is searched for only in the name part, so "a.d/b" has no extension, "x.tar.gz" gives
    // ".gz" and ".profile" gives ".profile".
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ChangeFileExt(std::string_view path, std::string_view extension) {
    size_t nameStart = LastDelimiter(path);
    nameStart = nameStart == std::string_view::npos ? 0 : nameStart + 1;
    size_t dot = path.rfind('.');
    std::string result(path);
    // A dot before nameStart lies in a folder and stays: "a.d/b" with ".txt" gives "a.d/b.txt",
    // "b.old" gives "b.txt", and an empty extension only strips the old one.
    if (dot != std::string_view::npos && dot >= nameStart) result.erase(dot);
    result.append(extension);
    return result;
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
    std::string result(path);
    // An empty path stays empty rather than becoming the root.
    if (!result.empty() && !IsPathDelimiter(result.back())) result += PathDelim;
    return result;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path) {
    std::string result(path);
    while (result.size() > 1 && IsPathDelimiter(result.back())) result.pop_back();
    return result;
}

}  // namespace pck
