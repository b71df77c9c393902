// File names with the Windows rules: '\' is the delimiter, '/' is accepted as one, "X:" is a drive
// and ':' ends it. Names are case-insensitive in the system itself.
#include "platform/os/FileNames.h"

#include "platform/os/win32/Win32.h"

namespace pck {

namespace {

bool IsDriveDelimiter(char c) { return c == ':'; }

// The last '\', '/' or ':' (a name part never reaches back over a drive).
size_t LastDelimiter(std::string_view path) {
    for (size_t i = path.size(); i > 0; --i)
        if (IsPathDelimiter(path[i - 1]) || IsDriveDelimiter(path[i - 1])) return i - 1;
    return std::string_view::npos;
}

DWORD Attributes(std::string_view path) {
    std::string native = ToNativePath(path);
    return native.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(native.c_str());
}

}  // namespace

std::string ToNativePath(std::string_view path) {
    std::string native(path);
    for (char& c : native)
        if (c == '/') c = '\\';
    return native;
}

std::string ExtractFilePath(std::string_view path) {
    size_t pos = LastDelimiter(path);
    return pos == std::string_view::npos ? std::string() : std::string(path.substr(0, pos + 1));
}

std::string ExtractFileDir(std::string_view path) {
    size_t pos = LastDelimiter(path);
    if (pos == std::string_view::npos) return std::string();
    // The delimiter of a root stays: "C:\", "\", "C:".
    if (IsDriveDelimiter(path[pos]) || pos == 0 || IsDriveDelimiter(path[pos - 1]) || IsPathDelimiter(path[pos - 1]))
        return std::string(path.substr(0, pos + 1));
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

std::string ResolveExistingName(std::string_view path) { return ToNativePath(path); }

bool FileExists(std::string_view path) {
    DWORD attr = Attributes(path);
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool DirectoryExists(std::string_view path) {
    DWORD attr = Attributes(path);
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool ForceDirectories(std::string_view path) {
    std::string native = ExcludeTrailingPathDelimiter(ToNativePath(path));
    if (native.empty()) return false;
    if (DirectoryExists(native)) return true;
    // A drive ("C:") or a share ("\\server\share") is there or not; it cannot be made.
    std::string parent = ExtractFileDir(native);
    if (native.size() == 2 && IsDriveDelimiter(native[1])) return DirectoryExists(native + "\\");
    if (parent.size() <= 2 && parent.find_first_not_of('\\') == std::string::npos) return false;
    if (!parent.empty() && parent != native && !ForceDirectories(parent)) return false;
    if (CreateDirectoryA(native.c_str(), nullptr)) return true;
    return GetLastError() == ERROR_ALREADY_EXISTS && DirectoryExists(native);
}

bool DeleteFile(std::string_view path) {
    std::string native = ToNativePath(path);
    // DeleteFileA removes a symbolic link itself, never its target.
    if (!native.empty() && DeleteFileA(native.c_str())) return true;
    win32::SetErrno(native.empty() ? ERROR_PATH_NOT_FOUND : GetLastError());
    return false;
}

bool RemoveDir(std::string_view path) {
    std::string native = ExcludeTrailingPathDelimiter(ToNativePath(path));
    if (!native.empty() && RemoveDirectoryA(native.c_str())) return true;
    // Callers tell "not empty" from "not there" by errno, as on POSIX.
    win32::SetErrno(native.empty() ? ERROR_PATH_NOT_FOUND : GetLastError());
    return false;
}

bool NameExists(std::string_view path) { return Attributes(path) != INVALID_FILE_ATTRIBUTES; }

TNameKind NameKind(std::string_view path) {
    DWORD attr = Attributes(path);
    if (attr == INVALID_FILE_ATTRIBUTES) return TNameKind::Missing;
    if (attr & FILE_ATTRIBUTE_REPARSE_POINT) return TNameKind::Link;
    return (attr & FILE_ATTRIBUTE_DIRECTORY) ? TNameKind::Folder : TNameKind::Other;
}

bool MakeFolder(std::string_view path) {
    std::string native = ToNativePath(path);
    if (native.empty()) return false;
    return CreateDirectoryA(native.c_str(), nullptr) != 0 ||
           (GetLastError() == ERROR_ALREADY_EXISTS && NameKind(native) == TNameKind::Folder);
}

}  // namespace pck
