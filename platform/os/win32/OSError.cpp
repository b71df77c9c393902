// The operating system's reason for a failed call, as this platform reports it: GetLastError.
#include "platform/os/Exceptions.h"
#include "platform/os/win32/Win32.h"

namespace pck {

namespace win32 {

std::string ErrorText(DWORD code) {
    char* text = nullptr;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string result = length != 0 && text != nullptr ? std::string(text, length) : std::string();
    LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ' || result.back() == '.'))
        result.pop_back();
    if (result.empty()) result = "system error " + std::to_string(code);
    return result;
}

}  // namespace win32

int LastOSErrorCode() { return static_cast<int>(GetLastError()); }

std::string LastOSErrorText() { return win32::ErrorText(GetLastError()); }

void RaiseLastOSError(const std::string& what, const std::string& fileName) {
    DWORD code = GetLastError();
    throw EInOutError(static_cast<int>(code), what + " " + fileName + ": " + win32::ErrorText(code));
}

}  // namespace pck
