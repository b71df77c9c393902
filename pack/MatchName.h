#pragma once
// The wildcard comparison that selects entries and files by name.
#include "platform/classes/ShortString.h"

namespace pck {

// DOS-style wildcard comparison of two paths: equal folder parts, then an 8-character base name and a
// 12-character extension compared position by position, '?' in Pattern matching any character and '*'
// standing for the rest of its field. Base name and extension ignore ASCII case.
bool MatchName(const ShortString& Pattern, const ShortString& Path);

}  // namespace pck
