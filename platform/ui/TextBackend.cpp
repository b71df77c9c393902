/*
 * Runs forms on a text terminal. A form that asks something becomes a prompt that reads its fields
 * one line at a time, then asks for a button by caption. A form that only shows something becomes
 * one status line, rewritten in place when output is a terminal. HandleEvents first turns a
 * pending interrupt into a press of the active form's Cancel-role button, then reads input for the
 * prompt or waits for timers or Ctrl-C. Dialogs, message boxes, folder browsing and the save
 * dialog are asked inline from the same buffered input.
 */
#include "platform/ui/TextBackend.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/os/Exceptions.h"
#include "platform/os/FileHandles.h"
#include "platform/os/FileNames.h"
#include "platform/os/Terminal.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Interrupts.h"

namespace pck {

namespace {

// Lowers byte by byte; the cast to unsigned char keeps bytes above 127 valid for tolower.
std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Strips only spaces and tabs; a line of blanks gives an empty string.
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// A button's caption without its accelerator marks.
std::string PlainCaption(const std::string& caption) {
    std::string out;
    for (size_t i = 0; i < caption.size(); ++i) {
        // A single & is dropped and && leaves one &. For example, "Save && E&xit" gives "Save &
        // Exit".
        if (caption[i] == '&' && i + 1 < caption.size() && caption[i + 1] != '&') continue;
        out += caption[i];
    }
    return out;
}

// Visits visible controls in tab order, depth first, each parent before its children. A hidden
// container skips its whole subtree.
template <class F>
void ForEachShowing(const TWinControl& parent, F&& f) {
    for (TControl* c : parent.TabOrderList()) {
        if (!c->Visible()) continue;
        f(*c);
        if (auto* w = dynamic_cast<TWinControl*>(c)) ForEachShowing(*w, f);
    }
}

// The texts of a form in reading order: top to bottom, then left to right.
std::vector<TControl*> ReadingOrder(const TForm& form) {
    // Positions are made form-relative by adding each parent's offset up to the form, so controls
    // inside panels sort together with the rest.
    std::vector<std::pair<std::pair<int, int>, TControl*>> all;
    ForEachShowing(form, [&](TControl& c) {
        int x = c.Left(), y = c.Top();
        for (const TWinControl* p = c.Parent(); p && p != &form; p = p->Parent()) {
            x += p->Left();
            y += p->Top();
        }
        all.push_back({{y, x}, &c});
    });
    // Sorts on (top, left); stable_sort keeps tab order among controls at the same place.
    std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TControl*> out;
    for (auto& e : all) out.push_back(e.second);
    return out;
}

// The label that names an edit box: the nearest one above it or on its left on the same parent.
TLabel* CaptionLabel(const TControl& field) {
    TLabel* best = nullptr;
    // The smallest distance (horizontal plus vertical) wins. For example, a label 16 above with
    // the same left scores 16 and beats a label 60 to the left, which scores 62.
    int bestDistance = 1 << 30;
    if (!field.Parent()) return nullptr;
    for (TControl* c : field.Parent()->ControlList()) {
        auto* label = dynamic_cast<TLabel*>(c);
        if (!label || !label->Visible() || label->Caption().empty()) continue;
        int dy = field.Top() - label->Top();
        int dx = field.Left() - label->Left();
        // Above means up to 40 units higher with left edges within 24. Left means tops within 8
        // and the label starting up to 200 to the left. Labels elsewhere are ignored.
        bool above = dy >= 0 && dy <= 40 && std::abs(dx) <= 24;
        bool left = std::abs(dy) <= 8 && dx > 0 && dx <= 200;
        if (!above && !left) continue;
        int distance = std::abs(dx) + std::abs(dy);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = label;
        }
    }
    return best;
}

// Falls back to the control's name when no label qualifies.
std::string FieldName(const TControl& field) {
    TLabel* label = CaptionLabel(field);
    return label ? PlainCaption(label->Caption()) : field.Name();
}

// A form asks something when it has a default button or any showing, enabled edit box or combo
// box. Otherwise it is treated as display-only.
bool AsksSomething(const TForm& form) {
    bool asks = form.DefaultButton() != nullptr;
    ForEachShowing(form, [&](TControl& c) {
        if ((dynamic_cast<TEdit*>(&c) || dynamic_cast<TComboBox*>(&c)) && c.Enabled()) asks = true;
    });
    return asks;
}

// The columns a text takes: one a character, counted in UTF-8 (continuation bytes take none).
size_t TextColumns(std::string_view text) {
    // Counts bytes that are not continuation bytes (10xxxxxx), so a two-byte character counts as
    // one column.
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The end of a text in at most `columns` columns, "..." in front of what is cut away: the end of an
// entry's path is its file name. Never cuts inside a character.
std::string KeepEnd(const std::string& text, size_t columns) {
    // For example, "/home/a/file.txt" in 10 columns keeps the last 7 characters: "...ile.txt".
    if (TextColumns(text) <= columns) return text;
    // Too narrow for any text: only dots, e.g. 2 columns give "..".
    if (columns <= 3) return std::string(columns, '.');
    size_t start = text.size();
    // Steps back one character per kept column and skips continuation bytes, so the cut lands on a
    // lead byte.
    for (size_t keep = columns - 3; keep > 0 && start > 0; --keep) {
        --start;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    }
    return "..." + text.substr(start);
}

// What a question accepts, for an answer that was not understood: "Please answer Yes or No (y or n
// will do)."; the letters only where each names one button.
std::string AnswerHint(const std::vector<TMsgDlgBtn>& buttons) {
    std::string names, letters;
    std::string seen;
    bool distinct = true;
    for (size_t i = 0; i < buttons.size(); ++i) {
        std::string caption = MsgDlgButtonCaption(buttons[i]);
        // The first name gets no separator, the last gets " or " and the rest ", ", e.g. "Yes, No
        // or Cancel".
        std::string separator = i == 0 ? "" : i + 1 == buttons.size() ? " or " : ", ";
        char letter = caption.empty() ? '\0' : static_cast<char>(std::tolower(static_cast<unsigned char>(caption[0])));
        // One repeated or missing first letter drops the whole letter hint, since a letter would
        // then not name one button.
        distinct = distinct && letter != '\0' && seen.find(letter) == std::string::npos;
        seen += letter;
        names += separator + caption;
        letters += separator + std::string(1, letter);
    }
    return "Please answer " + names + (distinct ? " (" + letters + " will do)" : std::string()) + ".\n";
}

// A status line on one line: line breaks as spaces, other control characters as "?".
std::string OneLine(const std::string& text) {
    // Bytes from 0x80 up are left alone, so UTF-8 text survives.
    std::string out = text;
    for (char& c : out) {
        if (c == '\r' || c == '\n' || c == '\t') c = ' ';
        else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return out;
}

}  // namespace

// Builds "[bar] NN%  detail" fitted to the line; a negative percent leaves out both the number and
// the bar. For example, 80 columns and 45 percent: room 79 is at least 48, so the bar shows 9 '#'
// and 11 '.'. The head is then 29 columns, and the detail keeps its last 50 columns.
std::string StatusLine(int percent, const std::string& detail, int columns) {
    // The last column is left free: writing into it makes some terminals wrap.
    size_t room = static_cast<size_t>(std::max(columns, 1) - 1);
    std::string head;
    if (percent >= 0) {
        percent = std::clamp(percent, 0, 100);
        std::string number = std::to_string(percent) + "%";
        // Right-aligns the number in 4 columns: "5%" becomes "  5%", while "100%" fills them.
        number.insert(0, 4 - number.size(), ' ');
        // A bar only where the detail keeps some room beside it.
        constexpr size_t BarWidth = 20;
        if (room >= 2 * (BarWidth + 2) + number.size())
            head = "[" + std::string(static_cast<size_t>(percent) * BarWidth / 100, '#') +
                   std::string(BarWidth - static_cast<size_t>(percent) * BarWidth / 100, '.') + "] ";
        head += number + (detail.empty() ? "" : "  ");
    }
    // min keeps the detail's room from going below zero when the head alone fills the line.
    return head + KeepEnd(OneLine(detail), room - std::min(room, head.size()));
}

namespace {

// Maps the flags to dialog buttons: Yes/No and OK/Cancel keep their sets, and any other set is
// asked as OK alone. Returns whatever Ask returns.
class TextMessageBox : public TMessageBoxHandler {
public:
    explicit TextMessageBox(TTextBackend& backend) : backend_(backend) {}
    int Show(const std::string& text, const std::string& caption, unsigned flags) override {
        unsigned kind = flags & 0x0F;
        TMsgDlgButtons buttons = kind == MB_YESNO ? mbYesNo : kind == MB_OKCANCEL ? mbOKCancel : mbOK;
        return backend_.Ask(caption, text, buttons);
    }

private:
    TTextBackend& backend_;
};

class TextSaveDialog : public TSaveDialogHandler {
public:
    explicit TextSaveDialog(TTextBackend& backend) : backend_(backend) {}
    bool Execute(TSaveDialog& dialog) override { return backend_.ExecuteSaveDialog(dialog); }

private:
    TTextBackend& backend_;
};

}  // namespace

// One form's progress through its prompt. Step indexes Fields, and Step equal to Fields.size()
// means the button question. Printed false makes the next waiting HandleEvents present the prompt
// again from the first field.
struct TTextBackend::Prompt {
    TForm* Form = nullptr;
    std::vector<TControl*> Fields;  // edit boxes and lists, then the buttons step
    size_t Step = 0;
    bool Printed = false;
    // Counts end-of-input answers already tried for this form, so a form that refuses to close is
    // not asked for ever.
    int EndOfInputAnswers = 0;
};

// ---- the peer ----

class TTextBackend::Peer : public TFormPeer {
public:
    Peer(TTextBackend& backend, TForm& form) : backend_(backend), form_(form) {}
    ~Peer() override {
        // Resets the prompt if it belongs to this form, so prompt_ never refers to a destroyed
        // form.
        if (backend_.prompt_ && backend_.prompt_->Form == &form_) backend_.prompt_.reset();
    }

    void Show(bool) override {
        shown_ = true;
        // The title is the caption, or the form's name when the caption is empty.
        std::string title = form_.Caption().empty() ? form_.Name() : form_.Caption();
        std::string text = "\n== " + title + " ==\n";
        // The labels that name an edit box or a list come with their prompt instead.
        std::vector<const TLabel*> fieldNames;
        ForEachShowing(form_, [&](TControl& c) {
            if (dynamic_cast<TEdit*>(&c) || dynamic_cast<TComboBox*>(&c))
                if (const TLabel* name = CaptionLabel(c)) fieldNames.push_back(name);
        });
        // Only labels and panel captions are printed here; fields and buttons appear in the
        // prompt, and progress in the status line.
        for (TControl* c : ReadingOrder(form_)) {
            if (auto* label = dynamic_cast<TLabel*>(c)) {
                bool namesField = std::find(fieldNames.begin(), fieldNames.end(), label) != fieldNames.end();
                if (!label->Caption().empty() && !namesField) text += DisplayLines(label->Caption()) + "\n";
            } else if (auto* panel = dynamic_cast<TPanel*>(c)) {
                if (!panel->Caption().empty()) text += DisplayLines(panel->Caption()) + "\n";
            }
        }
        backend_.Print(text);
        // Only a form that asks nothing is watched, so its changes become status lines.
        watching_ = !AsksSomething(form_);
        // Cleared so the first status after each showing is written even if it matches an earlier
        // one.
        lastStatus_.clear();
    }
    void Hide() override {
        if (!shown_) return;
        shown_ = false;
        // Ends an open status line so later output starts on a fresh line.
        backend_.EndStatus();
        if (backend_.prompt_ && backend_.prompt_->Form == &form_) backend_.prompt_.reset();
    }
    void Changed(TControl&) override { ShowStatus(); }
    void TaskProgressChanged() override { ShowStatus(); }
    void ShowStatus() {
        if (!shown_ || !watching_) return;
        // A form that only shows something: its state as one status line, the work as a whole when
        // the form reports it, else its bar and the labels that change.
        std::string detail;
        int percent = -1;
        if (const std::optional<TTaskProgress>& task = form_.TaskProgress()) {
            percent = task->Percent;
            detail = task->Detail;
        } else {
            for (TControl* c : ReadingOrder(form_)) {
                if (auto* bar = dynamic_cast<TProgressBar*>(c)) {
                    // A zero or inverted range counts as 1, so there is no division by zero. For
                    // example, Min 0, Max 200, Position 50 gives 25.
                    int range = std::max(1, bar->Max() - bar->Min());
                    percent = (bar->Position() - bar->Min()) * 100 / range;
                } else if (auto* label = dynamic_cast<TLabel*>(c); label && label->Transparent() == false &&
                                                                   !label->AutoSize()) {
                    if (!detail.empty()) detail += "  ";
                    detail += label->Caption();
                }
            }
        }
        std::string status = StatusLine(percent, detail, backend_.LineColumns());
        // Skips identical lines so repeated changes do not reprint the same status.
        if (status == lastStatus_) return;
        lastStatus_ = status;
        backend_.Status(status);
    }
    void Invalidate() override {}
    // Nothing is drawn; Update only flushes pending output.
    void Update() override { std::fflush(backend_.output_); }

private:
    TTextBackend& backend_;
    TForm& form_;
    bool shown_ = false;
    bool watching_ = false;
    std::string lastStatus_;
};

// ---- the backend ----

TTextBackend::TTextBackend(int input, std::FILE* output) : input_(input), output_(output) {
    // Decides between rewriting one status line in place and printing each status on its own line.
    tty_ = IsTerminal(output_);
}

TTextBackend::~TTextBackend() = default;

void TTextBackend::Activate() {
    previousMessageBox_ = SetMessageBoxHandler(std::make_shared<TextMessageBox>(*this));
    previousSaveDialog_ = SetSaveDialogHandler(std::make_shared<TextSaveDialog>(*this));
    // From here on an interrupt sets a flag that HandleEvents picks up, rather than ending the
    // program.
    InstallInterruptHandlers();
}

void TTextBackend::Deactivate() {
    SetMessageBoxHandler(previousMessageBox_);
    previousMessageBox_.reset();
    SetSaveDialogHandler(previousSaveDialog_);
    previousSaveDialog_.reset();
    RemoveInterruptHandlers();
}

std::unique_ptr<TFormPeer> TTextBackend::CreatePeer(TForm& form) { return std::make_unique<Peer>(*this, form); }

// Ends any status line first, so printed text never continues a half-written status.
void TTextBackend::Print(const std::string& text) {
    EndStatus();
    std::fputs(text.c_str(), output_);
    std::fflush(output_);
}

int TTextBackend::LineColumns() const {
    int columns = TerminalColumns(output_);
    // DefaultColumns is used when output is not a terminal or does not report its width.
    return columns > 0 ? columns : DefaultColumns;
}

void TTextBackend::Status(const std::string& line) {
    if (tty_) {
        // \r returns to the start of the line and ESC[K erases the rest, so a shorter status
        // leaves no trail. statusLine_ notes that the cursor sits at its end.
        std::fprintf(output_, "\r%s\033[K", line.c_str());
        statusLine_ = true;
    } else {
        // Output that is not a terminal gets each status as a full line.
        std::fprintf(output_, "%s\n", line.c_str());
    }
    std::fflush(output_);
}

// Needed only after a terminal status line, which lacks its newline.
void TTextBackend::EndStatus() {
    if (!statusLine_) return;
    std::fputc('\n', output_);
    statusLine_ = false;
}

// Returns whole lines from a buffer of raw reads. A line ends at \n, with a trailing \r dropped.
// At end of input a final unterminated line is returned, then nullopt. Nullopt also means the
// deadline passed or an interrupt ended the wait; callers tell these apart through eof_ and the
// interrupt state.
std::optional<std::string> TTextBackend::ReadLine(std::optional<TimePoint> until) {
    for (;;) {
        size_t newline = buffer_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffer_.substr(0, newline);
            buffer_.erase(0, newline + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        if (eof_) {
            if (buffer_.empty()) return std::nullopt;
            std::string line;
            line.swap(buffer_);
            return line;
        }
        int timeout = -1;
        if (until) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*until - Now()).count();
            // Clamped to 0 through 2^30 ms, so a past deadline only polls and a far one fits in an
            // int.
            timeout = static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
        }
        if (WaitForInput(input_, timeout) != TInputWait::Ready) return std::nullopt;
        char chunk[512];
        long n = ReadInput(input_, chunk, sizeof chunk);
        // A read cut short by an interrupt is not end of input; the buffered text stays for the
        // next call.
        if (n < 0 && PendingInterrupt()) return std::nullopt;
        // Zero or a failure marks end of input for good. Later calls drain the buffer, then return
        // nullopt.
        if (n <= 0) eof_ = true;
        else buffer_.append(chunk, static_cast<size_t>(n));
    }
}

// Prints which button the interrupt presses and makes the prompt present itself again, because the
// notice breaks the prompt line already on screen.
bool TTextBackend::Interrupt() {
    TForm* form = Screen->ActiveForm();
    TButton* cancel = form ? CancelRoleButton(*form) : nullptr;
    if (!cancel) return false;
    Print("\n(interrupted: " + PlainCaption(cancel->Caption()) + ")\n");
    if (prompt_) prompt_->Printed = false;
    Application->Dispatch([cancel] { cancel->Click(); });
    return true;
}

void TTextBackend::HandleEvents(std::optional<TimePoint> until, bool wait) {
    // Interrupts are checked first, even in non-waiting pumps, so Ctrl-C during long work presses
    // Cancel.
    if (int signal = TakeInterrupt()) {
        if (!Interrupt()) {
            // Nothing to cancel: the interrupt does what it does without this backend.
            Deactivate();
            // Deactivate removes the handlers first, so the re-raised signal gets its default
            // action.
            RaiseWithoutHandlers(signal);
        }
        return;
    }
    // Non-waiting pumps only check for interrupts.
    if (!wait) return;
    TForm* form = Screen->ActiveForm();
    if (!form || !form->Visible() || !AsksSomething(*form)) {
        // A visible display-only form with no timer pending would otherwise wait for ever, so
        // reading a line closes it.
        if (form && form->Visible() && !until) {
            // Nothing is pending that could move on a form that only shows something: on a desktop
            // the user would close its window, here a line does.
            if (idleNotice_ != form) {
                idleNotice_ = form;
                Print("(Enter closes \"" + (form->Caption().empty() ? form->Name() : form->Caption()) + "\")\n");
            }
            ReadLine(std::nullopt);  // a line or the end of input
            // An interrupt ends the read without closing the form; the next call presses Cancel or
            // re-raises it.
            if (PendingInterrupt()) return;
            idleNotice_ = nullptr;
            Application->Dispatch([form] { form->CloseRequest(); });
            return;
        }
        // Only timers or Ctrl-C can move things on.
        int timeout = -1;
        if (until) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*until - Now()).count();
            timeout = static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
        }
        // Sleeps until the deadline or Ctrl-C; -1 waits for Ctrl-C alone.
        PauseUntilInterrupt(timeout);
        return;
    }
    // A different active form starts a new prompt; coming back to the same form keeps its step.
    if (!prompt_ || prompt_->Form != form) {
        prompt_ = std::make_unique<Prompt>();
        prompt_->Form = form;
    }
    if (!prompt_->Printed) PresentPrompt(*form);
    // The deadline lets timers run. If it passes, the result is nullopt with eof_ still false, and
    // this call simply returns.
    std::optional<std::string> line = ReadLine(until);
    if (line) {
        AnswerPrompt(*form, Trim(*line));
        return;
    }
    // At the first end of input, Escape is pressed if the form has a cancel button, otherwise a
    // close is requested. If the form still waits later with no timer pending, the next call
    // throws instead of looping.
    if (eof_) {
        // A form that refuses to close at the end of input would be asked for ever.
        if (prompt_->EndOfInputAnswers > 0 && !until)
            throw Exception("The input has ended while \"" + form->Caption() + "\" waits for an answer");
        ++prompt_->EndOfInputAnswers;
        Print("\n");
        if (form->CancelButton()) form->KeyEscape();
        else Application->Dispatch([form] { form->CloseRequest(); });
        // prompt_ is checked again because KeyEscape can hide the form, whose peer then resets it.
        if (prompt_) prompt_->Printed = false;
    }
}

