#pragma once
// pck setup: makes a setup executable for a product from a setup executable used as the stub, with no
// compiler: the product's files become a package held by the progress form, the texts and the
// picture go into the forms, and forms and product description are appended to the stub's image.
#include <string>
#include <vector>

#include "tools/pck/ToolSupport.h"

namespace pck {

inline constexpr const char* SetupUsage =
    "pck setup -o OUT --name NAME --version VERSION [--publisher TEXT] [--folder FOLDER]\n"
    "            [--register LIBRARY] [--picture FILE.bmp] [--mode good|fast|auto] [--stub FILE]\n"
    "            [-C DIR] ITEM... [--exclude PATTERN]...\n"
    "       pck setup -o OUT [--stub FILE] --from FILE";

int RunSetup(const std::vector<std::string>& Args, const TToolOptions& Options);

}  // namespace pck
