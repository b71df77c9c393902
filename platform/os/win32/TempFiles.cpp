// The system's own temporary-name service. GetTempFileNameA with unique 0 creates the file with
// CREATE_NEW, so the name is reserved exclusively; the file takes the ACL of the user's temporary
// folder.
#include "platform/os/TempFiles.h"

#include "platform/os/FileNames.h"
#include "platform/os/win32/Win32.h"

namespace pck {

std::string GetTempPath(uint32_t bufferLength) {
    std::string buffer(MAX_PATH + 1, '\0');
    DWORD length = GetTempPathA(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0 || length >= buffer.size()) return std::string();
    buffer.resize(length);
    // The caller's buffer also holds the terminating zero.
    if (buffer.size() + 1 > bufferLength) return std::string();
    return IncludeTrailingPathDelimiter(buffer);
}

std::string GetTempFileName(std::string_view pathName, std::string_view prefix, uint32_t unique) {
    if (pathName.empty()) return std::string();
    std::string prefix3(prefix.substr(0, 3));
    for (char c : prefix3)
        if (IsPathDelimiter(c) || c == ':' || c == '\0') return std::string();
    std::string folder = ToNativePath(pathName);
    char buffer[MAX_PATH + 1] = {};
    if (GetTempFileNameA(folder.c_str(), prefix3.c_str(), unique, buffer) == 0) {
        // Callers tell the reason from errno, as on POSIX.
        win32::SetErrno(GetLastError());
        return std::string();
    }
    return buffer;
}

}  // namespace pck
