#include "setup/uProgres.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "pack/PackClasses.h"
#include "pack/cPackLz.h"
#include "platform/classes/ClassRegistry.h"
#include "platform/classes/FormResources.h"
#include "platform/os/Exceptions.h"
#include "platform/os/FileNames.h"
#include "platform/ui/UiClasses.h"
#include "setup/TempPackage.h"
#include "stored/cStored.h"

namespace pck {

namespace {

constexpr const char* ExpandError = "Error expanding setup files";

}  // namespace

void RegisterProgressClasses() {
    RegisterUiClasses();
    RegisterStoredComponents();
    RegisterPackComponents();
    if (FindClass("TfrmProgress")) return;
    RegisterClass("TfrmProgress", "TForm")
        .Method<TfrmProgress>("FormCreate", &TfrmProgress::FormCreate)
        .Method<TfrmProgress>("FormCloseQuery", &TfrmProgress::FormCloseQuery)
        .Method<TfrmProgress>("tmrInstallTimer", &TfrmProgress::tmrInstallTimer)
        .Method<TfrmProgress>("btnCancelClick", &TfrmProgress::btnCancelClick)
        .Method<TfrmProgress>("InstallPackLzProgress", &TfrmProgress::InstallPackLzProgress)
        .Field<TfrmProgress>("Panel1", &TfrmProgress::Panel1)
        .Field<TfrmProgress>("lblFilename", &TfrmProgress::lblFilename)
        .Field<TfrmProgress>("ProgressBar", &TfrmProgress::ProgressBar)
        .Field<TfrmProgress>("btnCancel", &TfrmProgress::btnCancel)
        .Field<TfrmProgress>("InstallPackLz", &TfrmProgress::InstallPackLz)
        .Field<TfrmProgress>("tmrInstall", &TfrmProgress::tmrInstall)
        .Field<TfrmProgress>("stdDLL", &TfrmProgress::stdDLL)
        .Field<TfrmProgress>("stdUninst", &TfrmProgress::stdUninst);
}

TfrmProgress::TfrmProgress(TComponent* AOwner, const std::string& Folder, const TProductDescription& Product)
    : TForm(AOwner), FProduct(Product) {
    RegisterProgressClasses();
    ReadFormResource(*this);
    DoCreate();
    FFolder = Folder;
}

void TfrmProgress::FormCreate(TComponent*) {
    FCompleted = false;
    FAborted = false;
    tmrInstall->SetEnabled(true);
}

void TfrmProgress::FormCloseQuery(TComponent*, bool& CanClose) { CanClose = FAborted || FCompleted; }

void TfrmProgress::tmrInstallTimer(TComponent*) {
    // Off first, so that the run never starts twice; then the dialog is drawn whole before the run
    // takes over the thread.
    tmrInstall->SetEnabled(false);
    FStarted = true;
    Update();
    DoInstall();
}

void TfrmProgress::btnCancelClick(TComponent*) { FAborted = true; }

void TfrmProgress::InstallPackLzProgress(TComponent*, const ShortString& FileName, int Percent, bool& Cancel) {
    lblFilename->SetCaption(FileName.str());
    ProgressBar->SetPosition(Percent);
    // The bar starts again with each package; a view with one figure for the window shows the whole.
    std::vector<int64_t> sizes;
    for (const TStoredData* package : Packages()) sizes.push_back(package->BufferSize());
    int overall = OverallPercent(sizes, FPackage, Percent);
    SetTaskProgress(std::max(overall, TaskProgress() ? TaskProgress()->Percent : 0), ToNativePath(FileName.str()));
    if (FileName.empty()) ++FPackage;
    Application->ProcessMessages();
    // The closing event of a package (no name) comes after the engine has stopped: a question there
    // could not change the package's outcome, so a pending request waits for the next package.
    if (FileName.empty()) {
        FAborted = FAborted || Cancel;
        return;
    }
    if (FAborted) {
        Cancel = MessageDlg(FProduct.CancelQuestion, mtConfirmation, mbYesNo) == mrYes;
        FCancelledByUser = FCancelledByUser || Cancel;
    }
    FAborted = Cancel;
}

int OverallPercent(const std::vector<int64_t>& PackageSizes, size_t Current, int Percent) {
    int64_t total = 0, before = 0;
    for (size_t i = 0; i < PackageSizes.size(); ++i) {
        total += std::max<int64_t>(PackageSizes[i], 0);
        if (i < Current) before += std::max<int64_t>(PackageSizes[i], 0);
    }
    if (Current >= PackageSizes.size()) return 100;
    Percent = std::clamp(Percent, 0, 100);
    if (total == 0) return Percent;
    int64_t done = before * 100 + std::max<int64_t>(PackageSizes[Current], 0) * Percent;
    return static_cast<int>(done / total);
}

std::vector<TStoredData*> TfrmProgress::Packages() const { return {stdDLL, stdUninst}; }

std::string TfrmProgress::GetTempPackName() { return TTempPackage().Release(); }

bool TfrmProgress::RegisterLibrary(const std::string& FileName) { return RegisterProductLibrary(FileName); }

void TfrmProgress::DoInstall() {
    try {
        // The guard also covers the length check: a run that cannot start is a failed run, not an
        // error left to the message loop with the dialog waiting forever.
        TInstallParts parts{*InstallPackLz, Packages(), FCreatedFolders};
        if (InstallProduct(FFolder, FProduct, parts, *FReporter) == TInstallOutcome::NoData) {
            FReporter->Step(std::string("error: ") + ExpandError);
            MessageDlg(ExpandError, mtError, mbOK);
            FAborted = true;
            SetModalResult(mrCancel);
            return;
        }
        FCompleted = true;
        SetModalResult(mrOk);
    } catch (const Exception& e) {
        FReporter->Step(std::string("error: ") + e.what());
        MessageDlg(Format("Instalation error!\r%s", e.what()), mtError, mbOK);
        FAborted = true;
        SetModalResult(mrCancel);
    }
}

}  // namespace pck
