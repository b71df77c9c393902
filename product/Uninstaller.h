#pragma once
// What the uninstaller undoes: the product's registration, the files the setup installed, the
// installation folder when nothing else is left in it, and the uninstall entry. Only the files the
// setup put there are removed; anything a user added to the folder stays, and the folder with it.
#include <string>
#include <vector>

namespace pck {

// The files the setup installs into the product folder.
extern const std::vector<std::string> QvlInstalledFiles;
// The uninstall entry under HKEY_LOCAL_MACHINE.
constexpr const char* QvlUninstallKey = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quenvale 2000";

struct TUninstallReport {
    std::vector<std::string> Done;    // one line per step taken
    std::vector<std::string> Failed;  // one line per step that failed, naming what it concerns
    bool Succeeded() const { return Failed.empty(); }
    std::string Text() const;
};

// Removes the product installed in folder.
TUninstallReport UninstallProduct(const std::string& folder);

}  // namespace pck