// Collects the showing, enabled edit boxes and combo boxes in tab order, then prints the question
// for the first one, or the button question when there are none.
void TTextBackend::PresentPrompt(TForm& form) {
    Prompt& p = *prompt_;
    p.Fields.clear();
    ForEachShowing(form, [&](TControl& c) {
        if ((dynamic_cast<TEdit*>(&c) || dynamic_cast<TComboBox*>(&c)) && c.Enabled()) p.Fields.push_back(&c);
    });
    p.Step = 0;
    p.Printed = true;
    EndStatus();
    if (p.Fields.empty()) {
        // Straight to the buttons.
    }
    std::string prompt;
    if (p.Step < p.Fields.size()) {
        TControl* field = p.Fields[p.Step];
        if (auto* combo = dynamic_cast<TComboBox*>(field)) {
            for (int i = 0; i < combo->Items().Count(); ++i)
                prompt += "  " + std::to_string(i + 1) + ") " + combo->Items()[i] + "\n";
        }
        // A combo box first lists its items numbered from 1. The brackets hold the field's current
        // text, e.g. "Name [old]: ".
        prompt += FieldName(*field) + " [" + field->Text() + "]: ";
    } else {
        prompt += ButtonPrompt(form);
    }
    std::fputs(prompt.c_str(), output_);
    std::fflush(output_);
}

