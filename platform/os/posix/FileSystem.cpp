/*
 * Whole-file operations and folder queries on POSIX. ReplaceFileContents writes a new version
 * beside the target and renames it over the target, so readers see either the old file or the new
 * one whole. ReadWholeFile refuses a final symbolic link. HomeFolder, CurrentFolder and FreeSpace
 * give an empty result or no value on failure, and the removal calls map errno to TRemoveResult
 * plus a reason text.
 */
#include "platform/os/FileSystem.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/os/Exceptions.h"
#include "platform/os/FileHandles.h"
#include "platform/os/FileNames.h"

namespace pck {

int OpenForAppend(const std::string& path) {
    // Creates the file with mode 0600 when absent and fails on a final symbolic link; -1 with
    // errno on failure.
    return ::open(ToNativePath(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
}

void ReplaceFileContents(const std::string& path, std::string_view bytes) {
    std::string native = ToNativePath(path);
    std::string temp;
    int fd = -1;
    // A private name beside the target, so that the rename stays on one file system.
    for (unsigned n = 0; n < 1000 && fd < 0; ++n) {
        // Names run from .~<pid>-0 up to .~<pid>-999; only EEXIST moves on to the next number.
        temp = native + ".~" + std::to_string(::getpid()) + "-" + std::to_string(n);
        fd = FileCreateExclusive(temp, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        int code = errno;
        throw EInOutError(code, "Cannot create file " + temp + ": " + std::strerror(code));
    }
    const char* p = bytes.data();
    size_t left = bytes.size();
    int code = 0;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            code = n < 0 ? errno : EIO;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    // The result gets mode 0644 whatever the umask, and it is synced before the rename, so the
    // data is on disk when the name switches.
    if (code == 0 && ::fchmod(fd, 0644) != 0) code = errno;
    if (code == 0 && ::fsync(fd) != 0) code = errno;
    // A close error counts too; the first error is the one kept.
    if (::close(fd) != 0 && code == 0) code = errno;
    if (code == 0 && ::rename(temp.c_str(), native.c_str()) != 0) code = errno;
    if (code != 0) {
        ::unlink(temp.c_str());
        throw EInOutError(code, "Cannot write to file " + path + ": " + std::strerror(code));
    }
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::string& reason) {
    // O_NOFOLLOW makes a final symbolic link fail, and the reason records the error.
    int fd = ::open(ToNativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        reason = std::strerror(errno);
        return std::nullopt;
    }
    std::string out;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            reason = std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

std::string HomeFolder() {
    // A set, non-empty HOME wins; otherwise the home folder comes from the password entry of the
    // real user.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    // Room for the entry's strings; an entry that does not fit makes the lookup fail and gives an
    // empty result.
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
        return found->pw_dir;
    return std::string();
}

std::string CurrentFolder() {
    std::vector<char> buffer(PATH_MAX);
    // Empty when the working folder's path does not fit in PATH_MAX or cannot be read.
    if (!::getcwd(buffer.data(), buffer.size())) return std::string();
    return buffer.data();
}

std::optional<uint64_t> FreeSpace(const std::string& path) {
    std::string probe = ExcludeTrailingPathDelimiter(ToNativePath(path));
    for (;;) {
        struct statvfs info {};
        if (::statvfs(probe.empty() ? "/" : probe.c_str(), &info) == 0)
            return static_cast<uint64_t>(info.f_bavail) * static_cast<uint64_t>(info.f_frsize);
        // A missing path is walked up to its nearest existing ancestor, e.g. /a/b/c, then /a/b,
        // then /a, then the root; a relative name with no slash falls back to ".". Any other error
        // gives no value.
        if (errno != ENOENT || probe.empty() || probe == "/") return std::nullopt;
        size_t slash = probe.find_last_of('/');
        probe = slash == std::string::npos ? std::string(".") : probe.substr(0, slash);
    }
}

TRemoveResult RemoveOneFile(const std::string& path, std::string& reason) {
    if (::unlink(ToNativePath(path).c_str()) == 0) return TRemoveResult::Removed;
    // A file that is already missing is its own result, not a failure.
    if (errno == ENOENT) return TRemoveResult::Missing;
    reason = std::strerror(errno);
    return TRemoveResult::Failed;
}

TRemoveResult RemoveEmptyFolder(const std::string& path, std::string& reason) {
    std::string native = ExcludeTrailingPathDelimiter(ToNativePath(path));
    if (::rmdir(native.c_str()) == 0) return TRemoveResult::Removed;
    if (errno == ENOENT) return TRemoveResult::Missing;
    // Some systems report a non-empty folder with EEXIST, so both map to NotEmpty.
    if (errno == ENOTEMPTY || errno == EEXIST) return TRemoveResult::NotEmpty;
    reason = std::strerror(errno);
    return TRemoveResult::Failed;
}

}  // namespace pck
