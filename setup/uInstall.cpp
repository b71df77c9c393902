/*
 * Runs the full-screen backdrop that hosts the whole install. The constructor registers the form
 * class and streams the form, FormShow arms the timer once, and the timer's handler runs RunSetup
 * and Converse. These ask the question, choose the destination from the options or the destination
 * dialog, and show the progress dialog modally. Converse starts FExitStatus as cancelled and
 * leaves it completed, cancelled or failed, reporting each outcome to a reporter that is never
 * null, since a null one is replaced by the silent one. GradientBands computes the painted bands
 * apart from the canvas.
 */
#include "setup/uInstall.h"

#include <cmath>
#include <cstdint>
#include <memory>

#include "platform/classes/ClassRegistry.h"
#include "platform/classes/FormResources.h"
#include "platform/ui/UiClasses.h"
#include "setup/uOpts.h"
#include "setup/uProgres.h"

namespace pck {

// Pixels per band: the band count is the client height divided by this, so it must stay above
// zero.
int BandHeight = 8;

namespace {

// Registers the UI classes, then this form's class with its handlers and fields, once: the
// FindClass check makes later constructions skip it. The constructor calls it before
// ReadFormResource streams the form.
void RegisterInstallClasses() {
    RegisterUiClasses();
    if (FindClass("TfrmInstall")) return;
    RegisterClass("TfrmInstall", "TForm")
        .Method<TfrmInstall>("FormPaint", &TfrmInstall::FormPaint)
        .Method<TfrmInstall>("FormResize", &TfrmInstall::FormResize)
        .Method<TfrmInstall>("FormShow", &TfrmInstall::FormShow)
        .Method<TfrmInstall>("tmrTimer", &TfrmInstall::tmrTimer)
        .Field<TfrmInstall>("lblCopyright", &TfrmInstall::lblCopyright)
        .Field<TfrmInstall>("lblAllRights", &TfrmInstall::lblAllRights)
        .Field<TfrmInstall>("lblTitle", &TfrmInstall::lblTitle)
        .Field<TfrmInstall>("tmr", &TfrmInstall::tmr);
}

// Rounds to the nearest integer, an exact half to the even neighbour, whatever rounding mode the
// thread was left in.
int RoundHalfEven(long double value) {
    long double floor = std::floor(value);
    long double diff = value - floor;
    if (diff > 0.5L) return static_cast<int>(floor + 1);
    if (diff < 0.5L) return static_cast<int>(floor);
    return std::fmod(floor, 2.0L) == 0 ? static_cast<int>(floor) : static_cast<int>(floor + 1);
}

}  // namespace

std::vector<TGradientBand> GradientBands(int WindowWidth, int WindowHeight, int ClientHeight) {
    std::vector<TGradientBand> bands;
    // Bands and their count are 16-bit unsigned, as the colour steps were designed for.
    auto count = static_cast<uint16_t>(ClientHeight / BandHeight);
    if (count == 0) {
        // Lower than one band: the start colour alone.
        bands.push_back({Rect(0, 0, WindowWidth, WindowHeight), GradientStart});
        return bands;
    }
    // Example: with ClientHeight 600 and BandHeight 8, count is 75 and the loop makes 76 bands, i
    // from 0 to 75. Band 1 has t = 1/75 and blue RoundHalfEven(200 - 2.67) = 197, and in a
    // 600-high window its y is 8.
    const int r1 = GetRValue(GradientStart), g1 = GetGValue(GradientStart), b1 = GetBValue(GradientStart);
    const int r2 = GetRValue(GradientEnd), g2 = GetGValue(GradientEnd), b2 = GetBValue(GradientEnd);
    // The exit test sits after the push, so the band at i == count (the end colour at y =
    // WindowHeight) is included, and a count of 65535 ends the loop instead of wrapping i back to
    // zero.
    for (uint16_t i = 0;; ++i) {
        long double t = static_cast<long double>(i) / count;
        int red = RoundHalfEven(t * (r2 - r1) + r1);
        int green = RoundHalfEven(t * (g2 - g1) + g1);
        int blue = RoundHalfEven(t * (b2 - b1) + b1);
        int y = RoundHalfEven(t * WindowHeight);
        // Each band starts a pixel above its y and ends past the next band's y, so it overlaps its
        // neighbours and rounding leaves no unpainted line between them.
        bands.push_back({Rect(0, y - 1, WindowWidth, y + BandHeight + 1), RGB(red, green, blue)});
        if (i == count) break;
    }
    return bands;
}

TfrmInstall::TfrmInstall(TComponent* AOwner, const TProductDescription& Product, const TSetupOptions& Options,
                         TInstallReporter* Reporter)
    : TForm(AOwner), FProduct(Product), FOptions(Options), FReporter(Reporter ? Reporter : &FSilent) {
    // Registration must come before ReadFormResource, which needs the class registered; DoCreate
    // then runs the form's creation event.
    RegisterInstallClasses();
    ReadFormResource(*this);
    DoCreate();
}

void TfrmInstall::FormPaint(TComponent*) {
    for (const TGradientBand& band : GradientBands(Width(), Height(), ClientHeight())) {
        Canvas().Brush.Color = band.Color;
        Canvas().Brush.Style = bsSolid;
        Canvas().FillRect(band.Rect);
    }
}

void TfrmInstall::FormResize(TComponent*) {
    // Positions follow the screen's height, not the form's: on a 768-pixel screen the labels' tops
    // are 698 and 716.
    lblCopyright->SetTop(Screen->Height() - 70);
    lblAllRights->SetTop(Screen->Height() - 52);
}

void TfrmInstall::FormShow(TComponent*) {
    // Only the first showing starts the conversation.
    tmr->SetEnabled(true);
    OnShow = nullptr;
}

void TfrmInstall::tmrTimer(TComponent*) {
    // The timer is switched off before the conversation, whose modal dialogs keep processing
    // messages, so it cannot fire again and start a second run.
    tmr->SetEnabled(false);
    RunSetup();
}

void TfrmInstall::RunSetup() {
    try {
        Converse();
    } catch (const std::exception& e) {
        // The status is set before reporting and closing, so ExitStatus reads failed even though
        // the exception is rethrown.
        FExitStatus = SetupExitFailed;
        FReporter->Step(std::string("error: ") + e.what());
        FReporter->Step("outcome: failed, exit status " + std::to_string(FExitStatus));
        Close();
        throw;
    } catch (...) {
        FExitStatus = SetupExitFailed;
        // The backdrop has no border and no close box: an error that escapes the conversation must
        // not leave it covering the screen. The message loop shows the error, then the program ends.
        Close();
        throw;
    }
    Close();
}

std::optional<TfrmInstall::TDestination> TfrmInstall::ChooseDestination() {
    // Given a target, no dialog is shown and the folder is returned even when it does not fit.
    // Created stays empty then, since only a fitting folder is created.
    if (FOptions.Target) {
        // As the destination dialog's Install button would: a folder too long is not created, the
        // run refuses it before writing anything.
        TDestination destination{AbsoluteFolder(*FOptions.Target), {}};
        if (DestinationFits(destination.Folder, FProduct)) destination.Created = CreateFolderTree(destination.Folder);
        return destination;
    }
    std::unique_ptr<TfrmOptions> options(new TfrmOptions(this, FProduct));
    // Any modal result but mrOk counts as a cancel.
    if (options->ShowModal() != mrOk) return std::nullopt;
    return TDestination{AbsoluteFolder(options->edtFolder->Text()), options->CreatedFolders()};
}

void TfrmInstall::Converse() {
    // Cancelled is the status for both early returns below; only the progress dialog's result
    // changes it.
    FExitStatus = SetupExitCancelled;
    // FOptions.Accept skips the question entirely.
    if (!FOptions.Accept && MessageDlg(FProduct.Question, mtConfirmation, mbYesNo) != mrYes) {
        FReporter->Step("outcome: declined, exit status " + std::to_string(FExitStatus));
        return;
    }
    std::optional<TDestination> destination = ChooseDestination();
    if (!destination) {
        FReporter->Step("outcome: the destination dialog was cancelled, exit status " + std::to_string(FExitStatus));
        return;
    }
    FReporter->Step("folder: " + destination->Folder);
    for (const std::string& created : destination->Created) FReporter->Step("created the folder " + created);
    std::unique_ptr<TfrmProgress> progress(new TfrmProgress(this, destination->Folder, FProduct));
    progress->SetCreatedFolders(destination->Created);
    progress->SetReporter(FReporter);
    // Anything but mrOk from the progress dialog is a cancel when the user stopped the run and a
    // failure otherwise. The aborted message shows either way, even when Quiet, which silences
    // only the completion message.
    if (progress->ShowModal() == mrOk) {
        FExitStatus = SetupExitCompleted;
        if (!FOptions.Quiet) MessageDlg(FProduct.CompletedMessage, mtInformation, mbOK);
    } else {
        FExitStatus = progress->CancelledByUser() ? SetupExitCancelled : SetupExitFailed;
        MessageDlg(FProduct.AbortedMessage, mtError, mbOK);
    }
    FReporter->Step(std::string("outcome: ") +
                    (FExitStatus == SetupExitCompleted ? "completed"
                     : FExitStatus == SetupExitCancelled ? "cancelled"
                                                         : "failed") +
                    ", exit status " + std::to_string(FExitStatus));
}

}  // namespace pck
