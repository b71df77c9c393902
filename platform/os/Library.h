#pragma once
// Loading shared libraries at run time (LoadLibrary / GetProcAddress / FreeLibrary). A library is
// always opened by path, never looked up along a search path: a bare name means the file of that name
// in the current folder. As for every file the platform opens, a name that does not exist exactly is
// taken as the unique case-insensitive match of its last component.
#include <cstdint>
#include <string>
#include <string_view>

namespace pck {

using HMODULE = void*;
// What GetProcAddress returns; the caller casts it to the export's real type.
using FARPROC = void (*)();

// How a library declares its exports, and the calling convention of the COM self-registration entry
// points DllRegisterServer and DllUnregisterServer: __stdcall on Windows (where 32-bit code tells it
// from the C convention), the C convention elsewhere.
#ifdef _WIN32
#define PCK_LIBRARY_EXPORT __declspec(dllexport)
#define PCK_STDCALL __stdcall
#else
#define PCK_LIBRARY_EXPORT __attribute__((visibility("default")))
#define PCK_STDCALL
#endif
// A self-registration entry point; it returns a COM status code (negative: failure).
using TSelfRegisterProc = int32_t(PCK_STDCALL*)();

// The loaded library, or null when it cannot be loaded (GetLibraryError tells why).
HMODULE LoadLibrary(std::string_view fileName);
// The named export, or null when the library has none of that name (GetLibraryError tells why).
FARPROC GetProcAddress(HMODULE module, const char* procName);
// Unloads a library from LoadLibrary; false when that fails.
bool FreeLibrary(HMODULE module);

// The file of the loaded library or program that holds the address; "" when it cannot be told.
std::string GetModuleFileName(const void* address);

// The reason the last failed call of this thread failed, naming the library or export concerned.
std::string GetLibraryError();

}  // namespace pck
