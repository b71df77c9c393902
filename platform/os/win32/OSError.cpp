// The operating system's reason for a failed call, as this platform reports it: GetLastError.
#include "platform/os/Exceptions.h"
#include "platform/os/win32/Win32.h"

#include <cerrno>

namespace pck {

namespace win32 {

std::string ErrorText(DWORD code, std::string_view subject) {
    char* text = nullptr;
    // ALLOCATE_BUFFER makes the system allocate text, which LocalFree releases below;
    // IGNORE_INSERTS leaves inserts such as %1 in the text so they can be filled further down.
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = length != 0 && text != nullptr ? std::string(text, length) : std::string();
    LocalFree(text);
    // System texts end in a period and a line break, which are trimmed: "Access is denied.\r\n"
    // becomes "Access is denied".
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ' || result.back() == '.'))
        result.pop_back();
    // Some texts name their subject by an insert ("%1 is not a valid application"); it is filled in
    // rather than shown as it stands.
    for (size_t at = result.find('%'); at != std::string::npos && at + 1 < result.size(); at = result.find('%', at)) {
        // Only a % followed by a digit from 1 to 9 is an insert; any other % is stepped over and
        // kept.
        if (result[at + 1] < '1' || result[at + 1] > '9') {
            ++at;
            continue;
        }
        const std::string_view filler = subject.empty() ? std::string_view("it") : subject;
        result.replace(at, 2, filler);
        // Moving past the filler keeps a % inside a file name from being taken for another insert.
        at += filler.size();
    }
    // A code the system has no text for still gives a message, such as "system error 12345".
    if (result.empty()) result = "system error " + std::to_string(code);
    return result;
}

void SetErrno(DWORD code) {
    // Several system codes share one errno value; any code not listed becomes EIO.
    switch (code) {
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: errno = EEXIST; break;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME: errno = ENOENT; break;
        case ERROR_DIR_NOT_EMPTY: errno = ENOTEMPTY; break;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: errno = EACCES; break;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
        case ERROR_DIRECTORY: errno = ENOTDIR; break;
        default: errno = EIO; break;
    }
}

}  // namespace win32

int LastOSErrorCode() { return static_cast<int>(GetLastError()); }

std::string LastOSErrorText() { return win32::ErrorText(GetLastError()); }

void RaiseLastOSError(const std::string& what, const std::string& fileName) {
    DWORD code = GetLastError();
    throw EInOutError(static_cast<int>(code), what + " " + fileName + ": " + win32::ErrorText(code));
}

}  // namespace pck
