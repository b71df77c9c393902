/*
 * Writes a file under a hidden temporary name beside its destination, then renames it into place,
 * so the destination holds either its old content or the complete new file. Construction creates
 * the temporary, Write appends to it, and Commit sets the mode, flushes to disk, closes and
 * renames. Discard, which the destructor also runs, closes the handle and removes the temporary
 * unless Commit has cleared its name. Something other than a regular file at the destination is
 * refused both at construction and just before the rename.
 */
#include "platform/os/NewFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "platform/os/Exceptions.h"
#include "platform/os/FileNames.h"

namespace pck {

namespace {

mode_t CurrentUmask() {
    // The umask can only be read by setting it, so it is set to 0 and then restored.
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

}  // namespace

TNewFile::TNewFile(const std::string& Destination) : FDestination(Destination) {
    std::string native = ToNativePath(Destination);
    struct stat st;
    if (lstat(native.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        throw EInOutError(EEXIST, "Cannot create file " + Destination + ": something other than a regular file is there");
    std::string folder = ExtractFilePath(native);
    std::string name = ExtractFileName(native);
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        // For "a.txt" and a random value of 0x1f, the candidate is ".a.txt.0000001f.part". O_EXCL
        // turns a taken name into EEXIST and another try, up to 100 in all.
        std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
        std::string candidate = folder + "." + name + suffix + ".part";
        // Mode 0600 keeps the partial file private until Commit sets its final mode.
        FHandle = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (FHandle >= 0) {
            FTempName = candidate;
            return;
        }
        if (errno != EEXIST) RaiseLastOSError("Cannot create file", candidate);
    }
    throw EInOutError(EEXIST, "Cannot create a temporary file beside " + Destination);
}

TNewFile::~TNewFile() { Discard(); }

void TNewFile::Discard() {
    if (FHandle >= 0) {
        ::close(FHandle);
        FHandle = -1;
    }
    if (!FTempName.empty()) {
        ::unlink(FTempName.c_str());
        FTempName.clear();
    }
}

void TNewFile::Write(const void* Data, size_t Size) {
    const auto* bytes = static_cast<const char*>(Data);
    while (Size > 0) {
        ssize_t done = ::write(FHandle, bytes, Size);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) {
            // A write that returns 0 with bytes still left is reported as a full disk, so the
            // error carries a reason.
            if (done == 0) errno = ENOSPC;
            RaiseLastOSError("Cannot write to file", FDestination);
        }
        bytes += done;
        Size -= static_cast<size_t>(done);
    }
}

void TNewFile::Commit(unsigned Mode) {
    if (::fchmod(FHandle, static_cast<mode_t>(Mode) & ~CurrentUmask()) != 0) RaiseLastOSError("Cannot set the mode of", FDestination);
    if (::fsync(FHandle) != 0) RaiseLastOSError("Cannot write to file", FDestination);
    int handle = FHandle;
    // FHandle is cleared before close, so a failing close is not closed a second time by Discard.
    FHandle = -1;
    if (::close(handle) != 0) RaiseLastOSError("Cannot write to file", FDestination);
    struct stat st;
    std::string native = ToNativePath(FDestination);
    // Checked again just before the rename: a link or a special file that appeared meanwhile is not
    // replaced.
    if (lstat(native.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        throw EInOutError(EEXIST, "Cannot create file " + FDestination + ": something other than a regular file is there");
    if (::rename(FTempName.c_str(), native.c_str()) != 0) RaiseLastOSError("Cannot create file", FDestination);
    // With the name cleared, the destructor's Discard no longer unlinks anything.
    FTempName.clear();
}

}  // namespace pck
