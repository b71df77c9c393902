#pragma once
// One file of a build, as the pack list names it.
#include <cstdint>
#include <string>

namespace pck {

struct TPackItem {
    std::string Name;    // stored name, '\' delimited
    std::string Source;  // path of the source file
    int64_t Size;        // source size when the list was taken
};

}  // namespace pck
