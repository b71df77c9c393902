#pragma once
// The running program's own file.
#include <string>

namespace pck {

// The path of the running program's file ("" when the system cannot tell), for finding files
// installed beside it.
std::string ProgramFileName();
// A name that opens the running program's image itself, even when its path has been replaced since
// it started.
std::string ProgramImageName();

}  // namespace pck
