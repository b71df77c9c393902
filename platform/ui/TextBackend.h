#pragma once
// The `text` backend: the forms on a terminal, as line prompts.
//
// A form that asks something (it has an edit box, a list or a default button) is shown as its caption
// and texts, then one prompt per edit box or list ("Folder [current]: ", Enter keeps the value) and a
// prompt for the buttons ("Install, ..., Cancel [Install]: ", Enter presses the default button, "esc"
// the cancel button). A form that only shows something (the progress dialog, the backdrop) prints its
// texts and then its changes: on a terminal one line that is rewritten, with the progress bar, never
// wider than the terminal (a form that reports its work's progress as a whole shows that instead).
// Ctrl-C presses the cancel button of the form taking input (its Cancel role, else the button whose
// modal result is mrCancel); without one it ends the program as usual. End of input answers every
// prompt with its cancelling choice. A form that only shows something and has nothing pending (no
// timer) waits for a line, which closes it as a window's close box would.
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "platform/dialogs/MessageBox.h"
#include "platform/dialogs/SaveDialog.h"
#include "platform/ui/Backend.h"

namespace pck { class TForm; }

namespace pck {

// The status line of a form that only shows something, "[####......]  42%  detail" (without a
// percentage below 0), in fewer columns than given: the bar goes first on a narrow line, then the
// detail loses its beginning. Control characters never reach the terminal through it.
std::string StatusLine(int percent, const std::string& detail, int columns);

class TTextBackend : public TUIBackend {
public:
    // Reads answers from the file descriptor `input`, writes to `output`.
    explicit TTextBackend(int input = 0, std::FILE* output = stdout);
    ~TTextBackend() override;

    std::string Name() const override { return "text"; }
    void Activate() override;
    void Deactivate() override;
    std::unique_ptr<TFormPeer> CreatePeer(TForm& form) override;
    void HandleEvents(std::optional<TimePoint> until, bool wait) override;
    int ScreenWidth() const override { return 640; }
    int ScreenHeight() const override { return 480; }
    int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) override;
    std::optional<std::string> BrowseForFolder(const std::string& title) override;
    // The save-file dialog as a prompt (the handler for TSaveDialog).
    bool ExecuteSaveDialog(TSaveDialog& dialog);

    // A prompt with a caption, text and buttons (MessageDlg and the message box handler).
    int Ask(const std::string& caption, const std::string& text, TMsgDlgButtons buttons);
    // Reads one line, waiting at most until `until` (forever without it); nothing on timeout or at the
    // end of input (then EndOfInput is set).
    std::optional<std::string> ReadLine(std::optional<TimePoint> until);
    bool EndOfInput() const { return eof_; }
    void Print(const std::string& text);
    // What a Ctrl-C does: presses the active form's cancel button (true), or nothing to press (false).
    bool Interrupt();
    // The width of the output's lines: the terminal's, else DefaultColumns.
    int LineColumns() const;
    static constexpr int DefaultColumns = 80;

private:
    class Peer;
    friend class Peer;
    struct Prompt;

    void PresentPrompt(TForm& form);
    void AnswerPrompt(TForm& form, const std::string& line);
    std::string ButtonPrompt(TForm& form);
    // A status line that the next one replaces on a terminal.
    void Status(const std::string& line);
    void EndStatus();

    int input_;
    std::FILE* output_;
    std::string buffer_;
    bool eof_ = false;
    bool tty_ = false;
    bool statusLine_ = false;  // a rewritable status line is on screen
    std::unique_ptr<Prompt> prompt_;
    const TForm* idleNotice_ = nullptr;  // the form whose "Enter closes" notice is on screen
    std::shared_ptr<TMessageBoxHandler> previousMessageBox_;
    std::shared_ptr<TSaveDialogHandler> previousSaveDialog_;
};

}  // namespace pck