// For example: "Save, Cancel [Save]: ", where the bracket names the default button that an empty
// line presses.
std::string TTextBackend::ButtonPrompt(TForm& form) {
    std::string names;
    ForEachShowing(form, [&](TControl& c) {
        if (auto* b = dynamic_cast<TButton*>(&c); b && b->Enabled()) {
            if (!names.empty()) names += ", ";
            names += PlainCaption(b->Caption());
        }
    });
    TButton* def = form.DefaultButton();
    return names + (def ? " [" + PlainCaption(def->Caption()) + "]" : std::string()) + ": ";
}

void TTextBackend::AnswerPrompt(TForm& form, const std::string& line) {
    Prompt& p = *prompt_;
    // Moves to the next field and prints its question, built as in PresentPrompt.
    auto next = [&] {
        ++p.Step;
        std::string prompt;
        if (p.Step < p.Fields.size()) {
            TControl* field = p.Fields[p.Step];
            if (auto* combo = dynamic_cast<TComboBox*>(field))
                for (int i = 0; i < combo->Items().Count(); ++i)
                    prompt += "  " + std::to_string(i + 1) + ") " + combo->Items()[i] + "\n";
            prompt += FieldName(*field) + " [" + field->Text() + "]: ";
        } else {
            prompt = ButtonPrompt(form);
        }
        std::fputs(prompt.c_str(), output_);
        std::fflush(output_);
    };
    if (p.Step < p.Fields.size()) {
        TControl* field = p.Fields[p.Step];
        // An empty line keeps the field's current value and moves on.
        if (!line.empty()) {
            if (auto* edit = dynamic_cast<TEdit*>(field)) {
                Application->Dispatch([edit, &line] { edit->UserSetText(line); });
            } else if (auto* combo = dynamic_cast<TComboBox*>(field)) {
                int index = -1;
                char* end = nullptr;
                long number = std::strtol(line.c_str(), &end, 10);
                // A line that is all digits picks an item by its 1-based number; anything else is
                // looked up as item text. For example, "2" selects index 1, while "12x" is looked
                // up as text.
                if (end && *end == '\0') index = static_cast<int>(number) - 1;
                else index = combo->Items().IndexOf(line);
                if (index < 0 || index >= combo->Items().Count()) {
                    // Printed false sends the next call to PresentPrompt, which starts again from
                    // the first field.
                    Print("Please choose one of the numbers shown.\n");
                    p.Printed = false;
                    return;
                }
                Application->Dispatch([combo, index] { combo->UserSelect(index); });
            }
        }
        next();
        return;
    }
    // The buttons.
    p.Printed = false;  // whatever happens, a form that still waits asks again from the top
    if (line.empty()) {
        // An empty line acts as Enter and presses the default button, if the form has one.
        if (form.DefaultButton()) form.KeyEnter();
        else Print("Please type the name of a button.\n");
        return;
    }
    std::string wanted = Lower(line);
    // "esc" or "escape", in any case, presses Escape.
    if (wanted == "esc" || wanted == "escape") {
        if (form.CancelButton()) form.KeyEscape();
        else Print("This form has no cancel button.\n");
        return;
    }
    TButton* chosen = nullptr;
    ForEachShowing(form, [&](TControl& c) {
        auto* b = dynamic_cast<TButton*>(&c);
        // Compared case-insensitively against the whole caption without accelerator marks; the
        // first match in tab order wins.
        if (!chosen && b && b->Enabled() && Lower(PlainCaption(b->Caption())) == wanted) chosen = b;
    });
    if (!chosen) {
        Print("There is no button \"" + line + "\".\n");
        return;
    }
    Application->Dispatch([chosen] { chosen->Click(); });
}

