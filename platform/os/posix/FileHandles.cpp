/*
 * Descriptor-level file calls shaped like the Windows ones. Opens first match a missing name
 * case-insensitively to an existing file, return -1 with errno set, and are close-on-exec. Reads
 * and writes loop until the whole count is moved, the end is reached or an error occurs, retrying
 * interruptions; after partial progress they return the count done instead of the error. Seeks,
 * sizes, stamps and locks are direct lseek, fstat and flock calls.
 */
#include "platform/os/FileHandles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/os/FileNames.h"

namespace pck {

int FileOpen(std::string_view fileName, int mode) {
    int flags = O_CLOEXEC;
    // Only the low two bits choose the access; anything but write or read-write opens for reading.
    switch (mode & 3) {
        case fmOpenWrite: flags |= O_WRONLY; break;
        case fmOpenReadWrite: flags |= O_RDWR; break;
        default: flags |= O_RDONLY; break;
    }
    std::string native = ResolveExistingName(fileName);
    if (native.empty()) { errno = ENOENT; return -1; }
    int fd;
    do fd = open(native.c_str(), flags);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0) {
        struct stat st;
        // A folder can be opened read-only on POSIX, so it is refused here with EISDIR.
        if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            close(fd);
            errno = EISDIR;
            return -1;
        }
    }
    return fd;
}

int FileOpenRegular(std::string_view fileName, bool& special) {
    special = false;
    std::string native = ResolveExistingName(fileName);
    if (native.empty()) { errno = ENOENT; return -1; }
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    int fd;
    do fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A FIFO's open does not wait, but a socket's fails: either is what a file's data never is.
        struct stat st;
        // special is set only when stat confirms a file that is not regular; other failures leave
        // it false.
        if (errno == ENXIO && stat(native.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) special = true;
        return -1;
    }
    struct stat st;
    bool ok = fstat(fd, &st) == 0;
    // A FIFO or device opened without waiting ends up here and is closed below, with special true.
    special = ok && !S_ISREG(st.st_mode);
    // The file is read as any other from here on.
    ok = ok && !special && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0;
    if (!ok) {
        // errno is saved across close, so the caller sees the error that caused the failure.
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int FileCreate(std::string_view fileName) {
    std::string native = ToNativePath(fileName);
    if (native.empty()) { errno = ENOENT; return -1; }
    int fd;
    // Not exclusive: an existing file, or a link's target, is truncated; the umask reduces mode
    // 0666.
    do fd = open(native.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int FileCreateExclusive(std::string_view fileName, unsigned mode) {
    std::string native = ToNativePath(fileName);
    if (native.empty()) { errno = ENOENT; return -1; }
    int fd;
    // With O_EXCL and O_NOFOLLOW, anything already at the name, even a dangling link, gives
    // EEXIST.
    do fd = open(native.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

int64_t FileSizeOf(std::string_view fileName) {
    struct stat st;
    // The name is resolved case-insensitively and links are followed; a missing file gives -1.
    if (stat(ResolveExistingName(fileName).c_str(), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool StdErrIsTerminal() { return isatty(STDERR_FILENO) != 0; }

namespace {

// Reads count bytes with Call(bytes, wanted, done so far) until the end of the file, retrying
// interrupted calls.
template <class Call>
int32_t ReadFully(void* buffer, int32_t count, Call call) {
    // A negative count is refused; a count of 0 returns 0 without calling the system.
    if (count < 0) { errno = EINVAL; return -1; }
    int32_t done = 0;
    auto* bytes = static_cast<char*>(buffer);
    while (done < count) {
        ssize_t n = call(bytes + done, static_cast<size_t>(count - done), done);
        if (n < 0) {
            if (errno == EINTR) continue;
            // An error after some bytes returns that count, so the error only shows on the next
            // call; with nothing done the result is -1.
            return done > 0 ? done : -1;
        }
        // End of file: the result falls below count, e.g. 10 bytes left and a count of 100 gives
        // 10.
        if (n == 0) break;
        done += static_cast<int32_t>(n);
    }
    return done;
}

}  // namespace

int32_t FileRead(int handle, void* buffer, int32_t count) {
    return ReadFully(buffer, count, [&](char* to, size_t wanted, int32_t) { return read(handle, to, wanted); });
}

int32_t FileReadAt(int handle, void* buffer, int32_t count, int64_t offset) {
    if (offset < 0) { errno = EINVAL; return -1; }
    return ReadFully(buffer, count, [&](char* to, size_t wanted, int32_t done) {
        // The offset moves on by what has been read, and pread leaves the descriptor's own
        // position alone.
        return pread(handle, to, wanted, static_cast<off_t>(offset + done));
    });
}

int32_t FileWrite(int handle, const void* buffer, int32_t count) {
    if (count < 0) { errno = EINVAL; return -1; }
    int32_t done = 0;
    auto* bytes = static_cast<const char*>(buffer);
    while (done < count) {
        ssize_t n = write(handle, bytes + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return done > 0 ? done : -1;
        }
        // A write of 0 ends the loop with a short count; TBlockFile::BlockWrite reports that as
        // ENOSPC.
        if (n == 0) break;
        done += static_cast<int32_t>(n);
    }
    return done;
}

int64_t FileSeek(int handle, int64_t offset, int origin) {
    // Origin 0 seeks from the start, 1 from the current position and 2 from the end; any other
    // value acts as 0.
    int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    off_t pos = lseek(handle, static_cast<off_t>(offset), whence);
    return pos < 0 ? -1 : static_cast<int64_t>(pos);
}

void FileClose(int handle) {
    if (handle >= 0) close(handle);
}

int64_t GetFileSize(int handle) {
    struct stat st;
    if (fstat(handle, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

bool GetFileStamp(int handle, TFileStamp& stamp) {
    struct stat st;
    if (fstat(handle, &st) != 0) return false;
    stamp.Size = static_cast<int64_t>(st.st_size);
    // Modification time in nanoseconds, e.g. 3 s and 7 ns gives 3000000007.
    stamp.WriteTime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

// Does not wait: returns false at once when another holder has the lock.
bool FileLockExclusive(int handle) { return flock(handle, LOCK_EX | LOCK_NB) == 0; }

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

}  // namespace pck
