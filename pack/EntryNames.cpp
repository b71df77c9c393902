#include "pack/EntryNames.h"

#include "platform/os/FileNames.h"
#include "platform/os/ForbiddenNames.h"

namespace pck {

size_t CombinedLength(std::string_view Folder, std::string_view Name) {
    size_t length = Folder.size() + Name.size();
    if (!Folder.empty() && !IsPathDelimiter(Folder.back())) ++length;
    if (!Name.empty() && IsPathDelimiter(Name.front())) --length;
    return length;
}

std::string CombinePathFull(std::string_view Folder, std::string_view Name) {
    std::string result(Folder);
    if (!result.empty() && !IsPathDelimiter(result.back())) result += PathDelim;
    if (!Name.empty() && IsPathDelimiter(Name.front())) Name.remove_prefix(1);
    result.append(Name);
    return result;
}

ShortString CombinePath(const ShortString& Folder, const ShortString& Name) {
    return ShortString(CombinePathFull(Folder.view(), Name.view()));
}

bool IsUnsafeEntryName(std::string_view Name) {
    if (Name.find('\0') != std::string_view::npos) return true;
    size_t start = 0;
    for (size_t i = 0; i <= Name.size(); ++i) {
        if (i == Name.size() || IsPathDelimiter(Name[i])) {
            std::string_view part = Name.substr(start, i - start);
            // Besides "..", what this system would not take as a plain name (Windows: drives,
            // streams, devices, trailing dots and spaces).
            if (part == ".." || IsForbiddenName(part)) return true;
            start = i + 1;
        }
    }
    // The join drops one leading delimiter; a second one would make the name absolute.
    return Name.size() >= 2 && IsPathDelimiter(Name[0]) && IsPathDelimiter(Name[1]);
}

}  // namespace pck
