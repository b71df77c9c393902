#pragma once
// The `script` backend for tests. Nothing is drawn: the test queues what the user does and reads back
// a record of everything shown.
//
// - Actions (click a button, type into an edit, choose a list item, press Enter or Escape, ask to
//   close, wait) are done in order, each when the form it names is the one taking input (the innermost
//   modal form, else the main form) and that form waits for input.
// - Timers run on a virtual clock: while no action is due, the clock jumps to the next timer.
// - Actions can also be tied to the Nth call of ProcessMessages (a click during long work).
// - Message dialogs, message boxes, the folder browser and the save dialog take their answers from
//   queues; an empty queue gives the cancelling answer.
// - When a form waits and nothing is left to do, EScriptStalled is thrown, so a test cannot hang.
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dialogs/MessageBox.h"
#include "platform/dialogs/SaveDialog.h"
#include "platform/ui/Backend.h"

namespace pck {

class TForm;

struct TScriptAction {
    enum TKind { Click, Type, Select, Enter, Escape, Close, Wait };
    TKind Kind = Click;
    std::string Form;     // the form's name; empty: whichever form takes input
    std::string Control;  // the button, edit or combo box
    std::string Text;     // typed text
    int Number = 0;       // list index (Select) or milliseconds (Wait)

    std::string Describe() const;
};

class TScriptBackend : public TUIBackend {
public:
    TScriptBackend();
    ~TScriptBackend() override;

    // Queued actions, done in order.
    TScriptBackend& Click(const std::string& form, const std::string& button);
    TScriptBackend& Type(const std::string& form, const std::string& edit, const std::string& text);
    TScriptBackend& Select(const std::string& form, const std::string& comboBox, int index);
    TScriptBackend& PressEnter(const std::string& form);
    TScriptBackend& PressEscape(const std::string& form);
    TScriptBackend& CloseForm(const std::string& form);
    // Lets `milliseconds` of virtual time pass while the form waits (timers fire).
    TScriptBackend& Wait(const std::string& form, int milliseconds);
    TScriptBackend& Queue(TScriptAction action);
    // An action done during the Nth call of ProcessMessages (counted from 1 since the backend was made).
    TScriptBackend& AtProcessMessages(int n, TScriptAction action);

    // Answers, in order: message dialogs and message boxes share one queue of modal results
    // (mrYes, mrNo, mrOk, mrCancel; for message boxes IDYES etc., which have the same values).
    TScriptBackend& Answer(int result);
    TScriptBackend& AnswerFolder(std::optional<std::string> folder);
    TScriptBackend& AnswerSaveFile(std::optional<std::string> fileName);

    // The record.
    struct TDialog {
        std::string Kind;  // "message", "messagebox", "folder", "save"
        std::string Caption;
        std::string Text;
        int Result = 0;
    };
    const std::vector<TDialog>& Dialogs() const { return dialogs_; }
    // Everything in order, one line each: "show frmX \"Caption\"", "hide frmX", "click frmX.btnY",
    // "type frmX.edtY \"text\"", "timer-wait 300", "message Confirm \"...\" -> 6", control changes as
    // "change frmX.lblY caption \"...\"" and "change frmX.ProgressBar position 45", ...
    const std::vector<std::string>& Log() const { return log_; }
    void AddLog(const std::string& line) { log_.push_back(line); }
    int ProcessMessagesCount() const { return pumpCount_; }
    // Virtual time since the backend was made.
    std::chrono::milliseconds Elapsed() const;
    size_t PendingActions() const { return actions_.size(); }

    // Paints the form now and returns the fills (rectangles and colours) it made; forms are also
    // painted when shown and on Update().
    struct TFill {
        TRect Rect;
        TColor Color;  // plain RGB
    };
    std::vector<TFill> Paint(TForm& form);
    const std::vector<TFill>& LastPaint(const TForm& form) const;

    void SetScreenSize(int width, int height);

    // TUIBackend
    std::string Name() const override { return "script"; }
    void Activate() override;
    void Deactivate() override;
    std::unique_ptr<TFormPeer> CreatePeer(TForm& form) override;
    void HandleEvents(std::optional<TimePoint> until, bool wait) override;
    TimePoint Now() const override { return now_; }
    int ScreenWidth() const override { return screenWidth_; }
    int ScreenHeight() const override { return screenHeight_; }
    int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) override;
    std::optional<std::string> BrowseForFolder(const std::string& title) override;

    // Used by the message box and save dialog handlers.
    int MessageBoxAnswer(const std::string& text, const std::string& caption, unsigned flags);
    std::optional<std::string> SaveFileAnswer(const std::string& title);

private:
    class Peer;
    friend class Peer;
    bool Applies(const TScriptAction& action) const;
    void Perform(const TScriptAction& action);
    int NextAnswer(int cancelling);

    std::deque<TScriptAction> actions_;
    std::multimap<int, TScriptAction> atPump_;
    std::deque<int> answers_;
    std::deque<std::optional<std::string>> folders_;
    std::deque<std::optional<std::string>> saveNames_;
    std::vector<TDialog> dialogs_;
    std::vector<std::string> log_;
    std::map<const TForm*, std::vector<TFill>> paints_;
    int pumpCount_ = 0;
    TimePoint start_;
    TimePoint now_;
    TimePoint lastProgress_;
    std::optional<TimePoint> waitEnd_;
    int screenWidth_ = 1024;
    int screenHeight_ = 768;
    std::shared_ptr<TMessageBoxHandler> previousMessageBox_;
    std::shared_ptr<TSaveDialogHandler> previousSaveDialog_;
};

}  // namespace pck
