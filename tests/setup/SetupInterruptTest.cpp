// An interrupt during extraction acts as the progress dialog's Cancel button, in the terminal's forms
// and in real windows: the cancel question follows, Yes stops the run, and the run ends through its
// normal clean-up (no temporary file stays). The windows case needs a display (ctest runs it under
// Xvfb) and is skipped without one.
//
// An interrupt is what the system makes of Ctrl-C: on POSIX a signal, raised here at the process; on
// Windows a console control event, which the system hands to the installed handler on a thread of its
// own, generated here on a console the test process has to itself.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include "platform/os/Environment.h"
#include "pack/cPackLz.h"
#include "platform/ui/Backend.h"
#include "platform/ui/FltkBackend.h"
#include "platform/ui/Forms.h"
#include "platform/ui/TextBackend.h"
#include "setup/uProgres.h"
#include "product/ProductDescription.h"
#include "tests/support/RegistryScope.h"
#include "tests/support/ScratchFolder.h"
#ifdef _WIN32
#include "tests/setup/ConsoleEvents.h"
#endif

namespace fs = std::filesystem;

namespace pck::test {
namespace {

#ifdef _WIN32
using TInterruptCode = TConsoleEvent;
constexpr TInterruptCode CtrlC = TConsoleEvent::CtrlC;

std::string Deliver(TInterruptCode event) { return DeliverConsoleEvent(event); }

bool MakePipe(int fds[2]) { return _pipe(fds, 4096, _O_BINARY) == 0; }
#else
using TInterruptCode = int;

std::string Deliver(TInterruptCode signal) {
    return std::raise(signal) == 0 ? std::string() : std::string("raise: ") + std::strerror(errno);
}

bool MakePipe(int fds[2]) { return pipe(fds) == 0; }
#endif

class SetupInterruptTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(scratch / "xdg");
        fs::create_directories(scratch / "tmp");
        pck::SetEnvironment("XDG_DATA_HOME", (scratch / "xdg").c_str());
        pck::SetEnvironment(pck::TempFolderVariable, (scratch / "tmp").c_str());
#ifdef _WIN32
        // A run that goes on installs and registers the product.
        registry_.ClearKey("\\SOFTWARE\\Quenvale\\Quenvale 2000");
        registry_.ClearKey(TProductDescription().UninstallKey);
#endif
    }
    void TearDown() override {
        Application->Reset();
        SetBackend(nullptr);
        pck::SetEnvironment("XDG_DATA_HOME", std::nullopt);
        pck::SetEnvironment(pck::TempFolderVariable, std::nullopt);
    }

    // Runs the progress dialog; at the first entry's event the process gets the interrupt. What kept
    // it from being delivered, if anything, is left in `undelivered`.
    int RunInterrupted(TfrmProgress& form, TInterruptCode interrupt, std::string& undelivered) {
        TOnProgress handler = form.InstallPackLz->OnProgress;
        bool raised = false;
        form.InstallPackLz->OnProgress = [&, handler](TComponent* s, const ShortString& name, int percent, bool& cancel) {
            if (!raised && !name.empty()) {
                raised = true;
                undelivered = Deliver(interrupt);
            }
            handler(s, name, percent, cancel);
        };
        return form.ShowModal();
    }

    // The terminal's forms interrupted once; what they showed.
    std::string RunOnTheTerminal(TInterruptCode interrupt, const std::string& answer, const std::string& folder, int& result,
                                 std::string& undelivered) {
        int input[2];
        if (!MakePipe(input)) {
            ADD_FAILURE() << "no pipe: " << std::strerror(errno);
            return std::string();
        }
        EXPECT_EQ(write(input[1], answer.data(), static_cast<unsigned>(answer.size())), static_cast<int>(answer.size()));
        close(input[1]);
        std::FILE* output = std::tmpfile();
        if (!output) {
            ADD_FAILURE() << "no temporary file: " << std::strerror(errno);
            close(input[0]);
            return std::string();
        }
        SetBackend(std::make_shared<TTextBackend>(input[0], output));
        {
            TfrmProgress form(nullptr, folder);
            result = RunInterrupted(form, interrupt, undelivered);
            EXPECT_EQ(form.CancelledByUser(), result == mrCancel);
        }
        Application->Reset();
        SetBackend(nullptr);
        std::rewind(output);
        std::string shown;
        for (int ch; (ch = std::fgetc(output)) != EOF;) shown += static_cast<char>(ch);
        std::fclose(output);
        close(input[0]);
        return shown;
    }

