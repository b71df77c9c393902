#pragma once
// pck compress, pck decompress and pck advise: the compressed file component on single files.
#include <string>
#include <vector>

#include "compress/LZRW1.h"
#include "tools/pck/ToolSupport.h"

namespace pck {

inline constexpr const char* CompressUsage = "pck compress [--mode good|fast|auto] IN OUT";
inline constexpr const char* DecompressUsage = "pck decompress IN OUT";
inline constexpr const char* AdviseUsage = "pck advise IN";

// Takes "good", "fast" or "auto"; false for anything else.
bool ParseCompressMode(const std::string& Text, TCompressMode& Mode);

int RunCompress(const std::vector<std::string>& Args, const TToolOptions& Options);
int RunDecompress(const std::vector<std::string>& Args, const TToolOptions& Options);
int RunAdvise(const std::vector<std::string>& Args, const TToolOptions& Options);

}  // namespace pck
