/*
 * Wraps dlopen, dlsym, dlclose and dladdr behind Win32-style names. The last failure text is kept
 * in a per-thread string that GetLibraryError returns. Each call clears dlerror first, so a
 * message read afterwards belongs to that call; when dlerror has nothing, the call's own fallback
 * text is stored.
 */
#include "platform/os/Library.h"

#include <dlfcn.h>

#include <cstring>

#include "platform/os/FileNames.h"

namespace pck {

static thread_local std::string lastError;

static void RememberDlError(const std::string& fallback) {
    const char* text = dlerror();
    lastError = text != nullptr ? std::string(text) : fallback;
}

HMODULE LoadLibrary(std::string_view fileName) {
    if (fileName.empty()) {
        lastError = "Cannot load a library without a name";
        return nullptr;
    }
    std::string native = ToNativePath(fileName);
    // dlopen searches the library path for a name without '/'; we never want that.
    if (native.find('/') == std::string::npos) native = "./" + native;
    std::string path = ResolveExistingName(native);
    dlerror();
    // RTLD_NOW resolves every symbol at load time, so a missing one fails here rather than at
    // first use. RTLD_LOCAL keeps this library's symbols from serving later loads.
    HMODULE module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) RememberDlError("Cannot load library " + path);
    return module;
}

FARPROC GetProcAddress(HMODULE module, const char* procName) {
    if (module == nullptr || procName == nullptr) {
        lastError = "No library or no export name given";
        return nullptr;
    }
    dlerror();
    void* symbol = dlsym(module, procName);
    if (symbol == nullptr) {
        RememberDlError(std::string("The library has no export ") + procName);
        return nullptr;
    }
    FARPROC proc;
    static_assert(sizeof proc == sizeof symbol);
    // The bytes are copied because there is no direct cast between object and function pointers;
    // the static_assert checks at compile time that their sizes match.
    std::memcpy(&proc, &symbol, sizeof proc);
    return proc;
}

bool FreeLibrary(HMODULE module) {
    if (module == nullptr) {
        lastError = "No library given";
        return false;
    }
    dlerror();
    if (dlclose(module) != 0) {
        RememberDlError("Cannot unload the library");
        return false;
    }
    return true;
}

std::string GetModuleFileName(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return std::string();
    return info.dli_fname;
}

std::string GetLibraryError() { return lastError; }

}  // namespace pck
