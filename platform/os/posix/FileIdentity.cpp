/*
 * Decides whether a handle and a name, or two names, denote the same file by comparing device and
 * inode numbers from fstat or stat, which follow symbolic links. The handle form resolves the name
 * case-insensitively first.
 */
#include "platform/os/FileIdentity.h"

#include <sys/stat.h>

#include "platform/os/FileNames.h"

namespace pck {

namespace {

TFileIdentity IdentityOf(const struct stat& st) {
    return TFileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

}  // namespace

bool FileIdentity(int handle, TFileIdentity& identity) {
    struct stat st;
    if (fstat(handle, &st) != 0) return false;
    identity = IdentityOf(st);
    return true;
}

bool FileIdentity(const std::string& path, TFileIdentity& identity) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    identity = IdentityOf(st);
    return true;
}

bool SameFile(int handle, std::string_view fileName) {
    TFileIdentity open, named;
    // False when either side cannot be queried, so a missing file never matches.
    return FileIdentity(handle, open) && FileIdentity(ResolveExistingName(fileName), named) && open == named;
}

bool SameFile(const std::string& A, const std::string& B) {
    TFileIdentity a, b;
    return FileIdentity(ToNativePath(A), a) && FileIdentity(ToNativePath(B), b) && a == b;
}

}  // namespace pck
