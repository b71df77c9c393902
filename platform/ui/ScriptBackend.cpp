/*
 * Drives forms in tests without drawing anything. Queued actions are performed from HandleEvents
 * when the active form matches them, and dialogs take their answers from queues. Every show, hide,
 * control change, action and dialog is appended to a text log. Each form gets a Peer that takes a
 * baseline of its controls' text, progress position and visibility when shown, logs differences on
 * Changed, and repaints into a recording canvas whose fills are kept per form. Activate installs
 * the script message box and save dialog handlers and keeps the previous ones, which Deactivate
 * puts back.
 */
#include "platform/ui/ScriptBackend.h"

#include <algorithm>

#include "platform/dialogs/MessageBox.h"
#include "platform/os/TextCompare.h"
#include "platform/ui/Forms.h"

namespace pck {

namespace {

// A timer that keeps the virtual clock running for this long without any scripted action means the
// script has ended while the program still waits.
constexpr auto kIdleLimit = std::chrono::hours(1);

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

// Names a control as form.control for log lines and errors. A form itself, or a control with no
// parent form, gives just its own name.
std::string ControlPath(const TControl& c) {
    TForm* form = c.ParentForm();
    if (form == &c || !form) return c.Name();
    return form->Name() + "." + c.Name();
}

// Sends message boxes to the backend's answer queue while Activate has it installed.
class ScriptMessageBox : public TMessageBoxHandler {
public:
    explicit ScriptMessageBox(TScriptBackend& backend) : backend_(backend) {}
    int Show(const std::string& text, const std::string& caption, unsigned flags) override {
        return backend_.MessageBoxAnswer(text, caption, flags);
    }

private:
    TScriptBackend& backend_;
};

// Fills FileName from the next queued save answer. A cancelling answer leaves FileName untouched
// and returns false.
class ScriptSaveDialog : public TSaveDialogHandler {
public:
    explicit ScriptSaveDialog(TScriptBackend& backend) : backend_(backend) {}
    bool Execute(TSaveDialog& dialog) override {
        std::optional<std::string> name = backend_.SaveFileAnswer(dialog.Title);
        if (!name) return false;
        dialog.FileName = *name;
        return true;
    }

private:
    TScriptBackend& backend_;
};

}  // namespace

// Builds the log line for an action. For example, Type on frmMain, control edtName, text abc
// gives: type frmMain.edtName "abc". With no control, the target is the form name alone.
std::string TScriptAction::Describe() const {
    std::string target = Control.empty() ? Form : Form + "." + Control;
    switch (Kind) {
        case Click: return "click " + target;
        case Type: return "type " + target + " " + Quote(Text);
        case Select: return "select " + target + " " + std::to_string(Number);
        case Enter: return "enter " + target;
        case Escape: return "escape " + target;
        case Close: return "close " + target;
        case Wait: return "wait " + target + " " + std::to_string(Number);
    }
    // Reached only for a Kind value outside the enum.
    return "?";
}

// ---- the peer: records what is shown ----

class TScriptBackend::Peer : public TFormPeer {
public:
    Peer(TScriptBackend& backend, TForm& form) : backend_(backend), form_(form) {}
    // Drops the form's recorded paint so LastPaint stops returning fills for a form whose peer is
    // gone.
    ~Peer() override { backend_.paints_.erase(&form_); }

    // Logs the show, then takes a fresh baseline of the controls so later Changed calls compare
    // against the state at showing, then paints once.
    void Show(bool modal) override {
        backend_.log_.push_back("show " + form_.Name() + " " + Quote(form_.Caption()) + (modal ? " modal" : ""));
        shown_ = true;
        Snapshot();
        backend_.Paint(form_);
    }
    void Hide() override {
        shown_ = false;
        backend_.log_.push_back("hide " + form_.Name());
    }
    void Changed(TControl& control) override {
        // Changes while hidden are not logged; the baseline is taken again on the next Show.
        if (!shown_) return;
        State now = StateOf(control);
        auto it = states_.find(&control);
        // A control with no baseline, such as one not owned by the form, only gets its baseline
        // here, so its first change is not logged.
        if (it == states_.end()) {
            states_[&control] = now;
            return;
        }
        State& was = it->second;
        std::string path = ControlPath(control);
        // Edit boxes log their text as "text" and other controls as "caption", e.g. change
        // frmX.lblY caption "Done".
        if (now.Text != was.Text)
            backend_.log_.push_back("change " + path + (dynamic_cast<TEdit*>(&control) ? " text " : " caption ") +
                                    Quote(now.Text));
        if (now.Position != was.Position)
            backend_.log_.push_back("change " + path + " position " + std::to_string(now.Position));
        if (now.Visible != was.Visible)
            backend_.log_.push_back("change " + path + " visible " + std::to_string(now.Visible ? 1 : 0));
        // Moving the baseline forward makes each change appear in the log once.
        was = now;
    }
    // Invalidate and Update both repaint at once, and only while the form is shown.
    void Invalidate() override {
        if (shown_) backend_.Paint(form_);
    }
    void Update() override {
        if (shown_) backend_.Paint(form_);
    }

private:
    struct State {
        std::string Text;
        int Position = 0;
        bool Visible = true;
    };
    // Position is read only from progress bars; other controls keep 0, so they never log a
    // position change.
    static State StateOf(TControl& c) {
        State s{c.Text(), 0, c.Visible()};
        if (auto* p = dynamic_cast<TProgressBar*>(&c)) s.Position = p->Position();
        return s;
    }
    // Covers the form and the controls in its Components list.
    void Snapshot() {
        states_.clear();
        states_[&form_] = StateOf(form_);
        for (int i = 0; i < form_.ComponentCount(); ++i)
            if (auto* c = dynamic_cast<TControl*>(form_.Components(i))) states_[c] = StateOf(*c);
    }

