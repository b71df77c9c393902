#pragma once
// What the uninstaller undoes: what the setup's record in the product's folder lists (the files it
// wrote, then the folders it created when they are empty), the product's registration and the
// uninstall entry. Anything a user added stays, and the folders holding it with it. The registration
// and the entry are left alone when the entry names another installation of the product: the
// registry describes that one now. A folder without a record (installed by an older setup) is
// treated as holding the default product's files.
#include <string>
#include <vector>

#include "product/InstallRecord.h"
#include "product/ProductDescription.h"

namespace pck {

struct TUninstallReport {
    std::vector<std::string> Done;    // one line per step taken
    std::vector<std::string> Failed;  // one line per step that failed, naming what it concerns
    bool Succeeded() const { return Failed.empty(); }
    std::string Text() const;
};

// The record of the installation in folder, or, when it has none, what the default product's setup
// installed there.
TInstallRecord InstallationIn(const std::string& folder);

// Removes the product installed in folder.
TUninstallReport UninstallProduct(const std::string& folder);

}  // namespace pck
