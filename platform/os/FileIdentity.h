#pragma once
// Whether two names lead to one file.
#include <string>

namespace pck {

// True when both names exist and lead to the same file (links followed).
bool SameFile(const std::string& A, const std::string& B);

}  // namespace pck
