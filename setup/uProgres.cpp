#include "setup/uProgres.h"

#include "pack/PackClasses.h"
#include "pack/cPackLz.h"
#include "platform/classes/ClassRegistry.h"
#include "platform/classes/FormResources.h"
#include "platform/os/Exceptions.h"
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
