#pragma once
// The installation of a product, free of any window: each package written to a temporary package
// file and extracted into the destination with the caller's engine, the record of what was installed
// left in the destination, the uninstall entry written and the product's library registered. The
// progress dialog drives it and hears of every entry through the engine's OnProgress, which stays
// the dialog's own; what the run does besides is told to a reporter (the log). The counterpart of
// UninstallProduct.
#include <string>
#include <vector>

#include "product/ProductDescription.h"

namespace pck {

class TPackLz;
class TStoredData;

// Joins a folder and a file name: a delimiter is appended to a non-empty folder that lacks one, one
// leading delimiter of the name is dropped.
std::string JoinPath(const std::string& Folder, const std::string& FileName);

// The folder a user typed, made absolute before anything is created or recorded: a leading "~" is the
// user's home folder, a relative folder is taken from the current folder. Empty stays empty.
std::string AbsoluteFolder(const std::string& Typed);

// Whether every path the installation writes under Folder (the engine's Directory, the extracted
// files and the uninstall command) stays within the engine's 255 characters.
bool DestinationFits(const std::string& Folder, const TProductDescription& Product = {});

// Loads the library, calls its DllRegisterServer and unloads it; true when the call succeeded.
bool RegisterProductLibrary(const std::string& FileName);

class TInstallReporter {
public:
    virtual ~TInstallReporter() = default;
    // One line per step: an entry extracted, a registry value written, the registration's result.
    virtual void Step(const std::string& Line) { (void)Line; }
};

struct TInstallParts {
    TPackLz& Engine;
    // The packages, extracted in this order.
    std::vector<TStoredData*> Packages;
    // Folders the destination dialog created for the run, outermost first.
    std::vector<std::string> CreatedFolders;
};

enum class TInstallOutcome {
    Completed,
    // The first package held no bytes: nothing was extracted.
    NoData,
};

// Installs the product into Folder. Failures raise Exception with the message the run shows:
// "Error expanding setup files" when a package cannot be extracted (cancel included), the product's
// RegisterError when registration fails, the platform's message otherwise.
TInstallOutcome InstallProduct(const std::string& Folder, const TProductDescription& Product,
                               const TInstallParts& Parts, TInstallReporter& Reporter);

}  // namespace pck
