#pragma once
// Loading shared libraries at run time (LoadLibrary / GetProcAddress / FreeLibrary). A library is
// always opened by path, never looked up along a search path: a bare name means the file of that name
// in the current folder. As for every file the platform opens, a name that does not exist exactly is
// taken as the unique case-insensitive match of its last component.
#include <string>
#include <string_view>

namespace pck {

using HMODULE = void*;
// What GetProcAddress returns; the caller casts it to the export's real type.
using FARPROC = void (*)();

// The loaded library, or null when it cannot be loaded (GetLibraryError tells why).
HMODULE LoadLibrary(std::string_view fileName);
// The named export, or null when the library has none of that name (GetLibraryError tells why).
FARPROC GetProcAddress(HMODULE module, const char* procName);
// Unloads a library from LoadLibrary; false when that fails.
bool FreeLibrary(HMODULE module);

// The file of the loaded library or program that holds the address; "" when it cannot be told.
std::string GetModuleFileName(const void* address);
// The file of the running program; "" when it cannot be told.
std::string GetExeFileName();

// The reason the last failed call of this thread failed, naming the library or export concerned.
std::string GetLibraryError();

}  // namespace pck
