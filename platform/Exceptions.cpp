/*
 * Builds printf-style messages into a std::string and raises EInOutError for the last
 * operating-system failure.
 */
#include "platform/Exceptions.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace pck {

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // A first pass with a null buffer only measures the result, and it runs on a copy because it
    // consumes the argument list.
    int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string result;
    // A failed or empty format yields an empty string.
    if (needed > 0) {
        std::vector<char> buffer(static_cast<size_t>(needed) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        result.assign(buffer.data(), static_cast<size_t>(needed));
    }
    va_end(args);
    return result;
}

void RaiseLastOSError(const std::string& what, const std::string& fileName) {
    // errno is read first, before building the message can change it.
    int code = errno;
    throw EInOutError(code, what + " " + fileName + ": " + std::strerror(code));
}

}  // namespace pck
