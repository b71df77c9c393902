#include "platform/os/Library.h"

#include <cstring>

#include "platform/os/FileNames.h"
#include "platform/os/win32/Win32.h"

namespace pck {

namespace {

thread_local std::string lastError;

void Remember(const std::string& what) { lastError = what + ": " + win32::ErrorText(GetLastError()); }

}  // namespace

HMODULE LoadLibrary(std::string_view fileName) {
    if (fileName.empty()) {
        lastError = "Cannot load a library without a name";
        return nullptr;
    }
    std::string native = ToNativePath(fileName);
    // A name without a folder would be looked up along the DLL search path; we never want that.
    if (native.find_first_of("\\:") == std::string::npos) native = ".\\" + native;
    ::HMODULE module = LoadLibraryA(native.c_str());
    if (module == nullptr) Remember("Cannot load library " + native);
    return module;
}

FARPROC GetProcAddress(HMODULE module, const char* procName) {
    if (module == nullptr || procName == nullptr) {
        lastError = "No library or no export name given";
        return nullptr;
    }
    ::FARPROC symbol = ::GetProcAddress(static_cast<::HMODULE>(module), procName);
    if (symbol == nullptr) {
        Remember(std::string("The library has no export ") + procName);
        return nullptr;
    }
    FARPROC proc;
    static_assert(sizeof proc == sizeof symbol);
    std::memcpy(&proc, &symbol, sizeof proc);
    return proc;
}

bool FreeLibrary(HMODULE module) {
    if (module == nullptr) {
        lastError = "No library given";
        return false;
    }
    if (!::FreeLibrary(static_cast<::HMODULE>(module))) {
        Remember("Cannot unload the library");
        return false;
    }
    return true;
}

std::string GetLibraryError() { return lastError; }

std::string GetModuleFileName(const void* address) {
    ::HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module))
        return std::string();
    return win32::ModuleFileName(module);
}

}  // namespace pck
