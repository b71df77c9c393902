// The text backend: the test form and the dialogs as line prompts, with answers from a pipe and the
// terminal's output in a temporary file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <thread>

#include "platform/os/Exceptions.h"
#include "platform/dialogs/MessagePump.h"
#include "platform/dialogs/SaveDialog.h"
#include "platform/ui/Forms.h"
#include "platform/ui/TextBackend.h"
#include "tests/support/ScratchFolder.h"
#include "tests/ui/TestForm.h"

namespace pck::test {
namespace {

// Answers are read from the read end of a pipe, and the backend's output goes to a temporary file
// that Output reads back.
class TextUi : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(pipe(fds_), 0);
        output_ = std::tmpfile();
        ASSERT_NE(output_, nullptr);
        backend_ = std::make_shared<TTextBackend>(fds_[0], output_);
        SetBackend(backend_);
    }
    void TearDown() override {
        // The writer thread is joined first, so it can never write into a pipe that has already
        // been closed.
        if (writer_.joinable()) writer_.join();
        Application->Reset();
        SetBackend(nullptr);
        CloseInput();
        close(fds_[0]);
        std::fclose(output_);
    }
    // The whole text is written up front, before anything reads it, so it must fit in the pipe's
    // buffer.
    void Input(const std::string& text) { ASSERT_EQ(write(fds_[1], text.data(), text.size()), static_cast<ssize_t>(text.size())); }
    // Closing the write end gives the backend end of input; -1 marks it closed, so the call from
    // TearDown does nothing a second time.
    void CloseInput() {
        if (fds_[1] >= 0) close(fds_[1]);
        fds_[1] = -1;
    }
    // Flushes and rewinds, then reads everything written so far; the position is left at the end,
    // so later writes are appended.
    std::string Output() {
        std::fflush(output_);
        std::rewind(output_);
        std::string text;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, output_)) > 0) text.append(buffer, n);
        return text;
    }

    int fds_[2] = {-1, -1};
    std::FILE* output_ = nullptr;
    std::shared_ptr<TTextBackend> backend_;
    std::thread writer_;
};

TEST_F(TextUi, TheTestFormIsAnsweredLineByLine) {
    TfrmTest form(nullptr);
    std::atomic<bool> ticked{false};
    form.tmrStart->SetOnTimer([&](TComponent* sender) {
        form.tmrStartTimer(sender);
        ticked = true;
    });
    // The answers come once the timer has fired, as a user would type after the form appeared.
    writer_ = std::thread([&] {
        while (!ticked) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Three rounds of name, list and button: "locked" with Enter is refused, the "count"
        // answer clicks Count, and "esc" ends with mrCancel.
        const std::string answers =
            "locked\n2\n\n"  // name, list, Enter: the close query refuses
            "ok\n\ncount\n"  // the Count button leaves the form open
            "\n\nesc\n";     // Escape presses Cancel
        ASSERT_EQ(write(fds_[1], answers.data(), answers.size()), static_cast<ssize_t>(answers.size()));
    });
    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_EQ(form.Ticks, 1);
    EXPECT_EQ(form.Refusals, 1);
    EXPECT_EQ(form.Counts, 1);
    EXPECT_EQ(form.edtName->Text(), "ok");
    // The list is numbered from 1, as the "  2) Two" line shows, so the answer "2" gives ItemIndex
    // 1.
    EXPECT_EQ(form.cbChoice->ItemIndex(), 1);
    std::string out = Output();
    EXPECT_NE(out.find("== UI Test Form =="), std::string::npos) << out;
    EXPECT_NE(out.find("Name []: "), std::string::npos) << out;
    EXPECT_NE(out.find("  2) Two\n"), std::string::npos) << out;
    // The second round shows the current name in brackets, so an empty answer would keep it.
    EXPECT_NE(out.find("Name [locked]: "), std::string::npos) << out;
    // The buttons are listed in order, with the default one in brackets, taken on an empty answer.
    EXPECT_NE(out.find("Count, OK, Cancel [OK]: "), std::string::npos) << out;
}

TEST_F(TextUi, EnterPressesTheDefaultButtonAndTheEndOfInputTheCancelButton) {
    {
        TfrmTest form(nullptr);
        // Name, an empty list answer, then an empty button answer, which presses the default OK.
        Input("Alice\n\n\n");
        EXPECT_EQ(form.ShowModal(), mrOk);
        EXPECT_EQ(form.edtName->Text(), "Alice");
    }
    {
        TfrmTest form(nullptr);
        // With no input at all, the form ends with its cancel answer.
        CloseInput();
        EXPECT_EQ(form.ShowModal(), mrCancel);
    }
}

