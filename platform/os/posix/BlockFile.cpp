/*
 * TBlockFile's POSIX side. Each opening method first drops any descriptor it holds, then gets a
 * new close-on-exec descriptor, either through the FileHandles helpers or through open directly. A
 * failure becomes an exception naming the file; on success the method calls Opened, and the
 * creating methods also set size_ to 0. Later calls all go through fd_, where -1 means not open,
 * and BlockWrite calls CatchUp before writing and passes the count written to Advanced afterwards.
 */
#include "platform/os/BlockFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/Exceptions.h"
#include "platform/os/FileHandles.h"
#include "platform/os/FileNames.h"

namespace pck {

TBlockFile::~TBlockFile() { CloseQuietly(); }

void TBlockFile::RequireOpen(const char* operation) const {
    // Guard for every operation that needs fd_; the error carries EBADF and the operation's words,
    // e.g. "Cannot write to x: file not open".
    if (fd_ < 0) throw EInOutError(EBADF, std::string(operation) + " " + name_ + ": file not open");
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
    // Checked before fd_ because FileOpenRegular also returns -1 for a special file; this gives
    // the more precise message.
    if (special) throw EInOutError(EINVAL, "Cannot open file " + name_ + ": not a regular file (a FIFO, a device, a socket or a folder)");
    if (fd_ < 0) RaiseLastOSError("Cannot open file", name_);
    Opened(false);
}

void TBlockFile::Rewrite(bool replaceLink) {
    CloseQuietly();
    std::string native = ToNativePath(name_);
    // With replaceLink, a symbolic link at the name is unlinked first and O_NOFOLLOW is added, so
    // the file is created at the name itself, not at the link's target; a name that is no link is
    // truncated in place.
    if (replaceLink) {
        struct stat st;
        if (lstat(native.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && unlink(native.c_str()) != 0)
            RaiseLastOSError("Cannot create file", name_);
    }
    int flags = O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | (replaceLink ? O_NOFOLLOW : 0);
    // An empty native path is reported as ENOENT without calling open; interrupted opens are
    // retried.
    do fd_ = native.empty() ? (errno = ENOENT, -1) : open(native.c_str(), flags, 0666);
    while (fd_ < 0 && errno == EINTR);
    if (fd_ < 0) RaiseLastOSError("Cannot create file", name_);
    Opened(false);
    size_ = 0;
}

void TBlockFile::CreateExclusive(unsigned mode) {
    CloseQuietly();
    fd_ = FileCreateExclusive(name_, mode);
    if (fd_ < 0) RaiseLastOSError("Cannot create file", name_);
    Opened(false);
    size_ = 0;
}

void TBlockFile::OpenHandle(int handle) {
    CloseQuietly();
    // The caller's handle is duplicated, not taken over, so the caller still owns and must close
    // its own handle.
    fd_ = fcntl(handle, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) RaiseLastOSError("Cannot open file", name_);
    Opened(true);
}

void TBlockFile::BlockWrite(const void* buffer, int32_t count) {
    RequireOpen("Cannot write to");
    CatchUp();
    int32_t done = FileWrite(fd_, buffer, count);
    if (done < 0) RaiseLastOSError("Cannot write to", name_);
    Advanced(done);
    // FileWrite returns a short count without an error when write returns 0; that case is reported
    // as a full disk.
    if (done != count) {
        errno = ENOSPC;
        RaiseLastOSError("Cannot write to", name_);
    }
}

void TBlockFile::SystemSeek(int64_t position) {
    // A negative position is refused as EINVAL before lseek is tried; origin 0 seeks from the
    // start.
    if (position < 0 || FileSeek(fd_, position, 0) < 0) {
        if (position < 0) errno = EINVAL;
        RaiseLastOSError("Cannot seek in", name_);
    }
}

void TBlockFile::Close() {
    if (fd_ < 0) return;
    // fd_ is cleared before close, so the object counts as closed even when close throws; EINTR
    // from close is not reported.
    int fd = fd_;
    fd_ = -1;
    if (close(fd) != 0 && errno != EINTR) RaiseLastOSError("Cannot close", name_);
}

void TBlockFile::CloseQuietly() noexcept {
    // Errors are ignored here; the destructor and every reopen use this.
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

}  // namespace pck
