// The setup program: the backdrop is the main form; the program ends when it closes, with the exit
// status of the conversation (0 installed, 1 failed, 2 declined or cancelled). A setup whose appended
// data is damaged says so and ends before it shows or writes anything else.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/Exceptions.h"
#include "platform/ui/Backend.h"
#include "platform/ui/Forms.h"
#include "platform/ui/TextBackend.h"
#include "product/ProductDescription.h"
#include "setup/SetupLog.h"
#include "setup/SetupOptions.h"
#include "setup/SetupInspect.h"
#include "setup/uInstall.h"
#include "setup/uProgres.h"
#include "setup/uSetupData.h"

namespace {

// Where --quiet and the inspecting options send what nobody reads.
#ifdef _WIN32
constexpr const char* NullDevice = "NUL";
#else
constexpr const char* NullDevice = "/dev/null";
#endif

// --quiet: the terminal's forms with their output thrown away; only errors reach standard error, one
// line each. A question (only Cancel's, on an interrupt) has nobody to answer it, so the answer is Yes.
class TQuietBackend : public pck::TTextBackend {
public:
    TQuietBackend(int input, std::FILE* output) : TTextBackend(input, output) {}
    int MessageDlg(const std::string& text, pck::TMsgDlgType type, pck::TMsgDlgButtons buttons) override {
        (void)buttons;
        if (type == pck::mtConfirmation) return pck::mrYes;
        if (type == pck::mtError) {
            std::string line = text;
            for (char& c : line)
                if (c == '\r' || c == '\n') c = ' ';
            std::fprintf(stderr, "Install: %s\n", line.c_str());
        }
        return pck::mrOk;
    }
};

// --list and --check: the progress dialog is created only for the packages it holds, never shown;
// the terminal's forms stand by without input or output in case anything asks.
int Inspect(const pck::TSetupDataSource& setupData, const pck::TSetupOptions& options) {
    using namespace pck;
    if (setupData.Source() == TSetupSource::Damaged && !options.Check) {
        std::fprintf(stderr, "Install: %s\n(setup data damaged: %s)\n", DamagedSetupMessage, setupData.Problem().c_str());
        return SetupExitFailed;
    }
    std::FILE* noInput = std::fopen(NullDevice, "r");
    std::FILE* noOutput = std::fopen(NullDevice, "w");
    if (!noInput || !noOutput) {
        std::perror((std::string("Install: ") + NullDevice).c_str());
        return SetupExitFailed;
    }
    SetBackend(std::make_shared<TQuietBackend>(fileno(noInput), noOutput));
    int status = SetupExitCompleted;
    {
        TfrmProgress form(nullptr, "", setupData.Product());
        // The dialog arms its run as it is created; the message pump of a long check must not start it.
        form.tmrInstall->SetEnabled(false);
        std::vector<TStoredData*> packages = form.Packages();
        if (options.List) status = ListCarriedFiles(packages, stdout, stderr);
        if (status == SetupExitCompleted && options.Check) status = CheckSetup(setupData, packages, stdout, stderr);
    }
    SetBackend(nullptr);
    std::fclose(noInput);
    std::fclose(noOutput);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace pck;
    TSetupDataSource setupData;
    const TProductDescription& product = setupData.Product();
    std::string error;
    std::optional<TSetupOptions> options =
        ParseSetupOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::fprintf(stderr, "Install: %s\n\n%s", error.c_str(), SetupUsage(product).c_str());
        return SetupExitFailed;
    }
    if (options->Help) {
        std::fputs(SetupUsage(product).c_str(), stdout);
        return SetupExitCompleted;
    }
    if (options->Version) {
        std::fputs(SetupVersionText(product).c_str(), stdout);
        return SetupExitCompleted;
    }
    if (options->List || options->Check) return Inspect(setupData, *options);
    // Quiet: nothing to read and nowhere to show but the errors.
    std::FILE* noInput = nullptr;
    std::FILE* noOutput = nullptr;
    if (options->Quiet) {
        noInput = std::fopen(NullDevice, "r");
        noOutput = std::fopen(NullDevice, "w");
        if (!noInput || !noOutput) {
            std::perror((std::string("Install: ") + NullDevice).c_str());
            return SetupExitFailed;
        }
        SetBackend(std::make_shared<TQuietBackend>(fileno(noInput), noOutput));
    } else if (options->Text) {
        SetBackend(std::make_shared<TTextBackend>());
    }
    std::unique_ptr<TSetupLog> log;
    if (options->Log) {
        try {
            log = std::make_unique<TSetupLog>(*options->Log);
        } catch (const Exception& e) {
            std::fprintf(stderr, "Install: %s\n", e.what());
            return SetupExitFailed;
        }
        log->Step("start: " + SetupVersionText(product).substr(0, SetupVersionText(product).size() - 1));
        std::string given;
        for (int i = 1; i < argc; ++i) given += std::string(i > 1 ? " " : "") + argv[i];
        log->Step("options: " + given);
    }
    Application->Initialize();
    if (setupData.Source() == TSetupSource::Damaged) {
        // The reason, for whoever looks into it; the user gets the message.
        std::fprintf(stderr, "Install: setup data damaged: %s\n", setupData.Problem().c_str());
        if (log) log->Step("error: setup data damaged: " + setupData.Problem());
        MessageDlg(DamagedSetupMessage, mtError, mbOK);
        if (log) log->Step("outcome: failed, exit status " + std::to_string(SetupExitFailed));
        return SetupExitFailed;
    }
    TfrmInstall* backdrop = Application->CreateForm<TfrmInstall>(product, *options, log.get());
    Application->Run();
    int status = backdrop ? backdrop->ExitStatus() : SetupExitFailed;
    if (noInput) std::fclose(noInput);
    if (noOutput) std::fclose(noOutput);
    return status;
}