TEST_F(TextUi, AFormThatRefusesToCloseAtTheEndOfInputIsAnError) {
    TfrmTest form(nullptr);
    form.tmrStart->SetInterval(0);  // no timer that could still change things
    Input("locked\n");
    CloseInput();
    // The close query refuses the "locked" name, and input has ended so no other answer can
    // follow; ShowModal throws.
    EXPECT_THROW(form.ShowModal(), Exception);
    EXPECT_EQ(form.Refusals, 1);
}

TEST_F(TextUi, MessageDialogsShowCaptionAndTextAndTakeTheAnswer) {
    // "maybe" is not understood and is asked again, "y" answers Yes, and the empty line presses
    // Enter on the error dialog.
    Input("maybe\ny\n\n");
    EXPECT_EQ(MessageDlg("Do you want to install now?", mtConfirmation, mbYesNo), mrYes);
    EXPECT_EQ(MessageDlg("Instalation error!\rError expanding setup files", mtError, mbOK), mrOk);
    CloseInput();
    EXPECT_EQ(MessageDlg("Are you sure?", mtConfirmation, mbYesNo), mrNo);
    std::string out = Output();
    // An answer that is not understood is told what is.
    EXPECT_NE(out.find("Confirm: Do you want to install now?\nYes / No? Please answer Yes or No (y or n will do).\nYes / No? "),
              std::string::npos)
        << out;
    // A carriage return breaks the line, as in the dialog of a desktop.
    EXPECT_NE(out.find("Error: Instalation error!\nError expanding setup files\n[press Enter] "), std::string::npos) << out;
}

