#include "platform/os/Environment.h"

#include <cstdlib>

#include "platform/os/win32/Win32.h"

namespace pck {

// The C run-time keeps a copy of the environment beside the system's: getenv reads the copy, the
// system's calls (GetTempPathA) and new processes read the system's. Both are set.
void SetEnvironment(const std::string& Name, const std::optional<std::string>& Value) {
    _putenv_s(Name.c_str(), Value ? Value->c_str() : "");
    SetEnvironmentVariableA(Name.c_str(), Value ? Value->c_str() : nullptr);
}

}  // namespace pck
