#include "platform/os/ForbiddenNames.h"

namespace pck {

// Every byte but '/' and NUL may stand in a POSIX name, and the shared rules already take "..".
bool IsForbiddenName(std::string_view /*part*/) { return false; }

}  // namespace pck
