/*
 * Opens, checks, locks, flushes and closes files through Win32 handles carried as ints by
 * win32::FromHandle and win32::ToHandle, and reports failures through errno by way of
 * win32::SetErrno. A lock file is opened with OpenLockFile and held with LockExclusiveWaiting. Its
 * handle is given back with CloseReporting, which, like FlushToDisk, returns failure to the
 * caller. RunsAsAdministrator asks the process token whether it is elevated.
 */
#include "platform/os/DurableFiles.h"

#include "platform/os/FileNames.h"
#include "platform/os/win32/Win32.h"

namespace pck {

namespace {

// Every failure is copied into errno here, so callers only test the result against -1 and then
// read errno; a failed handle goes through win32::FromHandle like a good one.
int Open(const std::string& path, DWORD access, DWORD share, DWORD disposition, DWORD flags) {
    std::string native = ToNativePath(path);
    HANDLE handle = CreateFileA(native.c_str(), access, share, nullptr, disposition, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) win32::SetErrno(GetLastError());
    return win32::FromHandle(handle);
}

bool Succeeded(BOOL ok) {
    if (!ok) win32::SetErrno(GetLastError());
    return ok != 0;
}

}  // namespace

int OpenExactForReading(const std::string& path) {
    return Open(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, OPEN_EXISTING,
                FILE_ATTRIBUTE_NORMAL);
}

bool HandleIsRegularFile(int handle) {
    HANDLE h = win32::ToHandle(handle);
    BY_HANDLE_FILE_INFORMATION info;
    // && stops at the first false test, so a pipe or console handle is refused without asking for
    // its file information.
    return GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

int OpenLockFile(const std::string& path) {
    // A reparse point at the name is opened as itself and refused, never followed.
    int handle = Open(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
    if (handle == -1) return -1;
    BY_HANDLE_FILE_INFORMATION info;
    // The handle is closed before -1 is returned, so a refused name leaves nothing open.
    if (!GetFileInformationByHandle(win32::ToHandle(handle), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        CloseHandle(win32::ToHandle(handle));
        win32::SetErrno(ERROR_CANT_ACCESS_FILE);
        return -1;
    }
    return handle;
}

bool LockExclusiveWaiting(int handle) {
    OVERLAPPED whole{};
    // A zeroed OVERLAPPED starts the range at offset 0, and the two MAXDWORD halves cover every
    // byte, so the whole file is locked; without LOCKFILE_FAIL_IMMEDIATELY the call waits until
    // the lock is granted.
    return Succeeded(LockFileEx(win32::ToHandle(handle), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole));
}

bool FlushToDisk(int handle) { return Succeeded(FlushFileBuffers(win32::ToHandle(handle))); }

bool CloseReporting(int handle) { return Succeeded(CloseHandle(win32::ToHandle(handle))); }

// Windows keeps a rename durable by itself once the file's data is flushed; folders cannot be flushed.
void FlushFolder(const std::string&) {}

bool RunsAsAdministrator() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) && elevation.TokenIsElevated;
    CloseHandle(token);
    return elevated;
}

}  // namespace pck
