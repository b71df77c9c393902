// The operating system's reason for a failed call, as this platform reports it: errno.
#include "platform/os/Exceptions.h"

#include <cerrno>
#include <cstring>

namespace pck {

int LastOSErrorCode() { return errno; }

std::string LastOSErrorText() { return std::strerror(errno); }

void RaiseLastOSError(const std::string& what, const std::string& fileName) {
    int code = errno;
    throw EInOutError(code, what + " " + fileName + ": " + std::strerror(code));
}

}  // namespace pck
