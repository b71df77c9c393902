/*
 * The Win32 side of TBlockFile. A HANDLE is stored as the int fd_ through win32::FromHandle and
 * ToHandle, with -1 meaning no file. Each open path first closes any previous handle quietly and
 * ends with Opened. Writes go through CatchUp, FileWrite and Advanced. Failures are raised with
 * the file's name and the current Win32 error, and handles created by CreateFileA share read,
 * write and delete access.
 */
#include "platform/os/BlockFile.h"

#include "platform/os/Exceptions.h"
#include "platform/os/FileHandles.h"
#include "platform/os/FileNames.h"
#include "platform/os/win32/Win32.h"

namespace pck {

namespace {

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A symbolic link or junction stands at the name (the name itself, not what it points to).
bool IsReparsePoint(const std::string& native) {
    DWORD attr = GetFileAttributesA(native.c_str());
    // INVALID_FILE_ATTRIBUTES, as for a missing name, counts as no link.
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace

TBlockFile::~TBlockFile() { CloseQuietly(); }

void TBlockFile::RequireOpen(const char* operation) const {
    if (fd_ < 0) throw EInOutError(ERROR_INVALID_HANDLE, std::string(operation) + " " + name_ + ": file not open");
}

void TBlockFile::Reset() {
    CloseQuietly();
    fd_ = FileOpen(name_, fmOpenRead);
    if (fd_ < 0) RaiseLastOSError("Cannot open file", name_);
    Opened(false);
}

void TBlockFile::ResetRegular() {
    CloseQuietly();
    bool special = false;
    fd_ = FileOpenRegular(name_, special);
    // special is checked before the handle, so a FIFO, device or folder gets its own message
    // rather than the system's error.
    if (special) throw EInOutError(ERROR_BAD_FILE_TYPE, "Cannot open file " + name_ + ": not a regular file (a FIFO, a device, a socket or a folder)");
    if (fd_ < 0) RaiseLastOSError("Cannot open file", name_);
    Opened(false);
}

void TBlockFile::Rewrite(bool replaceLink) {
    CloseQuietly();
    std::string native = ToNativePath(name_);
    if (native.empty()) {
        // An empty native path sets ERROR_PATH_NOT_FOUND first, so RaiseLastOSError has a reason
        // to report.
        SetLastError(ERROR_PATH_NOT_FOUND);
        RaiseLastOSError("Cannot create file", name_);
    }
    // With replaceLink, a link at the name is deleted itself, and FILE_FLAG_OPEN_REPARSE_POINT
    // keeps CreateFile from following it. Without replaceLink, CREATE_ALWAYS opens through a link
    // and truncates its target.
    if (replaceLink && IsReparsePoint(native) && !DeleteFileA(native.c_str())) RaiseLastOSError("Cannot create file", name_);
    DWORD flags = FILE_ATTRIBUTE_NORMAL | (replaceLink ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    fd_ = win32::FromHandle(CreateFileA(native.c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr, CREATE_ALWAYS, flags, nullptr));
    if (fd_ < 0) RaiseLastOSError("Cannot create file", name_);
    Opened(false);
    // CREATE_ALWAYS leaves the file empty, so the size restarts at 0.
    size_ = 0;
}

void TBlockFile::CreateExclusive(unsigned /*mode*/) {
    // CREATE_NEW refuses any existing name, a link included. The permission bits have no Win32
    // meaning: the file takes the ACL of its folder (the user's own temporary folder).
    CloseQuietly();
    std::string native = ToNativePath(name_);
    if (native.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        RaiseLastOSError("Cannot create file", name_);
    }
    fd_ = win32::FromHandle(CreateFileA(native.c_str(), GENERIC_READ | GENERIC_WRITE, ShareAll, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (fd_ < 0) RaiseLastOSError("Cannot create file", name_);
    Opened(false);
    size_ = 0;
}

void TBlockFile::OpenHandle(int handle) {
    CloseQuietly();
    HANDLE copy = nullptr;
    // The handle is duplicated with the same access, so closing this object leaves the caller's
    // handle open; Opened(true) marks it as adopted.
    if (!DuplicateHandle(GetCurrentProcess(), win32::ToHandle(handle), GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        RaiseLastOSError("Cannot open file", name_);
    fd_ = win32::FromHandle(copy);
    Opened(true);
}

void TBlockFile::BlockWrite(const void* buffer, int32_t count) {
    RequireOpen("Cannot write to");
    CatchUp();
    int32_t done = FileWrite(fd_, buffer, count);
    if (done < 0) RaiseLastOSError("Cannot write to", name_);
    Advanced(done);
    // The bytes actually written are counted through Advanced before a short write is raised as a
    // full disk.
    if (done != count) {
        SetLastError(ERROR_DISK_FULL);
        RaiseLastOSError("Cannot write to", name_);
    }
}

// A negative position is refused with ERROR_NEGATIVE_SEEK before FileSeek; origin 0 measures from
// the file's start.
void TBlockFile::SystemSeek(int64_t position) {
    if (position < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        RaiseLastOSError("Cannot seek in", name_);
    }
    if (FileSeek(fd_, position, 0) < 0) RaiseLastOSError("Cannot seek in", name_);
}

void TBlockFile::Close() {
    if (fd_ < 0) return;
    int fd = fd_;
    // fd_ is cleared before CloseHandle, so a failing close is not repeated by the destructor.
    fd_ = -1;
    if (!CloseHandle(win32::ToHandle(fd))) RaiseLastOSError("Cannot close", name_);
}

void TBlockFile::CloseQuietly() noexcept {
    // Errors are ignored here, because the destructor and every reopen call it.
    if (fd_ >= 0) CloseHandle(win32::ToHandle(fd_));
    fd_ = -1;
}

}  // namespace pck
