#pragma once
// <windows.h> for this platform's own Win32 files, without the macros that would rename the
// platform's functions of the same names (DeleteFile, GetTempPath, LoadLibrary, MessageBox, ...).
// Include it after the platform's headers: some of their constants share names with Win32 macros.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef DeleteFile
#undef GetTempPath
#undef GetTempFileName
#undef LoadLibrary
#undef MessageBox
#undef GetModuleFileName
#undef CreateFile

#include <string>
#include <string_view>

namespace pck::win32 {

// The system's text for an error code, without the trailing line break; an insert in it ("%1") is
// filled with subject (a file's name), or "it" when none is given.
std::string ErrorText(DWORD code, std::string_view subject = {});
// Sets errno to the C run-time's value for a system error code, for callers that read errno (the
// platform's contracts name errno values such as EEXIST and ENOTEMPTY).
void SetErrno(DWORD code);

// The file of a loaded module (null: the running program); "" when the system cannot tell.
std::string ModuleFileName(::HMODULE module);

// The platform's file handles are ints. Kernel handles keep their meaning in 32 bits (the system
// guarantees it so that 32- and 64-bit processes can share them), and INVALID_HANDLE_VALUE is -1.
inline int FromHandle(HANDLE handle) { return static_cast<int>(HandleToLong(handle)); }
inline HANDLE ToHandle(int handle) { return LongToHandle(handle); }

}  // namespace pck::win32
