/*
 * Reads and replaces whole files, appends to logs, finds the home folder, the current folder and
 * free space, and removes files and empty folders. Reading and appending go through OpenNotLink,
 * which refuses links. ReplaceFileContents writes a temporary file beside the target, flushes it
 * and renames it over the target, and throws EInOutError on failure. The other calls report
 * failure by their result, with reason text where they take a reason.
 */
#include "platform/os/FileSystem.h"

#include <algorithm>
#include <cstdlib>

#include "platform/os/Exceptions.h"
#include "platform/os/FileNames.h"
#include "platform/os/win32/Win32.h"

namespace pck {

namespace {

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens the name itself (FILE_FLAG_OPEN_REPARSE_POINT) and refuses it when it is a link or junction,
// so that nothing is ever read or written through one.
HANDLE OpenNotLink(const std::string& path, DWORD access, DWORD disposition) {
    std::string native = ToNativePath(path);
    if (native.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // Deleting is not shared, so others cannot open the name to remove or rename it while this
    // handle is open.
    HANDLE handle = CreateFileA(native.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return handle;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        CloseHandle(handle);
        SetLastError(ERROR_CANT_ACCESS_FILE);
        return INVALID_HANDLE_VALUE;
    }
    return handle;
}

[[noreturn]] void Raise(DWORD code, const std::string& what) {
    // The exception keeps the code, and its message is the caller's text, a colon, and the
    // system's text for the code.
    throw EInOutError(static_cast<int>(code), what + ": " + win32::ErrorText(code));
}

bool WriteAll(HANDLE handle, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD n = 0;
        // Chunks are at most 1 << 30 bytes so that each count fits a DWORD; a 3 GiB string takes
        // at least three writes.
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
        if (!WriteFile(handle, bytes.data(), chunk, &n, nullptr)) return false;
        // A write that moves nothing is treated as a full disk, which also keeps the loop from
        // spinning.
        if (n == 0) {
            SetLastError(ERROR_DISK_FULL);
            return false;
        }
        bytes.remove_prefix(n);
    }
    return true;
}

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

int OpenForAppend(const std::string& path) {
    // Appending only: every write lands at the end, also when two runs share the log.
    return win32::FromHandle(OpenNotLink(path, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS));
}

void ReplaceFileContents(const std::string& path, std::string_view bytes) {
    std::string native = ToNativePath(path);
    std::string temp;
    HANDLE handle = INVALID_HANDLE_VALUE;
    // A private name beside the target, so that the rename stays on one volume.
    for (unsigned n = 0; n < 1000 && handle == INVALID_HANDLE_VALUE; ++n) {
        // For target C:\a\b.cfg in process 1234, the names tried are C:\a\b.cfg.~1234-0, then -1,
        // and so on up to -999; any error other than ERROR_FILE_EXISTS ends the search at once.
        temp = native + ".~" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(n);
        handle = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (handle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (handle == INVALID_HANDLE_VALUE) Raise(GetLastError(), "Cannot create file " + temp);
    // code stays 0 only while every step succeeds; a failed close counts only when nothing failed
    // before it, so the first error is the one reported.
    DWORD code = WriteAll(handle, bytes) && FlushFileBuffers(handle) ? 0 : GetLastError();
    if (!CloseHandle(handle) && code == 0) code = GetLastError();
    // The target is replaced only after the new bytes are written, flushed and closed;
    // MOVEFILE_WRITE_THROUGH makes the call return only once the move has been flushed.
    if (code == 0 && !MoveFileExA(temp.c_str(), native.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        code = GetLastError();
    if (code != 0) {
        // On any failure after the temporary file was made, it is deleted before the exception
        // leaves.
        DeleteFileA(temp.c_str());
        Raise(code, "Cannot write to file " + path);
    }
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::string& reason) {
    // An empty file gives an empty string, not nullopt; nullopt always comes with reason set.
    HANDLE handle = OpenNotLink(path, GENERIC_READ, OPEN_EXISTING);
    if (handle == INVALID_HANDLE_VALUE) {
        reason = win32::ErrorText(GetLastError());
        return std::nullopt;
    }
    std::string out;
    char buffer[8192];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(handle, buffer, sizeof buffer, &n, nullptr)) {
            reason = win32::ErrorText(GetLastError());
            CloseHandle(handle);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buffer, n);
    }
    CloseHandle(handle);
    return out;
}

std::string HomeFolder() {
    // USERPROFILE wins. Otherwise HOMEDRIVE and HOMEPATH are joined, and an empty HOMEPATH gives
    // an empty result even when HOMEDRIVE is set.
    if (std::string profile = Variable("USERPROFILE"); !profile.empty()) return profile;
    std::string drive = Variable("HOMEDRIVE"), path = Variable("HOMEPATH");
    return path.empty() ? std::string() : drive + path;
}

std::string CurrentFolder() {
    // The first call gives the size including the terminating zero and the second gives the length
    // without it; a length not below size means the folder changed between the calls, and the
    // empty string is returned.
    DWORD size = GetCurrentDirectoryA(0, nullptr);
    if (size == 0) return std::string();
    std::string folder(size, '\0');
    DWORD length = GetCurrentDirectoryA(size, folder.data());
    if (length == 0 || length >= size) return std::string();
    folder.resize(length);
    return folder;
}

std::optional<uint64_t> FreeSpace(const std::string& path) {
    // Missing folders are climbed until one exists: for D:\new\sub, D:\new is tried next, then D:,
    // which is asked as D:\. Any other error, or a name with no parent left, gives nullopt.
    std::string probe = ExcludeTrailingPathDelimiter(ToNativePath(path));
    for (;;) {
        ULARGE_INTEGER available;
        // The root of a drive needs its delimiter ("C:" alone is the drive's current folder).
        std::string asked = probe.size() == 2 && probe[1] == ':' ? probe + "\\" : probe;
        if (!asked.empty() && GetDiskFreeSpaceExA(asked.c_str(), &available, nullptr, nullptr))
            return static_cast<uint64_t>(available.QuadPart);
        DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND && code != ERROR_DIRECTORY) return std::nullopt;
        std::string parent = ExtractFileDir(probe);
        if (parent.empty() || parent == probe) return std::nullopt;
        probe = ExcludeTrailingPathDelimiter(parent);
    }
}

TRemoveResult RemoveOneFile(const std::string& path, std::string& reason) {
    std::string native = ToNativePath(path);
    if (DeleteFileA(native.c_str())) return TRemoveResult::Removed;
    DWORD code = GetLastError();
    // A read-only file is the system's refusal to delete it; what the setup installed read-only it
    // removes all the same, as POSIX does.
    DWORD attributes = GetFileAttributesA(native.c_str());
    if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
        !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        SetFileAttributesA(native.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY})) {
        if (DeleteFileA(native.c_str())) return TRemoveResult::Removed;
        code = GetLastError();
        // When the second delete fails as well, the read-only attribute is put back as it was.
        SetFileAttributesA(native.c_str(), attributes);
    }
    // A missing name gives Missing and leaves reason untouched; reason is filled only for Failed.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return TRemoveResult::Missing;
    reason = win32::ErrorText(code);
    return TRemoveResult::Failed;
}

TRemoveResult RemoveEmptyFolder(const std::string& path, std::string& reason) {
    std::string native = ExcludeTrailingPathDelimiter(ToNativePath(path));
    if (RemoveDirectoryA(native.c_str())) return TRemoveResult::Removed;
    DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return TRemoveResult::Missing;
    if (code == ERROR_DIR_NOT_EMPTY) return TRemoveResult::NotEmpty;
    reason = win32::ErrorText(code);
    return TRemoveResult::Failed;
}

}  // namespace pck
