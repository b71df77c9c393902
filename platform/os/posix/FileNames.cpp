#include "platform/os/FileNames.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <strings.h>

namespace pck {

std::string ToNativePath(std::string_view path) {
    std::string native(path);
    for (char& c : native)
        if (c == '\\') c = '/';
    return native;
}

static size_t LastDelimiter(std::string_view path) {
    for (size_t i = path.size(); i > 0; --i)
        if (IsPathDelimiter(path[i - 1])) return i - 1;
    return std::string_view::npos;
}

std::string ExtractFilePath(std::string_view path) {
    size_t pos = LastDelimiter(path);
    return pos == std::string_view::npos ? std::string() : std::string(path.substr(0, pos + 1));
}

std::string ExtractFileDir(std::string_view path) {
    size_t pos = LastDelimiter(path);
    if (pos == std::string_view::npos) return std::string();
    if (pos == 0) return std::string(path.substr(0, 1));
    return std::string(path.substr(0, pos));
}

std::string ExtractFileName(std::string_view path) {
    size_t pos = LastDelimiter(path);
    return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

std::string ExtractFileExt(std::string_view path) {
    std::string name = ExtractFileName(path);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string ChangeFileExt(std::string_view path, std::string_view extension) {
    size_t nameStart = LastDelimiter(path);
    nameStart = nameStart == std::string_view::npos ? 0 : nameStart + 1;
    size_t dot = path.rfind('.');
    std::string result(path);
    if (dot != std::string_view::npos && dot >= nameStart) result.erase(dot);
    result.append(extension);
    return result;
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
    std::string result(path);
    if (!result.empty() && !IsPathDelimiter(result.back())) result += PathDelim;
    return result;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path) {
    std::string result(path);
    while (result.size() > 1 && IsPathDelimiter(result.back())) result.pop_back();
    return result;
}

std::string ResolveExistingName(std::string_view path) {
    std::string native = ToNativePath(path);
    struct stat st;
    if (native.empty() || lstat(native.c_str(), &st) == 0) return native;
    std::string folder = ExtractFilePath(native);
    std::string name = ExtractFileName(native);
    if (name.empty()) return native;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return native;
    std::string match;
    int matches = 0;
    while (dirent* item = readdir(dir)) {
        if (strcasecmp(item->d_name, name.c_str()) == 0) {
            match = item->d_name;
            ++matches;
        }
    }
    closedir(dir);
    return matches == 1 ? folder + match : native;
}

bool FileExists(std::string_view path) {
    struct stat st;
    std::string resolved = ResolveExistingName(path);
    return !resolved.empty() && stat(resolved.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(std::string_view path) {
    struct stat st;
    std::string native = ToNativePath(path);
    return !native.empty() && stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool ForceDirectories(std::string_view path) {
    std::string native = ExcludeTrailingPathDelimiter(ToNativePath(path));
    if (native.empty()) return false;
    if (DirectoryExists(native)) return true;
    std::string parent = ExtractFileDir(native);
    if (!parent.empty() && parent != native && !ForceDirectories(parent)) return false;
    if (mkdir(native.c_str(), 0777) == 0) return true;
    return errno == EEXIST && DirectoryExists(native);
}

bool DeleteFile(std::string_view path) {
    std::string native = ToNativePath(path);
    return !native.empty() && unlink(native.c_str()) == 0;
}

bool RemoveDir(std::string_view path) {
    std::string native = ToNativePath(path);
    return !native.empty() && rmdir(native.c_str()) == 0;
}

bool NameExists(std::string_view path) {
    struct stat st;
    std::string native = ToNativePath(path);
    return !native.empty() && lstat(native.c_str(), &st) == 0;
}

TNameKind NameKind(std::string_view path) {
    struct stat st;
    std::string native = ToNativePath(path);
    if (native.empty() || lstat(native.c_str(), &st) != 0) return TNameKind::Missing;
    if (S_ISLNK(st.st_mode)) return TNameKind::Link;
    return S_ISDIR(st.st_mode) ? TNameKind::Folder : TNameKind::Other;
}

bool MakeFolder(std::string_view path) {
    std::string native = ToNativePath(path);
    if (native.empty()) return false;
    return mkdir(native.c_str(), 0777) == 0 || (errno == EEXIST && NameKind(native) == TNameKind::Folder);
}

}  // namespace pck
