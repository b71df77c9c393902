#include "platform/os/ProgramResources.h"

namespace pck {

// An ELF program has no resources of this kind: its forms are linked in as registered byte arrays.
bool FindProgramResource(const std::string& /*name*/, const uint8_t*& /*data*/, size_t& /*size*/) { return false; }

}  // namespace pck
