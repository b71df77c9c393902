#include "platform/os/ProgramFile.h"

#include "platform/os/win32/Win32.h"

namespace pck {

std::string win32::ModuleFileName(HMODULE module) {
    std::string name(MAX_PATH, '\0');
    for (;;) {
        DWORD n = GetModuleFileNameA(module, name.data(), static_cast<DWORD>(name.size()));
        if (n == 0) return std::string();
        if (n < name.size()) {
            name.resize(n);
            return name;
        }
        name.resize(name.size() * 2);
    }
}

std::string ProgramFileName() { return win32::ModuleFileName(nullptr); }

// A running program's file cannot be replaced or removed on Windows (it can only be renamed, and the
// module name follows it), so its own name opens its image.
std::string ProgramImageName() { return ProgramFileName(); }

}  // namespace pck