    TScriptBackend& backend_;
    TForm& form_;
    bool shown_ = false;
    // Baseline per control, keyed by address, cleared and rebuilt on every Show.
    std::map<const TControl*, State> states_;
};

// ---- the backend ----

TScriptBackend::TScriptBackend() : start_(std::chrono::steady_clock::now()), now_(start_), lastProgress_(start_) {}

TScriptBackend::~TScriptBackend() = default;

// Appends to the ordered action queue and returns the backend so calls can be chained.
TScriptBackend& TScriptBackend::Queue(TScriptAction action) {
    actions_.push_back(std::move(action));
    return *this;
}

TScriptBackend& TScriptBackend::Click(const std::string& form, const std::string& button) {
    return Queue({TScriptAction::Click, form, button, "", 0});
}
TScriptBackend& TScriptBackend::Type(const std::string& form, const std::string& edit, const std::string& text) {
    return Queue({TScriptAction::Type, form, edit, text, 0});
}
TScriptBackend& TScriptBackend::Select(const std::string& form, const std::string& comboBox, int index) {
    return Queue({TScriptAction::Select, form, comboBox, "", index});
}
TScriptBackend& TScriptBackend::PressEnter(const std::string& form) { return Queue({TScriptAction::Enter, form, "", "", 0}); }
TScriptBackend& TScriptBackend::PressEscape(const std::string& form) { return Queue({TScriptAction::Escape, form, "", "", 0}); }
TScriptBackend& TScriptBackend::CloseForm(const std::string& form) { return Queue({TScriptAction::Close, form, "", "", 0}); }
TScriptBackend& TScriptBackend::Wait(const std::string& form, int milliseconds) {
    return Queue({TScriptAction::Wait, form, "", "", milliseconds});
}

// Several actions may share one n; a multimap keeps equal keys in insertion order, so they run in
// the order they were added.
TScriptBackend& TScriptBackend::AtProcessMessages(int n, TScriptAction action) {
    atPump_.emplace(n, std::move(action));
    return *this;
}

// One queue serves both MessageDlg and MessageBoxAnswer, consumed front first.
TScriptBackend& TScriptBackend::Answer(int result) {
    answers_.push_back(result);
    return *this;
}
// A nullopt entry answers that browse with cancel, just as an empty queue does.
TScriptBackend& TScriptBackend::AnswerFolder(std::optional<std::string> folder) {
    folders_.push_back(std::move(folder));
    return *this;
}
TScriptBackend& TScriptBackend::AnswerSaveFile(std::optional<std::string> fileName) {
    saveNames_.push_back(std::move(fileName));
    return *this;
}

// Counts virtual time only: now_ moves only inside HandleEvents, never with the real clock.
std::chrono::milliseconds TScriptBackend::Elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - start_);
}

void TScriptBackend::SetScreenSize(int width, int height) {
    screenWidth_ = width;
    screenHeight_ = height;
}

// Records every FillRect the form makes through a local canvas. The list replaces the form's
// previous paint and a copy is returned.
std::vector<TScriptBackend::TFill> TScriptBackend::Paint(TForm& form) {
    struct Recorder : TCanvasSurface {
        std::vector<TFill> Fills;
        void FillRect(const TRect& rect, TColor rgb) override { Fills.push_back({rect, rgb}); }
    } recorder;
    form.PaintTo(recorder);
    paints_[&form] = recorder.Fills;
    return recorder.Fills;
}

// A form never painted yields a shared empty list.
const std::vector<TScriptBackend::TFill>& TScriptBackend::LastPaint(const TForm& form) const {
    static const std::vector<TFill> none;
    auto it = paints_.find(&form);
    return it == paints_.end() ? none : it->second;
}

