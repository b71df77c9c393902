// What stands at a name, asked of Windows. Names are case-insensitive in the system itself.
#include "platform/os/FileNames.h"

#include "platform/os/win32/Win32.h"

namespace pck {

namespace {

DWORD Attributes(std::string_view path) {
    std::string native = ToNativePath(path);
    return native.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(native.c_str());
}

}  // namespace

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
    if (native.size() == 2 && native[1] == ':') return DirectoryExists(native + "\\");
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
