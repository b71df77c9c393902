/*
 * Looks up a raw-data resource by name in the running program's own image, and hands back a
 * pointer to its bytes and their size.
 */
#include "platform/os/ProgramResources.h"

#include "platform/os/win32/Win32.h"

namespace pck {

bool FindProgramResource(const std::string& name, const uint8_t*& data, size_t& size) {
    HMODULE program = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(program, name.c_str(), MAKEINTRESOURCEA(10) /* RT_RCDATA */);
    if (found == nullptr) return false;
    HGLOBAL loaded = LoadResource(program, found);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (bytes == nullptr) return false;
    data = static_cast<const uint8_t*>(bytes);
    // data and size are set only on success; when the function returns false, both keep what the
    // caller had in them.
    size = SizeofResource(program, found);
    return true;
}

}  // namespace pck
