#pragma once
// pck l and pck x: listing and extracting packages.
#include <string>
#include <vector>

#include "tools/pck/ToolSupport.h"

namespace pck {

inline constexpr const char* ListUsage = "pck l [--plain] PACKAGE";
inline constexpr const char* ExtractUsage = "pck x --plain [-C DIR] PACKAGE [PATTERN...]";

int RunList(const std::vector<std::string>& Args, const TToolOptions& Options);
int RunExtract(const std::vector<std::string>& Args, const TToolOptions& Options);

}  // namespace pck
