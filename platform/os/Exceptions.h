#pragma once
// The platform's exception classes. Every failure in the system is an exception derived from
// Exception, carrying nothing but its message text.
#include <cstdio>
#include <stdexcept>
#include <string>

namespace pck {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    const std::string Message() const { return what(); }
};

// An operating-system I/O failure: carries the errno value (0 when the failure was not from the OS,
// such as a short read) and a message that names the file concerned.
class EInOutError : public Exception {
public:
    EInOutError(int errorCode, const std::string& message) : Exception(message), ErrorCode(errorCode) {}
    int ErrorCode;
};

// A file that cannot be created ("Cannot create file %s").
class EFCreateError : public Exception {
public:
    using Exception::Exception;
};

// A file that cannot be opened ("Cannot open file %s").
class EFOpenError : public Exception {
public:
    using Exception::Exception;
};

class EOutOfMemory : public Exception {
public:
    using Exception::Exception;
};

// printf-style formatting into a std::string (the platform's Format for the few %s/%d texts). MinGW's
// C++ library formats with its own C99 printf (%zu included), which the checks must know.
#ifdef __MINGW_PRINTF_FORMAT
#define PCK_PRINTF_FORMAT __MINGW_PRINTF_FORMAT
#else
#define PCK_PRINTF_FORMAT printf
#endif
std::string Format(const char* format, ...) __attribute__((format(PCK_PRINTF_FORMAT, 1, 2)));

// The last failed OS call's reason (errno, on Windows GetLastError) as a code and as the system's text.
int LastOSErrorCode();
std::string LastOSErrorText();

// Throws EInOutError for the current errno, naming the file: "<what> <file>: <strerror>".
[[noreturn]] void RaiseLastOSError(const std::string& what, const std::string& fileName);

}  // namespace pck