// Asks until the answer names a button. A non-empty prefix of a caption, in any case, picks the
// first button in list order that it begins; for example, "y" gives Yes. With a single button, any
// line, even an empty one, presses it. End of input or an interrupt returns the cancelling result
// and takes the pending interrupt, so it does not also press a form's Cancel.
int TTextBackend::Ask(const std::string& caption, const std::string& text, TMsgDlgButtons buttons) {
    std::vector<TMsgDlgBtn> list = MsgDlgButtonList(buttons);
    int cancelResult = MsgDlgCancelResult(buttons);
    Print("\n" + (caption.empty() ? std::string() : caption + ": ") + DisplayLines(text) + "\n");
    for (;;) {
        std::string choices;
        for (TMsgDlgBtn b : list) {
            if (!choices.empty()) choices += " / ";
            choices += MsgDlgButtonCaption(b);
        }
        std::fputs(list.size() == 1 ? "[press Enter] " : (choices + "? ").c_str(), output_);
        std::fflush(output_);
        std::optional<std::string> line = ReadLine(std::nullopt);
        if (!line) {
            std::fputc('\n', output_);
            TakeInterrupt();
            return cancelResult;
        }
        std::string answer = Lower(Trim(*line));
        if (list.size() == 1) return MsgDlgButtonResult(list.front());
        for (TMsgDlgBtn b : list) {
            std::string name = Lower(MsgDlgButtonCaption(b));
            if (!answer.empty() && (answer == name || name.rfind(answer, 0) == 0)) return MsgDlgButtonResult(b);
        }
        Print(AnswerHint(list));
    }
}