TEST_F(TextUi, CtrlCDuringLongWorkPressesTheCancelButton) {
    TForm form(nullptr);
    form.SetName("frmWork");
    form.SetCaption("Progress");
    form.SetBounds(0, 0, 275, 90);
    auto* label = new TLabel(&form);
    label->SetParent(&form);
    label->SetAutoSize(false);
    label->SetCaption("...");
    auto* bar = new TProgressBar(&form);
    bar->SetParent(&form);
    bar->SetTop(50);
    auto* cancel = new TButton(&form);
    cancel->SetParent(&form);
    cancel->SetCaption("Cancel");
    cancel->SetModalResult(mrCancel);  // not the Escape button: Ctrl-C finds it by its result
    bool clicked = false;
    cancel->OnClick = [&](TComponent*) { clicked = true; };
    auto* timer = new TTimer(&form);
    timer->SetInterval(10);
    int steps = 0;
    // At i = 2 the handler raises SIGINT; the following ProcessMessages clicks Cancel, steps
    // becomes 2, and the loop stops before i = 3.
    timer->SetOnTimer([&](TComponent*) {
        timer->SetEnabled(false);
        for (int i = 1; i <= 4 && !clicked; ++i) {
            label->SetCaption("file" + std::to_string(i));
            bar->SetPosition(i * 25);
            if (i == 2) std::raise(SIGINT);
            ProcessMessages();
            steps = i;
        }
        form.SetModalResult(clicked ? mrCancel : mrOk);
    });
    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_TRUE(clicked);
    EXPECT_EQ(steps, 2);
    std::string out = Output();
    EXPECT_NE(out.find("== Progress =="), std::string::npos) << out;
    // The bar has 20 cells: 25% fills 5 and 50% fills 10.
    EXPECT_NE(out.find("[#####...............]  25%  file1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[##########..........]  50%  file2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("(interrupted: Cancel)"), std::string::npos) << out;
}

TEST(TextStatusLine, FitsTheLineAndKeepsTheEndOfALongDetail) {
    const std::string path = "docs/guide/" + std::string(90, 'x') + "/readme.txt";
    const std::string umlauts = "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC";  // six two-byte characters
    struct Case {
        int Percent;
        std::string Detail;
        int Columns;
        std::string Line;
    };
    // The expected lines are at most one column narrower than the width. With 80 columns, the long
    // path keeps its last 47 characters: 79 less the 32 taken by bar, percent, gap and "...". A
    // percent of -1 drops bar and percent, 150 becomes 100%, carriage return and line feed each
    // become a space, and a width of 0 gives nothing.
    const Case cases[] = {
        {25, "file1", 80, "[#####...............]  25%  file1"},
        {100, "", 80, "[####################] 100%"},
        {0, "x", 49, "[....................]   0%  x"},
        {-1, "labels only", 80, "labels only"},
        {7, "QVL2000.dll", 48, "  7%  QVL2000.dll"},  // too narrow for the bar beside a name
        {42, path, 80, "[########............]  42%  ..." + path.substr(path.size() - 47)},
        {42, "docs/guide/readme.txt", 20, " 42%  ...readme.txt"},
        {150, "", 10, "100%"},
        {-1, umlauts, 6, "...\xC3\xBC\xC3\xBC"},  // never half a character
        {-1, "two\r\nlines\x1B[2J", 80, "two  lines?[2J"},
        {-1, "abc", 0, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(StatusLine(c.Percent, c.Detail, c.Columns), c.Line) << c.Detail << " in " << c.Columns;
}

TEST(TextStatusLine, OnATerminalTheLineIsRewrittenWithinItsWidth) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // A pseudo-terminal whose slave end is 40 columns wide, so the backend can take its width from
    // the terminal.
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    winsize size{};
    size.ws_col = 40;
    size.ws_row = 24;
    ASSERT_EQ(ioctl(slave, TIOCSWINSZ, &size), 0);
    termios mode{};
    ASSERT_EQ(tcgetattr(slave, &mode), 0);
    cfmakeraw(&mode);  // the bytes as written, no newline translation
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &mode), 0);
    std::FILE* terminal = fdopen(slave, "w");
    ASSERT_NE(terminal, nullptr);
    {
        auto backend = std::make_shared<TTextBackend>(0, terminal);
        EXPECT_EQ(backend->LineColumns(), 40);
        SetBackend(backend);
        TForm form(nullptr);
        form.SetCaption("Progress");
        form.Show();
        // With 40 columns there is no bar, and the detail is cut to " 30%  ..." plus its last 30
        // characters: 4 + 2 + 3 + 30 = 39.
        form.SetTaskProgress(30, "docs/guide/a-rather-long-file-name-indeed.txt");
        form.SetTaskProgress(60, "short.txt");
        form.Hide();
        // The backend is removed inside the block, so it is gone before the terminal is closed.
        SetBackend(nullptr);
    }
    std::fclose(terminal);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(master, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    close(master);
    EXPECT_NE(out.find("\r 30%  ...ther-long-file-name-indeed.txt\x1B[K\r 60%  short.txt\x1B[K\n"), std::string::npos) << out;
    // Without a terminal, the lines follow each other at the usual width.
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // A temporary file is not a terminal, so the default width applies.
    EXPECT_EQ(TTextBackend(0, file).LineColumns(), TTextBackend::DefaultColumns);
    std::fclose(file);
}

TEST_F(TextUi, AMainFormWithNothingPendingClosesOnALineAndEndsTheProgram) {
    auto* form = Application->CreateForm<TForm>();
    form->SetName("frmBackdrop");
    int closeQueries = 0;
    // The first close request is refused and the second accepted, so it takes two empty lines to
    // end Run.
    form->OnCloseQuery = [&](TComponent*, bool& canClose) { canClose = ++closeQueries > 1; };
    Input("\n\n");
    Application->Run();
    EXPECT_TRUE(Application->Terminated());
    EXPECT_EQ(closeQueries, 2);
    EXPECT_NE(Output().find("(Enter closes \"frmBackdrop\")"), std::string::npos);
}

TEST_F(TextUi, TheSaveDialogAddsTheDefaultExtensionAndConfirmsReplacing) {
    ScratchFolder scratch;
    std::ofstream(scratch / "old.pck") << "x";
    TSaveDialog dialog(nullptr);
    dialog.Title = "Save package";
    dialog.DefaultExt = "pck";
    dialog.Options = ofOverwritePrompt | ofPathMustExist;
    // The missing folder is rejected because of ofPathMustExist; "old" becomes old.pck, which
    // exists, and "n" declines replacing it; "new" gets the default extension and is accepted.
    Input(scratch / "missing/a\n" + scratch / "old\nn\n" + scratch / "new\n");
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName, scratch / "new.pck");
    std::string out = Output();
    EXPECT_NE(out.find("The folder " + scratch / "missing does not exist."), std::string::npos) << out;
    EXPECT_NE(out.find("Confirm: " + scratch / "old.pck already exists. Replace it?"), std::string::npos) << out;
}

TEST_F(TextUi, TheFolderBrowserAcceptsOnlyExistingFolders) {
    ScratchFolder scratch;
    // A path that is not a folder is rejected and asked again, the scratch folder is accepted, and
    // the empty line cancels the second browse.
    Input(scratch / "nothing\n" + scratch.Path() + "\n\n");
    EXPECT_EQ(BrowseForFolder("Choose the folder"), std::optional<std::string>(scratch.Path()));
    EXPECT_EQ(BrowseForFolder("Choose the folder"), std::nullopt);
    EXPECT_NE(Output().find("Not a folder: " + scratch / "nothing"), std::string::npos);
}

}  // namespace
}  // namespace pck::test
