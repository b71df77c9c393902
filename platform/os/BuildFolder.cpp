// What a private build folder is on every system; making, filling and removing it is each system's.
#include "platform/os/BuildFolder.h"

#include "platform/os/FileNames.h"

namespace pck {

std::string TBuildFolder::ParentOf(const std::string& Path) {
    std::string folder = ExtractFileDir(ToNativePath(Path));
    return folder.empty() ? "." : folder;
}

TBuildFolder::~TBuildFolder() { Remove(); }

std::string TBuildFolder::At(const std::string& Name) const { return IncludeTrailingPathDelimiter(path_) + Name; }

}  // namespace pck