int TTextBackend::MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
    return Ask(MsgDlgCaption(type), text, buttons);
}

// Asks until an existing folder is typed. An empty line, end of input or an interrupt cancels.
std::optional<std::string> TTextBackend::BrowseForFolder(const std::string& title) {
    Print("\n" + title + "\n");
    for (;;) {
        std::fputs("Folder (empty to cancel): ", output_);
        std::fflush(output_);
        std::optional<std::string> line = ReadLine(std::nullopt);
        if (!line) {
            std::fputc('\n', output_);
            TakeInterrupt();
            return std::nullopt;
        }
        std::string folder = Trim(*line);
        if (folder.empty()) return std::nullopt;
        if (DirectoryExists(folder)) return folder;
        Print("Not a folder: " + folder + "\n");
    }
}

}  // namespace pck

namespace pck {

// Offers the current FileName in brackets. The typed line goes through SaveDialogName, and an
// empty result cancels. A problem from SaveDialogProblem is printed and the question repeats. With
// ofOverwritePrompt, an existing file needs a Yes from Ask before FileName is set.
bool TTextBackend::ExecuteSaveDialog(TSaveDialog& dialog) {
    std::string title = dialog.Title.empty() ? std::string("Save") : dialog.Title;
    for (;;) {
        std::string prompt = title + ": file name";
        if (!dialog.FileName.empty()) prompt += " [" + dialog.FileName + "]";
        // Print ends any status line, so the question starts on a clean line.
        Print(prompt + " (empty to cancel)? ");
        std::optional<std::string> line = ReadLine(std::nullopt);
        if (!line) {
            std::fputc('\n', output_);
            TakeInterrupt();
            return false;
        }
        std::string name = SaveDialogName(Trim(*line), dialog);
        if (name.empty()) return false;
        std::string problem = SaveDialogProblem(name, dialog);
        if (!problem.empty()) {
            Print(problem + "\n");
            continue;
        }
        if ((dialog.Options & ofOverwritePrompt) && FileExists(name) &&
            Ask("Confirm", SaveDialogOverwriteText(name), mbYesNo) != mrYes)
            continue;
        dialog.FileName = name;
        return true;
    }
}

}  // namespace pck
