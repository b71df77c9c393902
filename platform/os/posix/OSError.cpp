// The operating system's reason for a failed call, as this platform reports it: errno.
#include "platform/os/Exceptions.h"

#include <cerrno>
#include <cstring>

namespace pck {

void RaiseLastOSError(const std::string& what, const std::string& fileName) {
    int code = errno;
    throw EInOutError(code, what + " " + fileName + ": " + std::strerror(code));
}

}  // namespace pck
