#pragma once
// TfrmInstall: the backdrop. A borderless window over the whole screen, painted with a blue
// gradient, with the product title and a notice. Shortly after it is first shown it runs the install
// conversation (question, destination dialog, progress dialog, final message) and then closes, which
// ends the program.
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Forms.h"
#include "product/ProductDescription.h"
#include "setup/ProductInstall.h"
#include "setup/SetupOptions.h"

namespace pck {

// The gradient's colours and band height.
constexpr TColor GradientStart = RGB(0, 0, 200);
constexpr TColor GradientEnd = RGB(0, 0, 0);
extern int BandHeight;

struct TGradientBand {
    TRect Rect;
    TColor Color;
};

// The bands FormPaint fills, in painting order, for a window of the given size and client height.
std::vector<TGradientBand> GradientBands(int WindowWidth, int WindowHeight, int ClientHeight);

class TfrmInstall : public TForm {
public:
    explicit TfrmInstall(TComponent* AOwner, const TProductDescription& Product = {},
                         const TSetupOptions& Options = {}, TInstallReporter* Reporter = nullptr);
    std::string ClassName() const override { return "TfrmInstall"; }

    // Published parts.
    TLabel* lblCopyright = nullptr;
    TLabel* lblAllRights = nullptr;
    TLabel* lblTitle = nullptr;
    TTimer* tmr = nullptr;

    // Published handlers.
    void FormPaint(TComponent* Sender);
    void FormResize(TComponent* Sender);
    void FormShow(TComponent* Sender);
    void tmrTimer(TComponent* Sender);

    // SetupExitCompleted, SetupExitFailed or SetupExitCancelled, once the conversation has ended.
    int ExitStatus() const { return FExitStatus; }

private:
    // The conversation, then the backdrop closes (also when an error escapes the conversation).
    void RunSetup();
    void Converse();

    // The destination from --target, made absolute and created, or the destination dialog's; nullopt
    // when the user cancelled the dialog.
    struct TDestination {
        std::string Folder;
        std::vector<std::string> Created;
    };
    std::optional<TDestination> ChooseDestination();

    TProductDescription FProduct;
    TSetupOptions FOptions;
    int FExitStatus = SetupExitFailed;
    TInstallReporter FSilent;
    TInstallReporter* FReporter = &FSilent;
};

}  // namespace pck
