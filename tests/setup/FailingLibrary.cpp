// A stand-in for the product library whose self-registration fails, to pack into a test package.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int32_t DllRegisterServer() {
    return static_cast<int32_t>(0x80004005u);  // E_FAIL
}
