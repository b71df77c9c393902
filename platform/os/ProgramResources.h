#pragma once
// Data linked into the running program as a resource of the system's own kind: on Windows an
// RT_RCDATA resource of the executable, found by name as the system finds it (case-insensitively).
// POSIX programs carry none; their forms register themselves instead (see FormResources.h).
#include <cstddef>
#include <cstdint>
#include <string>

namespace pck {

// The bytes of the program's resource of that name, valid for the life of the program; false when
// the program has none of that name.
bool FindProgramResource(const std::string& name, const uint8_t*& data, size_t& size);

}  // namespace pck
