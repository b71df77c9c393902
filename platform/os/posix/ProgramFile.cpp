/*
 * Finds the running program's path by reading the /proc/self/exe link, returning an empty string
 * when the link cannot be read.
 */
#include "platform/os/ProgramFile.h"

#include <unistd.h>

#include <vector>

namespace pck {

namespace {
constexpr const char* SelfLink = "/proc/self/exe";
}

std::string ProgramFileName() {
    std::vector<char> buffer(4096);
    ssize_t length = readlink(SelfLink, buffer.data(), buffer.size());
    // readlink adds no terminating zero, and a result that fills the 4096 bytes may be cut short,
    // so it counts as failure.
    if (length <= 0 || static_cast<size_t>(length) >= buffer.size()) return "";
    return std::string(buffer.data(), static_cast<size_t>(length));
}

std::string ProgramImageName() { return SelfLink; }

}  // namespace pck
