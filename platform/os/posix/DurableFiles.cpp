/*
 * Thin POSIX wrappers for files that must survive a crash or be shared under a lock. Every open is
 * close-on-exec and retried on EINTR, and failures come back as -1 or false with errno left for
 * the caller.
 */
#include "platform/os/DurableFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pck {

namespace {

int OpenRetrying(const std::string& path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

int OpenExactForReading(const std::string& path) { return OpenRetrying(path, O_RDONLY); }

bool HandleIsRegularFile(int handle) {
    struct stat st;
    return ::fstat(handle, &st) == 0 && S_ISREG(st.st_mode);
}

// Created with mode 0600 when absent, and never through a symbolic link.
int OpenLockFile(const std::string& path) { return OpenRetrying(path, O_RDWR | O_CREAT | O_NOFOLLOW, 0600); }

// Blocks until the lock is granted; only an interruption is retried.
bool LockExclusiveWaiting(int handle) {
    while (::flock(handle, LOCK_EX) != 0)
        if (errno != EINTR) return false;
    return true;
}

bool FlushToDisk(int handle) { return ::fsync(handle) == 0; }

bool CloseReporting(int handle) { return ::close(handle) == 0; }

void FlushFolder(const std::string& folder) {
    // An empty name means the current folder; syncing the folder makes the creations and renames
    // inside it durable, and failures are ignored.
    int fd = OpenRetrying(folder.empty() ? std::string(".") : folder, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// True when the effective user id is 0.
bool RunsAsAdministrator() { return ::geteuid() == 0; }

}  // namespace pck