    void ExpectCancelAsked(const std::string& shown) {
        EXPECT_NE(shown.find("(interrupted: Cancel)"), std::string::npos) << shown;
        EXPECT_NE(shown.find("Are you sure you want to cancel Quenvale 2000 installation?"), std::string::npos) << shown;
    }

    std::vector<std::string> TempFiles() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(scratch / "tmp")) names.push_back(e.path().filename().string());
        return names;
    }

    ScratchFolder scratch;
#ifdef _WIN32
    TRegistryScope registry_;
#endif
};

struct TextCase {
    const char* Name;
    TInterruptCode Interrupt;
    const char* Answer;
    int Result;
};

TEST_F(SetupInterruptTest, OnTheTerminalAnInterruptPressesCancelAndTheQuestionDecides) {
#ifdef _WIN32
    TOwnConsole console;
    ASSERT_EQ(console.Problem(), "");
    // SIGTERM has no Windows counterpart that a program could handle. Ctrl-Break would be another
    // row, but Wine cannot generate it on a console (GenerateConsoleCtrlEvent fails, invalid handle).
    const TextCase cases[] = {{"Ctrl-C", CtrlC, "y\n", mrCancel}, {"Ctrl-C", CtrlC, "n\n", mrOk}};
#else
    const TextCase cases[] = {{"SIGINT", SIGINT, "y\n", mrCancel}, {"SIGTERM", SIGTERM, "y\n", mrCancel}, {"SIGINT", SIGINT, "n\n", mrOk}};
#endif
    int n = 0;
    for (const TextCase& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + " answered " + c.Answer);
        std::string folder = scratch / ("dest" + std::to_string(n++));
        int result = 0;
        std::string undelivered;
        std::string shown = RunOnTheTerminal(c.Interrupt, c.Answer, folder, result, undelivered);
        ASSERT_EQ(undelivered, "");
        EXPECT_EQ(result, c.Result);
        ExpectCancelAsked(shown);
        EXPECT_EQ(fs::exists(folder + "/Uninst.exe"), c.Result == mrOk);
        EXPECT_EQ(TempFiles(), std::vector<std::string>{});
    }
}

TEST_F(SetupInterruptTest, InWindowsAnInterruptPressesCancelAndTheQuestionIsAsked) {
#ifdef _WIN32
    GTEST_SKIP() << "a Windows program with windows has no console, so Ctrl-C never reaches it as an interrupt";
#else
    std::shared_ptr<TUIBackend> fltk = TryMakeFltkBackend();
    if (!fltk) GTEST_SKIP() << "no display";
    SetBackend(fltk);
    std::string folder = scratch / "dest";
    TfrmProgress form(nullptr, folder);
    // The user's answer to the question, once it is on screen.
    std::vector<std::string> asked;
    TTimer answer(nullptr);
    answer.SetInterval(50);
    answer.SetOnTimer([&](TComponent*) {
        TForm* active = Screen->ActiveForm();
        if (!active || active == &form || active->Name() != "MessageDlg") return;
        auto* text = dynamic_cast<TLabel*>(active->FindComponent("lblMessage"));
        asked.push_back(active->Caption() + ": " + (text ? text->Caption() : ""));
        if (auto* yes = dynamic_cast<TButton*>(active->FindComponent("btnYes"))) yes->Click();
        else if (auto* ok = dynamic_cast<TButton*>(active->FindComponent("btnOK"))) ok->Click();
    });
    std::string undelivered;
    EXPECT_EQ(RunInterrupted(form, SIGINT, undelivered), mrCancel);
    ASSERT_EQ(undelivered, "");
    answer.SetEnabled(false);
    EXPECT_TRUE(form.CancelledByUser());
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0], "Confirm: Are you sure you want to cancel Quenvale 2000 installation?");
    EXPECT_FALSE(fs::exists(folder + "/Uninst.exe"));
    EXPECT_EQ(TempFiles(), std::vector<std::string>{});
#endif
}

}  // namespace
}  // namespace pck::test
