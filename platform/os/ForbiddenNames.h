#pragma once
// Names that this system would not take as the plain name of a file or folder inside a folder.
// Extraction refuses entries with such a part besides the rules every system shares (no "..", no
// absolute name). POSIX has none. Windows has its own: a ':' (a drive "X:" or an alternate data
// stream "name:stream"), the characters < > " | ? * and control characters, a trailing dot or space
// (the system drops them, so the file would get another name than the one checked), and the
// reserved device names CON, PRN, AUX, NUL, COM1-COM9 and LPT1-LPT9, also with an extension or
// trailing spaces ("nul.txt", "CON ").
#include <string_view>

namespace pck {

// One part of a name, between delimiters.
bool IsForbiddenName(std::string_view part);

}  // namespace pck
