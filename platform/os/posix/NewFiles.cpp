/*
 * Opens folders as descriptors and creates files relative to them, so later steps act on the same
 * folder even if its path is renamed. TNewFile writes under a short temporary name in the held
 * folder and registers it with the pending list under HoldPending's lock. Commit seals the file
 * (an optional fsync, then close) and renames it over its final name with renameat. Discard runs
 * from the destructor and on failures in Seal and Commit: it closes the file, unlinks the
 * temporary and unregisters it. A replaced regular file keeps its permission bits, while a new
 * file gets 0666 less the creation mask.
 */
#include "platform/os/NewFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/os/Exceptions.h"
#include "platform/os/FileNames.h"
#include "platform/os/FileTimes.h"

namespace pck {

namespace {

template <class Call>
int Retrying(Call call) {
    int result;
    // Repeats the call while it fails with EINTR and returns the first other result.
    do result = call();
    while (result < 0 && errno == EINTR);
    return result;
}

[[noreturn]] void Raise(int code, const std::string& what) {
    throw EInOutError(code, what + ": " + std::strerror(code));
}

std::string Join(const std::string& folder, const std::string& name) {
    // An empty folder yields the bare name, as for the current folder.
    return folder.empty() ? name : IncludeTrailingPathDelimiter(folder) + name;
}

const char* KindName(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    return "not a regular file";
}

mode_t CurrentUmask() { return static_cast<mode_t>(CreationMask()); }

}  // namespace

unsigned CreationMask() {
    // The umask is read by setting it to 0 and restoring the old value.
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

TFolderHandle::~TFolderHandle() {
    if (fd_ >= 0) close(fd_);
}

uint64_t TFolder::Device() const {
    struct stat st;
    if (fstat(Handle(), &st) != 0) Raise(errno, "Cannot use the folder " + path_);
    return static_cast<uint64_t>(st.st_dev);
}

void TFolder::SyncFileSystem() const {
    // syncfs flushes the whole file system that holds the folder, not one file, which is why
    // SyncsFileSystem answers true.
    if (syncfs(Handle()) != 0) Raise(errno, "Cannot write the files in " + path_ + " through to the disk");
}

bool TFolder::SyncsFileSystem() { return true; }

TFolder TFolder::Open(const std::string& path, bool create) {
    // An empty path opens the current folder, but the path kept for messages stays as given.
    std::string native = ToNativePath(path.empty() ? std::string(".") : path);
    auto openFolder = [&] { return Retrying([&] { return open(native.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }); };
    int fd = openFolder();
    // Only a missing folder is created, and only on request; ForceDirectories also makes missing
    // parents. errno is zeroed first, so a failure that sets none is reported as ENOTDIR.
    if (fd < 0 && errno == ENOENT && create) {
        errno = 0;
        if (!ForceDirectories(native)) Raise(errno != 0 ? errno : ENOTDIR, "Cannot create the folder " + path);
        fd = openFolder();
    }
    if (fd < 0) Raise(errno, "Cannot open the folder " + path);
    return TFolder(fd, path);
}

TFolder TFolder::Child(const std::string& name) const {
    std::string path = Join(path_, name);
    // O_NOFOLLOW with O_DIRECTORY makes a link at the name fail instead of leading somewhere else.
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = Retrying([&] { return openat(Handle(), name.c_str(), flags); });
    if (fd < 0 && errno == ENOENT) {
        // Another process may create it in between: an existing folder is as good as a new one.
        if (mkdirat(Handle(), name.c_str(), 0777) != 0 && errno != EEXIST) Raise(errno, "Cannot create the folder " + path);
        fd = Retrying([&] { return openat(Handle(), name.c_str(), flags); });
    }
    if (fd < 0) {
        int code = errno;
        struct stat st;
        // When the open failed because something else stands at the name, fstatat without
        // following links finds its kind for the message.
        if ((code == ENOTDIR || code == ELOOP) && fstatat(Handle(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            throw EInOutError(ENOTDIR, "Cannot use the folder " + path + ": " + KindName(st.st_mode) +
                                           " stands there and is not passed through");
        Raise(code, "Cannot open the folder " + path);
    }
    return TFolder(fd, path);
}

TNewFile::TNewFile(const TFolder& folder, const std::string& name, const TFileIdentity* protectedFiles,
                   size_t protectedCount, TPendingFiles* Pending)
    : pending_(Pending), name_(name), path_(Join(folder.Path(), name)) {
    struct stat st;
    // The entry itself is examined. A link counts as replaceable, because the rename replaces the
    // link and not its target.
    if (fstatat(folder.Handle(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
            throw EInOutError(EEXIST, "Cannot create file " + path_ + ": " + KindName(st.st_mode) +
                                          " stands there and is never replaced");
        // Device and inode identify a file whatever its path, so another hard link to a protected
        // file is refused as well.
        TFileIdentity there{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
        for (size_t i = 0; i < protectedCount; ++i)
            if (protectedFiles[i] == there)
                throw EInOutError(EBUSY, "Cannot create file " + path_ + ": it is the file being read");
        if (S_ISREG(st.st_mode)) {
            replaces_ = true;
            // Only a regular file's permission bits are remembered; a replaced link leaves the new
            // file the default mode.
            replacedMode_ = st.st_mode & 0777;
        }
    } else if (errno != ENOENT) {
        Raise(errno, "Cannot create file " + path_);
    }

    // The file exists only while it is registered: a stop in between would miss it.
    std::unique_lock<std::mutex> hold = HoldPending(true);
    // folder_ keeps the folder for the later renameat and unlinkat; an empty result means the
    // folder is already closed.
    folder_ = folder.Held();
    if (!folder_) throw EInOutError(EBADF, "Cannot create file " + path_ + ": its folder is not open");
    // A short name of its own: the final name may already use all the room a name has.
    // The clock and where this object lies (which differs between threads and, with address
    // randomisation, between processes) spread the names; a name taken is simply passed over.
    auto seed = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)) << 16);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // A linear congruential step. The top 32 bits give the 8 hex digits, as in
        // ".pck1a2b3c4d.tmp".
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        char temp[32];
        std::snprintf(temp, sizeof temp, ".pck%08x.tmp", static_cast<unsigned>(seed >> 32));
        // The file is created and registered while the lock is still held, so a stop either finds
        // it or comes before it exists.
        fd_ = Retrying([&] {
            return openat(folder_->Handle(), temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        });
        if (fd_ >= 0) {
            temp_ = temp;
            Register();
            return;
        }
        // Any error other than a taken name ends the tries; 100 collisions end with EEXIST raised.
        if (errno != EEXIST) break;
    }
    int code = errno;
    // The folder is released before raising, since nothing was registered to need it.
    folder_.reset();
    Raise(code, "Cannot create file " + path_);
}

TNewFile::~TNewFile() { Discard(); }

void TNewFile::SetPermissions() {
    // A new file with umask 022 gets 0666 & ~022 = 0644.
    mode_t mode = replaces_ ? static_cast<mode_t>(replacedMode_) : (0666 & ~CurrentUmask());
    if (fchmod(fd_, mode) != 0) Raise(errno, "Cannot set the permissions of " + path_);
}

void TNewFile::SetPermissions(uint16_t Attr, unsigned Umask) {
    unsigned mode = replaces_ ? replacedMode_ : (0666 & ~Umask);
    // FileSetAttr clears the write bits for faReadOnly and adds execute bits when the content
    // looks like a program.
    if (!FileSetAttr(fd_, Attr, mode, Umask)) Raise(errno, "Cannot set the permissions of " + path_);
}

void TNewFile::SetMode(unsigned Mode) {
    if (fchmod(fd_, static_cast<mode_t>(Mode) & ~CurrentUmask()) != 0) Raise(errno, "Cannot set the permissions of " + path_);
}

void TNewFile::Write(const void* Data, size_t Size) {
    const auto* bytes = static_cast<const char*>(Data);
    while (Size > 0) {
        // Each call writes at most 1 GiB so the count fits the int that Retrying returns; short
        // writes go round the loop.
        ssize_t done = Retrying([&] { return static_cast<int>(write(fd_, bytes, Size > (1u << 30) ? (1u << 30) : Size)); });
        if (done <= 0) Raise(done == 0 ? ENOSPC : errno, "Cannot write to file " + path_);
        bytes += done;
        Size -= static_cast<size_t>(done);
    }
}

void TNewFile::Seal(bool SyncNewName) {
    if (fd_ < 0) throw EInOutError(EBADF, "Cannot write " + path_ + ": the file is not open");
    int code = 0;
    // fsync runs only on request or when an existing file is replaced, so new content reaches the
    // disk before the old file is given up. An EINTR from close is not counted as a failure.
    if ((SyncNewName || replaces_) && Retrying([&] { return fsync(fd_); }) != 0) code = errno;
    if (close(fd_) != 0 && code == 0 && errno != EINTR) code = errno;
    // fd_ becomes -1 whatever close returned, so the descriptor is never closed twice.
    fd_ = -1;
    if (code != 0) {
        Discard();
        Raise(code, "Cannot write " + path_);
    }
    sealed_ = true;
}

void TNewFile::Commit(bool SyncNewName) {
    // Commit seals the file itself when Seal was not called first.
    if (!sealed_) Seal(SyncNewName);
    int code = 0;
    {
        std::unique_lock<std::mutex> hold = HoldPending(false);
        // A file a stop removed has no temporary name left to rename.
        if (temp_.empty()) code = ECANCELED;
        if (code == 0 && renameat(folder_->Handle(), temp_.c_str(), folder_->Handle(), name_.c_str()) != 0) code = errno;
        if (code == 0) {
            temp_.clear();
            Unregister();
        }
    }
    if (code != 0) {
        Discard();
        if (code == EISDIR || code == ENOTEMPTY || code == EEXIST)
            throw EInOutError(code, "Cannot create file " + path_ + ": a folder stands there and is never replaced");
        Raise(code, "Cannot write " + path_);
    }
}

void TNewFile::Discard() noexcept {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    // The lock keeps a concurrent stop and this cleanup from removing and unregistering the same
    // file at once.
    std::unique_lock<std::mutex> hold = HoldPending(false);
    Abandon();
    Unregister();
}

void TNewFile::Abandon() noexcept {
    // The temporary is unlinked relative to the held folder, and clearing its name makes later
    // calls do nothing.
    if (!temp_.empty()) unlinkat(folder_->Handle(), temp_.c_str(), 0);
    temp_.clear();
}

}  // namespace pck
