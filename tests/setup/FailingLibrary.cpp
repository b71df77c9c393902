// A stand-in for the product library whose self-registration fails, to pack into a test package.
#include <cstdint>

#include "platform/os/Library.h"

extern "C" PCK_LIBRARY_EXPORT int32_t PCK_STDCALL DllRegisterServer() {
    return static_cast<int32_t>(0x80004005u);  // E_FAIL
}