// The previous handlers are kept so Deactivate can restore them.
void TScriptBackend::Activate() {
    previousMessageBox_ = SetMessageBoxHandler(std::make_shared<ScriptMessageBox>(*this));
    previousSaveDialog_ = SetSaveDialogHandler(std::make_shared<ScriptSaveDialog>(*this));
}

// Restores the handlers Activate replaced and releases the saved references.
void TScriptBackend::Deactivate() {
    SetMessageBoxHandler(previousMessageBox_);
    previousMessageBox_.reset();
    SetSaveDialogHandler(previousSaveDialog_);
    previousSaveDialog_.reset();
}

std::unique_ptr<TFormPeer> TScriptBackend::CreatePeer(TForm& form) { return std::make_unique<Peer>(*this, form); }

// An action applies only when a visible form is active and the action names that form, compared
// case-insensitively, or names none. For example, "FRMMAIN" matches frmMain.
bool TScriptBackend::Applies(const TScriptAction& action) const {
    TForm* active = Screen->ActiveForm();
    if (!active || !active->Visible()) return false;
    return action.Form.empty() || SameText(active->Name(), action.Form);
}

// The action is logged before it is checked, so an action that throws EScriptStalled still appears
// in the log.
void TScriptBackend::Perform(const TScriptAction& action) {
    TForm* form = Screen->ActiveForm();
    log_.push_back(action.Describe());
    // Resolves the named control on the active form. A missing, hidden or disabled control throws
    // rather than letting the script go on silently. Components that are not controls pass
    // unchecked.
    auto control = [&]() -> TComponent* {
        TComponent* c = form->FindComponent(action.Control);
        if (!c) throw EScriptStalled("Script: form " + form->Name() + " has no control " + Quote(action.Control));
        if (auto* ctl = dynamic_cast<TControl*>(c); ctl && (!ctl->Showing() || !ctl->Enabled()))
            throw EScriptStalled("Script: " + ControlPath(*ctl) + " is hidden or disabled and cannot take input");
        return c;
    };
    switch (action.Kind) {
        case TScriptAction::Click: {
            auto* button = dynamic_cast<TButton*>(control());
            if (!button) throw EScriptStalled("Script: " + action.Control + " is not a button");
            // Clicks, typing, selecting and close requests go through Application->Dispatch; Enter
            // and Escape call the form directly.
            Application->Dispatch([button] { button->Click(); });
            break;
        }
        case TScriptAction::Type: {
            auto* edit = dynamic_cast<TEdit*>(control());
            if (!edit) throw EScriptStalled("Script: " + action.Control + " is not an edit box");
            Application->Dispatch([&] { edit->UserSetText(action.Text); });
            break;
        }
        case TScriptAction::Select: {
            auto* combo = dynamic_cast<TComboBox*>(control());
            if (!combo) throw EScriptStalled("Script: " + action.Control + " is not a combo box");
            Application->Dispatch([&] { combo->UserSelect(action.Number); });
            break;
        }
        case TScriptAction::Enter: form->KeyEnter(); break;
        case TScriptAction::Escape: form->KeyEscape(); break;
        case TScriptAction::Close: Application->Dispatch([form] { form->CloseRequest(); }); break;
        // Queued waits never get here because HandleEvents handles them itself. A Wait tied to a
        // pump is only logged.
        case TScriptAction::Wait: break;
    }
}

