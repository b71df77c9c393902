/*
 * Sets an environment variable, overwriting any existing value, or removes it when Value is empty.
 */
#include "platform/os/Environment.h"

#include <cstdlib>

namespace pck {

void SetEnvironment(const std::string& Name, const std::optional<std::string>& Value) {
    if (Value) setenv(Name.c_str(), Value->c_str(), 1);
    else unsetenv(Name.c_str());
}

}  // namespace pck
