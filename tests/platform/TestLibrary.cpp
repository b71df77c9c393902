// A small shared library for the loader tests, shaped like the product library.
#include <cstdint>

#include "platform/os/Library.h"

extern "C" {

PCK_LIBRARY_EXPORT int32_t PCK_STDCALL DllRegisterServer() { return 0; }

// E_FAIL: a failure code, as a COM status.
PCK_LIBRARY_EXPORT int32_t PCK_STDCALL DllUnregisterServer() { return static_cast<int32_t>(0x80004005u); }

PCK_LIBRARY_EXPORT int32_t TestLibraryAdd(int32_t a, int32_t b) { return a + b; }
}
