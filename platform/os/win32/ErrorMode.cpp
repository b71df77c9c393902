/*
 * Passes the process error mode to Windows and returns the previous one.
 */
#include "platform/os/ErrorMode.h"
#include "platform/os/win32/Win32.h"

namespace pck {

uint32_t SetErrorMode(uint32_t mode) { return ::SetErrorMode(mode); }

}  // namespace pck
