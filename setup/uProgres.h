#pragma once
// TfrmProgress: the installation run. The dialog carries the product's two packages in its stored
// data components; once it is on screen its timer starts the run (InstallProduct), which writes each
// package to a temporary ".pck" file, extracts it into the destination folder with the dialog's
// TPackLz engine, records the uninstall entry and calls the installed library's DllRegisterServer.
// The modal result is mrOk when everything succeeded and mrCancel otherwise. Nothing is rolled back
// after a failure.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/classes/ShortString.h"
#include "platform/ui/Forms.h"
#include "product/ProductDescription.h"
#include "setup/ProductInstall.h"

namespace pck {

class TPackLz;
class TStoredData;
class TStoredFile;

class TfrmProgress : public TForm {
public:
    TfrmProgress(TComponent* AOwner, const std::string& Folder, const TProductDescription& Product = {});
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

    // The packages the dialog holds, in the order the run extracts them.
    std::vector<TStoredData*> Packages() const;

    bool Completed() const { return FCompleted; }
    bool Aborted() const { return FAborted; }
    // Whether the user stopped the run: Cancel before it started, or a confirmed cancel question.
    bool CancelledByUser() const { return FCancelledByUser || (FAborted && !FStarted); }
    const std::string& Folder() const { return FFolder; }
    // Folders the destination dialog created for this run, outermost first: they belong to the
    // installation's record.
    void SetCreatedFolders(std::vector<std::string> Folders) { FCreatedFolders = std::move(Folders); }
    void SetReporter(TInstallReporter* Reporter) { FReporter = Reporter; }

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
    bool FStarted = false;
    bool FCancelledByUser = false;
    std::string FFolder;
    TProductDescription FProduct;
    std::vector<std::string> FCreatedFolders;
    // The package the engine works on, counted by its closing events, for the run's overall progress.
    size_t FPackage = 0;
    TInstallReporter FSilent;
    TInstallReporter* FReporter = &FSilent;
};

// The percentage of the whole installation when the package at Current, of packages of the given sizes,
// stands at Percent: each package weighs its size, so the figure never starts again at 0.
int OverallPercent(const std::vector<int64_t>& PackageSizes, size_t Current, int Percent);

// Registers the progress dialog's classes (the form and the package engine) for form streaming.
void RegisterProgressClasses();

}  // namespace pck
