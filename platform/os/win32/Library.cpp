/*
 * Loads, queries and frees dynamic libraries through the system loader, and keeps the text of the
 * last failure for each thread. Each failing call writes lastError: either a fixed text for a
 * missing argument, or its context joined with the system's text for GetLastError. GetLibraryError
 * returns a copy of that text. LoadLibrary turns the name into a full path before loading, and
 * GetModuleFileName maps an address back to the file of the module that holds it.
 */
#include "platform/os/Library.h"

#include <cstring>

#include "platform/os/FileNames.h"
#include "platform/os/win32/Win32.h"

namespace pck {

namespace {

// thread_local, so a failure on one thread never overwrites the text another thread is about to
// read; a success leaves the text as it was.
thread_local std::string lastError;

// Must run right after the failing call, before anything else can change GetLastError; subject
// fills a %1 insert in the system's text.
void Remember(const std::string& what, std::string_view subject = {}) {
    lastError = what + ": " + win32::ErrorText(GetLastError(), subject);
}

}  // namespace

HMODULE LoadLibrary(std::string_view fileName) {
    if (fileName.empty()) {
        lastError = "Cannot load a library without a name";
        return nullptr;
    }
    std::string native = ToNativePath(fileName);
    // The system looks a bare name, and also a relative path (".\\x.dll" included), up along the DLL
    // search path, which finds its own libraries of that name; only a full path is taken as it stands.
    std::string full(MAX_PATH + 1, '\0');
    // The first try uses MAX_PATH+1 bytes. When the path is longer, the call returns the size it
    // needs including the terminating zero, so the buffer is grown to that size and the call
    // repeated.
    DWORD length = GetFullPathNameA(native.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length > full.size()) {
        full.assign(length, '\0');
        length = GetFullPathNameA(native.c_str(), length, full.data(), nullptr);
    }
    // On success the length excludes the terminating zero, so a length that still fills the buffer
    // means the path changed between the two calls; that counts as a failure, just as a zero does.
    if (length == 0 || length >= full.size()) {
        Remember("Cannot load library " + native, native);
        return nullptr;
    }
    full.resize(length);
    native = full;
    ::HMODULE module = LoadLibraryA(native.c_str());
    if (module == nullptr) Remember("Cannot load library " + native, native);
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
    // The bits of the system's procedure pointer are copied into the platform's FARPROC type; the
    // static_assert makes sure both have the same size.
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
    // UNCHANGED_REFCOUNT only looks the module up, so nothing needs freeing afterwards; an address
    // inside no module gives an empty name.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module))
        return std::string();
    return win32::ModuleFileName(module);
}

}  // namespace pck
