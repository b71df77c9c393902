// An interrupt during extraction acts as the progress dialog's Cancel button, in the terminal's forms
// and in real windows: the cancel question follows, Yes stops the run, and the run ends through its
// normal clean-up (no temporary file stays). The windows case needs a display (ctest runs it under
// Xvfb) and is skipped without one.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/Environment.h"
#include "pack/cPackLz.h"
#include "platform/ui/Backend.h"
#include "platform/ui/FltkBackend.h"
#include "platform/ui/Forms.h"
#include "platform/ui/TextBackend.h"
#include "setup/uProgres.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace pck::test {
namespace {

class SetupInterruptTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(scratch / "xdg");
        fs::create_directories(scratch / "tmp");
        pck::SetEnvironment("XDG_DATA_HOME", (scratch / "xdg").c_str());
        pck::SetEnvironment(pck::TempFolderVariable, (scratch / "tmp").c_str());
    }
    void TearDown() override {
        Application->Reset();
        SetBackend(nullptr);
        pck::SetEnvironment("XDG_DATA_HOME", std::nullopt);
        pck::SetEnvironment(pck::TempFolderVariable, std::nullopt);
    }

    // Runs the progress dialog; at the first entry's event the process gets the signal.
    int RunInterrupted(TfrmProgress& form, int signal) {
        TOnProgress handler = form.InstallPackLz->OnProgress;
        bool raised = false;
        form.InstallPackLz->OnProgress = [&, handler](TComponent* s, const ShortString& name, int percent, bool& cancel) {
            if (!raised && !name.empty()) {
                raised = true;
                std::raise(signal);
            }
            handler(s, name, percent, cancel);
        };
        return form.ShowModal();
    }

    std::vector<std::string> TempFiles() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(scratch / "tmp")) names.push_back(e.path().filename().string());
        return names;
    }

    ScratchFolder scratch;
};

struct TextCase {
    int Signal;
    const char* Answer;
    int Result;
};

TEST_F(SetupInterruptTest, OnTheTerminalAnInterruptPressesCancelAndTheQuestionDecides) {
    for (const TextCase& c : {TextCase{SIGINT, "y\n", mrCancel}, TextCase{SIGTERM, "y\n", mrCancel},
                              TextCase{SIGINT, "n\n", mrOk}}) {
        SCOPED_TRACE(std::string(strsignal(c.Signal)) + " answered " + c.Answer);
        int input[2];
        ASSERT_EQ(pipe(input), 0);
        ASSERT_EQ(write(input[1], c.Answer, strlen(c.Answer)), static_cast<ssize_t>(strlen(c.Answer)));
        close(input[1]);
        std::FILE* output = std::tmpfile();
        ASSERT_NE(output, nullptr);
        SetBackend(std::make_shared<TTextBackend>(input[0], output));
        std::string folder = scratch / ("dest" + std::to_string(c.Signal) + c.Answer[0]);
        {
            TfrmProgress form(nullptr, folder);
            EXPECT_EQ(RunInterrupted(form, c.Signal), c.Result);
            EXPECT_EQ(form.CancelledByUser(), c.Result == mrCancel);
        }
        Application->Reset();
        SetBackend(nullptr);
        std::rewind(output);
        std::string shown;
        for (int ch; (ch = std::fgetc(output)) != EOF;) shown += static_cast<char>(ch);
        std::fclose(output);
        close(input[0]);
        EXPECT_NE(shown.find("(interrupted: Cancel)"), std::string::npos) << shown;
        EXPECT_NE(shown.find("Are you sure you want to cancel Quenvale 2000 installation?"), std::string::npos) << shown;
        EXPECT_EQ(fs::exists(folder + "/Uninst.exe"), c.Result == mrOk);
        EXPECT_EQ(TempFiles(), std::vector<std::string>{});
    }
}

TEST_F(SetupInterruptTest, InWindowsAnInterruptPressesCancelAndTheQuestionIsAsked) {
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
    EXPECT_EQ(RunInterrupted(form, SIGINT), mrCancel);
    answer.SetEnabled(false);
    EXPECT_TRUE(form.CancelledByUser());
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0], "Confirm: Are you sure you want to cancel Quenvale 2000 installation?");
    EXPECT_FALSE(fs::exists(folder + "/Uninst.exe"));
    EXPECT_EQ(TempFiles(), std::vector<std::string>{});
}

}  // namespace
}  // namespace pck::test
