/*
 * Reads, writes, seeks and locks files through Win32 handles carried as ints. Both ways of opening
 * here share reading, writing and deleting with others. Failures set the system's last error, and
 * FileCreateExclusive also sets errno. FileRead and FileWrite loop until the count is done, so a
 * short transfer reaches the caller only when the file ends or a call fails.
 */
#include "platform/os/FileHandles.h"

#include <io.h>

#include <string>

#include "platform/os/FileNames.h"
#include "platform/os/win32/Win32.h"

namespace pck {

namespace {

// Others may read and write a file while it is open here, as with the run-time library's files, and
// it may be renamed or deleted (a temporary file is deleted by name once it has served).
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// An empty native path is refused before CreateFileA is called, with ERROR_PATH_NOT_FOUND as the
// last error.
int Open(std::string_view fileName, DWORD access, DWORD disposition) {
    std::string native = ToNativePath(fileName);
    if (native.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return -1;
    }
    HANDLE handle = CreateFileA(native.c_str(), access, ShareAll, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    return win32::FromHandle(handle);
}

}  // namespace

int FileOpen(std::string_view fileName, int mode) {
    DWORD access = GENERIC_READ;
    // Only the two low bits pick the access; a value that matches neither write nor read-write
    // keeps read access.
    switch (mode & 3) {
        case fmOpenWrite: access = GENERIC_WRITE; break;
        case fmOpenReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
        default: break;
    }
    // A folder cannot be opened this way (that needs FILE_FLAG_BACKUP_SEMANTICS).
    return Open(fileName, access, OPEN_EXISTING);
}

int FileOpenRegular(std::string_view fileName, bool& special) {
    special = false;
    int handle = Open(fileName, GENERIC_READ, OPEN_EXISTING);
    if (handle < 0) return -1;
    // A device name (NUL, CON, COM1...) or a pipe opens as well as a file does, but holds no data of its own.
    if (GetFileType(win32::ToHandle(handle)) != FILE_TYPE_DISK) {
        special = true;
        CloseHandle(win32::ToHandle(handle));
        SetLastError(ERROR_BAD_FILE_TYPE);
        return -1;
    }
    return handle;
}

int FileCreate(std::string_view fileName) { return Open(fileName, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS); }

// A failing ReadFile returns the bytes already read if there are any, else -1, and a read of zero
// bytes is the end of the file. For count 100 where the reads give 60 and then 0, the result is
// 60.
int32_t FileRead(int handle, void* buffer, int32_t count) {
    if (count < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    int32_t done = 0;
    auto* bytes = static_cast<char*>(buffer);
    while (done < count) {
        DWORD n = 0;
        if (!ReadFile(win32::ToHandle(handle), bytes + done, static_cast<DWORD>(count - done), &n, nullptr))
            return done > 0 ? done : -1;
        if (n == 0) break;
        done += static_cast<int32_t>(n);
    }
    return done;
}

int32_t FileReadAt(int handle, void* buffer, int32_t count, int64_t offset) {
    if (count < 0 || offset < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    int32_t done = 0;
    auto* bytes = static_cast<char*>(buffer);
    while (done < count) {
        OVERLAPPED at{};
        // Each pass reads at offset plus what is done, split into two 32-bit halves: position
        // 0x100000010 gives Offset 0x10 and OffsetHigh 1.
        uint64_t position = static_cast<uint64_t>(offset) + static_cast<uint64_t>(done);
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        DWORD n = 0;
        if (!ReadFile(win32::ToHandle(handle), bytes + done, static_cast<DWORD>(count - done), &n, &at))
            return GetLastError() == ERROR_HANDLE_EOF ? done : (done > 0 ? done : -1);
        if (n == 0) break;
        done += static_cast<int32_t>(n);
    }
    return done;
}

int32_t FileWrite(int handle, const void* buffer, int32_t count) {
    if (count < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    int32_t done = 0;
    auto* bytes = static_cast<const char*>(buffer);
    while (done < count) {
        DWORD n = 0;
        if (!WriteFile(win32::ToHandle(handle), bytes + done, static_cast<DWORD>(count - done), &n, nullptr))
            return done > 0 ? done : -1;
        // A write that moves zero bytes ends the loop, so the result is then less than count.
        if (n == 0) break;
        done += static_cast<int32_t>(n);
    }
    return done;
}

int64_t FileSeek(int handle, int64_t offset, int origin) {
    // Origin 1 is the current position, 2 is the end, and any other value is the start.
    DWORD method = origin == 1 ? FILE_CURRENT : origin == 2 ? FILE_END : FILE_BEGIN;
    LARGE_INTEGER distance, position;
    distance.QuadPart = offset;
    if (!SetFilePointerEx(win32::ToHandle(handle), distance, &position, method)) return -1;
    return position.QuadPart;
}

void FileClose(int handle) {
    if (handle != -1) CloseHandle(win32::ToHandle(handle));
}

int64_t GetFileSize(int handle) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(win32::ToHandle(handle), &size)) return -1;
    return size.QuadPart;
}

bool GetFileStamp(int handle, TFileStamp& stamp) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(win32::ToHandle(handle), &info)) return false;
    // Size and WriteTime are each built from two 32-bit halves; WriteTime stays in FILETIME's
    // 100-nanosecond ticks.
    stamp.Size = static_cast<int64_t>(static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow);
    stamp.WriteTime = static_cast<int64_t>(static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32 |
                                           info.ftLastWriteTime.dwLowDateTime);
    return true;
}

// The mode argument is ignored. A failure sets errno as well as the last error, the empty path
// included.
int FileCreateExclusive(std::string_view fileName, unsigned /*mode*/) {
    std::string native = ToNativePath(fileName);
    if (native.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        win32::SetErrno(ERROR_PATH_NOT_FOUND);
        return -1;
    }
    // CREATE_NEW refuses any existing name, a link included. The permission bits have no Win32
    // meaning: the file takes the access rules of its folder (the user's own temporary folder).
    HANDLE handle = CreateFileA(native.c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) win32::SetErrno(GetLastError());
    return win32::FromHandle(handle);
}

int64_t FileSizeOf(std::string_view fileName) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    std::string native = ToNativePath(fileName);
    // The size is read by name without opening the file; the result is -1 when the name is empty
    // or its attributes cannot be read.
    if (native.empty() || !GetFileAttributesExA(native.c_str(), GetFileExInfoStandard, &data)) return -1;
    return static_cast<int64_t>(static_cast<uint64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow);
}

bool StdErrIsTerminal() { return IsTerminal(stderr); }

bool FileLockExclusive(int handle) {
    // LOCKFILE_FAIL_IMMEDIATELY makes this return false at once when another handle holds a lock,
    // where LockExclusiveWaiting waits instead; errno is not set.
    OVERLAPPED whole{};
    return LockFileEx(win32::ToHandle(handle), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                      &whole) != 0;
}

bool IsTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

}  // namespace pck
