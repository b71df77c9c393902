#pragma once
// TfrmProgress: the installation run. The dialog carries the product's two packages in its stored
// data components; once it is on screen its timer starts the run, which writes each package to a
// temporary ".pck" file, extracts it into the destination folder with its TPackLz engine, records the
// uninstall entry and calls the installed library's DllRegisterServer. The modal result is mrOk when
// everything succeeded and mrCancel otherwise. Nothing is rolled back after a failure.
#include <string>

#include "platform/classes/ShortString.h"
#include "platform/ui/Forms.h"

namespace pck {

class TPackLz;
class TStoredFile;

// The uninstall entry the run writes (under HKEY_LOCAL_MACHINE), and its values.
constexpr const char* SetupUninstallKey = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quenvale 2000";
constexpr const char* SetupDisplayName = "Quenvale 2000 Version 1.0";
// The library is looked for under this name; the package stores it as "QVL2000.dll", and the
// platform's case-insensitive lookup finds one through the other.
constexpr const char* SetupLibraryName = "QVL2000.DLL";
constexpr const char* SetupUninstallerName = "Uninst.exe";

// Joins a folder and a file name: a delimiter is appended to a non-empty folder that lacks one, one
// leading delimiter of the name is dropped.
std::string JoinPath(const std::string& Folder, const std::string& FileName);

// Whether every path the installation writes under Folder (the engine's Directory, the extracted
// files and the uninstall command) stays within the engine's 255 characters.
bool DestinationFits(const std::string& Folder);

class TfrmProgress : public TForm {
public:
    TfrmProgress(TComponent* AOwner, const std::string& Folder);
    std::string ClassName() const override { return "TfrmProgress"; }

    // Published parts.
    TPanel* Panel1 = nullptr;
    TLabel* lblFilename = nullptr;
    TProgressBar* ProgressBar = nullptr;
    TButton* btnCancel = nullptr;
    TPackLz* InstallPackLz = nullptr;
    TTimer* tmrInstall = nullptr;
    TStoredFile* stdDLL = nullptr;
    TStoredFile* stdUninst = nullptr;

    // Published handlers.
    void FormCreate(TComponent* Sender);
    void FormCloseQuery(TComponent* Sender, bool& CanClose);
    void tmrInstallTimer(TComponent* Sender);
    void btnCancelClick(TComponent* Sender);
    void InstallPackLzProgress(TComponent* Sender, const ShortString& FileName, int Percent, bool& Cancel);

    bool Completed() const { return FCompleted; }
    bool Aborted() const { return FAborted; }
    const std::string& Folder() const { return FFolder; }

protected:
    void DoInstall();
    // A fresh, empty temporary package file of our own ("_~t<hex>.pck" in the temporary folder),
    // created exclusively; the ".tmp" name reserved on the way is removed again.
    std::string GetTempPackName();
    // Loads the library, calls its DllRegisterServer and unloads it; true when the call succeeded.
    bool RegisterLibrary(const std::string& FileName);

private:
    bool FCompleted = false;
    bool FAborted = false;
    std::string FFolder;
};

// Registers the progress dialog's classes (the form and the package engine) for form streaming.
void RegisterProgressClasses();

}  // namespace pck
