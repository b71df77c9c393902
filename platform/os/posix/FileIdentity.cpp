#include "platform/os/FileIdentity.h"

#include <sys/stat.h>

#include "platform/os/FileNames.h"

namespace pck {

bool SameFile(const std::string& A, const std::string& B) {
    struct stat a, b;
    if (::stat(ToNativePath(A).c_str(), &a) != 0 || ::stat(ToNativePath(B).c_str(), &b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace pck
