// A small shared library for the loader tests, shaped like the product library.
#include <cstdint>

extern "C" {

__attribute__((visibility("default"))) int32_t DllRegisterServer() { return 0; }

// E_FAIL: a failure code, as a COM status.
__attribute__((visibility("default"))) int32_t DllUnregisterServer() { return static_cast<int32_t>(0x80004005u); }

__attribute__((visibility("default"))) int32_t TestLibraryAdd(int32_t a, int32_t b) { return a + b; }
}
