#pragma once
// pck l, x, a and t: listing, extracting, building and testing packages. The compressing engine is
// the default; --plain takes the base engine, whose entries hold the files' bytes unchanged.
#include <string>
#include <vector>

#include "tools/pck/ToolSupport.h"

namespace pck {

inline constexpr const char* ListUsage = "pck l [--plain] PACKAGE";
inline constexpr const char* ExtractUsage = "pck x [--plain] [-C DIR] PACKAGE [PATTERN...]";
inline constexpr const char* AddUsage =
    "pck a [--plain] [--mode good|fast|auto] [--volume-size N[k|m]] [--header FILE] [-C DIR]\n"
    "            [--path none|full|relative] PACKAGE ITEM... [--exclude PATTERN]...";
inline constexpr const char* TestUsage = "pck t PACKAGE";

int RunList(const std::vector<std::string>& Args, const TToolOptions& Options);
int RunExtract(const std::vector<std::string>& Args, const TToolOptions& Options);
int RunAdd(const std::vector<std::string>& Args, const TToolOptions& Options);
int RunTest(const std::vector<std::string>& Args, const TToolOptions& Options);

}  // namespace pck
