#pragma once
// Entry names against the destination: the join of a folder and an entry name, and the names that
// could lead out of the destination folder or cannot name a file there.
#include <string>
#include <string_view>

#include "platform/classes/ShortString.h"

namespace pck {

// Joins a folder and an entry name: a delimiter is appended to a non-empty folder that lacks one, one
// leading delimiter of the name is dropped. The result is cut at 255 characters.
ShortString CombinePath(const ShortString& Folder, const ShortString& Name);
// The same join without the cut, so a caller can tell when the ShortString would lose characters.
std::string CombinePathFull(std::string_view Folder, std::string_view Name);
// The length of CombinePathFull's result, without building it.
size_t CombinedLength(std::string_view Folder, std::string_view Name);

// Whether an entry name could lead out of the destination folder or cannot name a file there: a ".."
// segment (either delimiter), a NUL byte, or an absolute path left after the one leading delimiter
// that the join drops.
bool IsUnsafeEntryName(std::string_view Name);

}  // namespace pck