void TScriptBackend::HandleEvents(std::optional<TimePoint> until, bool wait) {
    if (!wait) {
        // Calls with wait false are the ProcessMessages pumps. They are counted from 1 and only
        // run the actions tied to that count.
        ++pumpCount_;
        auto range = atPump_.equal_range(pumpCount_);
        // The due actions are copied out and erased before any runs, so an action that pumps again
        // cannot rerun them.
        std::vector<TScriptAction> due;
        for (auto it = range.first; it != range.second; ++it) due.push_back(it->second);
        atPump_.erase(range.first, range.second);
        for (const TScriptAction& action : due) {
            // An action tied to a pump gets no later chance, so if it does not apply now the
            // script stalls.
            if (!Applies(action))
                throw EScriptStalled("Script: at ProcessMessages " + std::to_string(pumpCount_) + ", " + action.Describe() +
                                     " cannot be done: the form taking input is " +
                                     (Screen->ActiveForm() ? Screen->ActiveForm()->Name() : std::string("none")));
            Perform(action);
            lastProgress_ = now_;
        }
        return;
    }
    // A waiting call performs at most one queued action, and only when it applies. Otherwise it
    // falls through to the timer or stall path.
    if (!actions_.empty() && Applies(actions_.front())) {
        TScriptAction action = actions_.front();
        // For example, Wait 500 at now_ 0 with a timer due at 200 sets waitEnd_ to 500, jumps to
        // 200 and keeps the wait queued. A later call with until 700 jumps to 500, pops the wait
        // and returns.
        if (action.Kind == TScriptAction::Wait) {
            // Set only on the first call, so the wait is logged once and its end stays fixed
            // across timer jumps.
            if (!waitEnd_) {
                waitEnd_ = now_ + std::chrono::milliseconds(action.Number);
                log_.push_back(action.Describe());
            }
            // A timer due no later than the wait's end fires first, with the wait left at the
            // front.
            if (until && *until <= *waitEnd_) {
                now_ = std::max(now_, *until);
                return;
            }
            // max keeps the virtual clock from ever moving backwards.
            now_ = std::max(now_, *waitEnd_);
            waitEnd_.reset();
            actions_.pop_front();
            lastProgress_ = now_;
            return;
        }
        // Popped before Perform, so an action that throws is not tried again.
        actions_.pop_front();
        Perform(action);
        lastProgress_ = now_;
        return;
    }
    TForm* active = Screen->ActiveForm();
    std::string where = active ? "form " + active->Name() : std::string("the application");
    std::string next = actions_.empty() ? "" : " (next action: " + actions_.front().Describe() + ")";
    // With a timer pending, time jumps to it. But once the timer lies more than kIdleLimit past
    // the last action or wait, only timers are moving. For example, a 1 s repeating timer stalls
    // after about 3600 jumps with no action.
    if (until) {
        if (*until - lastProgress_ > kIdleLimit)
            throw EScriptStalled("Script: only timers keep running while " + where + " waits for input" + next);
        now_ = std::max(now_, *until);
        return;
    }
    // No timer and nothing applicable: this wait could never end.
    throw EScriptStalled("Script: nothing more to do while " + where + " waits for input" + next);
}

// An empty queue gives the dialog's cancelling result, so unanswered dialogs cancel.
int TScriptBackend::NextAnswer(int cancelling) {
    if (answers_.empty()) return cancelling;
    int answer = answers_.front();
    answers_.pop_front();
    return answer;
}

// The answer is logged and recorded before it is checked, so an invalid answer is still in Log()
// and Dialogs() when the throw follows.
int TScriptBackend::MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
    std::string caption = MsgDlgCaption(type);
    int result = NextAnswer(MsgDlgCancelResult(buttons));
    bool valid = false;
    for (TMsgDlgBtn b : MsgDlgButtonList(buttons)) valid = valid || MsgDlgButtonResult(b) == result;
    log_.push_back("message " + caption + " " + Quote(text) + " -> " + std::to_string(result));
    dialogs_.push_back({"message", caption, text, result});
    if (!valid)
        throw EScriptStalled("Script: answer " + std::to_string(result) + " is not a button of the dialog " + Quote(text));
    return result;
}

int TScriptBackend::MessageBoxAnswer(const std::string& text, const std::string& caption, unsigned flags) {
    // Keeps the low four bits, which are compared with MB_YESNO and MB_OKCANCEL. Any other button
    // set is treated as OK alone, with IDOK both as the cancelling answer and as the only valid
    // one.
    unsigned buttons = flags & 0x0F;
    int cancelling = buttons == MB_YESNO ? IDNO : buttons == MB_OKCANCEL ? IDCANCEL : IDOK;
    int result = NextAnswer(cancelling);
    bool valid = buttons == MB_YESNO ? (result == IDYES || result == IDNO)
                 : buttons == MB_OKCANCEL ? (result == IDOK || result == IDCANCEL)
                                          : result == IDOK;
    log_.push_back("messagebox " + caption + " " + Quote(text) + " -> " + std::to_string(result));
    dialogs_.push_back({"messagebox", caption, text, result});
    if (!valid)
        throw EScriptStalled("Script: answer " + std::to_string(result) + " is not a button of the message box " + Quote(text));
    return result;
}

// An empty queue and a nullopt entry both cancel. The record holds mrCancel and empty text in that
// case, or mrOk and the folder otherwise.
std::optional<std::string> TScriptBackend::BrowseForFolder(const std::string& title) {
    std::optional<std::string> folder;
    if (!folders_.empty()) {
        folder = folders_.front();
        folders_.pop_front();
    }
    log_.push_back("folder " + Quote(title) + " -> " + (folder ? Quote(*folder) : "cancel"));
    dialogs_.push_back({"folder", title, folder.value_or(""), folder ? mrOk : mrCancel});
    return folder;
}

// Same queue rule as BrowseForFolder, for the save dialog handler.
std::optional<std::string> TScriptBackend::SaveFileAnswer(const std::string& title) {
    std::optional<std::string> name;
    if (!saveNames_.empty()) {
        name = saveNames_.front();
        saveNames_.pop_front();
    }
    log_.push_back("save " + Quote(title) + " -> " + (name ? Quote(*name) : "cancel"));
    dialogs_.push_back({"save", title, name.value_or(""), name ? mrOk : mrCancel});
    return name;
}

}  // namespace pck
