#pragma once
// The product library's exports. It is a DLL on Windows and an ELF shared object named "QVL2000.dll"
// elsewhere; the setup program loads it after installation and calls DllRegisterServer once, the
// uninstaller calls DllUnregisterServer before it removes the files.
#include <cstdint>

// COM status codes: negative means failure.
constexpr int32_t QVL_S_OK = 0;
constexpr int32_t QVL_E_FAIL = static_cast<int32_t>(0x80004005u);
constexpr int32_t QVL_SELFREG_E_CLASS = static_cast<int32_t>(0x80040201u);

// The registry key (under HKEY_LOCAL_MACHINE) that registration writes and unregistration removes.
constexpr const char* QvlProductKey = "\\SOFTWARE\\Quenvale\\Quenvale 2000";

#include "platform/os/Library.h"

#define QVL_EXPORT PCK_LIBRARY_EXPORT
#define QVL_STDCALL PCK_STDCALL

extern "C" {
// Records the product in the registry: "Version", "InstallDir" (the folder the library lies in) and
// "Library" (its full path). QVL_S_OK on success, QVL_SELFREG_E_CLASS when the registry cannot be
// written.
QVL_EXPORT int32_t QVL_STDCALL DllRegisterServer();
// Removes what DllRegisterServer recorded. Succeeds also when nothing was recorded.
QVL_EXPORT int32_t QVL_STDCALL DllUnregisterServer();
// The product's version text, "1.0".
QVL_EXPORT const char* QvlVersion();
}
