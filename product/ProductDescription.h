#pragma once
// What one product's installation is: its names and texts, the uninstall entry it records, the
// folder it proposes, the library it registers and the files it installs. The setup program and the
// product's uninstaller both read it; a default-constructed description is Quenvale 2000 as the
// setup carries it. A plain value, so that a setup builder can write one out and a setup can take one
// from data.
#include <string>
#include <vector>

namespace pck {

struct TProductDescription {
    // The product's name as the texts use it, and its version.
    std::string Name = "Quenvale 2000";
    std::string Version = "1.0";
    // The uninstall entry under HKEY_LOCAL_MACHINE and its "DISPLAYNAME" value.
    std::string UninstallKey = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quenvale 2000";
    std::string DisplayName = "Quenvale 2000 Version 1.0";
    // Appended to the program files folder to propose the destination.
    std::string FolderSuffix = "QUENVALE 2000";
    // The texts of the conversation and the run.
    std::string Question = "Do you want to install Quenvale 2000 now?";
    std::string BrowseTitle = "Choose the folder where to install Quenvale 2000";
    std::string CancelQuestion = "Are you sure you want to cancel Quenvale 2000 installation?";
    std::string CompletedMessage = "Quenvale 2000 installation completed!";
    std::string AbortedMessage = "Quenvale 2000 installation aborted!";
    std::string RegisterError = "Failed registering Quenvale 2000";
    // The installed library whose DllRegisterServer the run calls, relative to the destination; empty
    // when the product registers nothing. Looked up case-insensitively: the package stores the default
    // one as "QVL2000.dll".
    std::string RegisterLibrary = "QVL2000.DLL";
    // The installed uninstaller, which "UNINSTALLSTRING" names.
    std::string Uninstaller = "Uninst.exe";
    // The entries the packages install, as stored (the longest decides how long the folder may be).
    std::vector<std::string> Files = {"QVL2000.dll", "Uninst.exe"};

    bool operator==(const TProductDescription&) const = default;
};

}  // namespace pck
