#pragma once
// The user-interface backends. Forms and controls are plain objects; a backend realises them (real
// windows, terminal prompts, or a script for tests), waits for the user's input and answers the
// message dialogs, the folder browser and the save-file dialog. One backend runs at a time, chosen at
// start: the window backend (`fltk` when a display can be opened; `win32` on Windows), otherwise
// `text`; tests install `script`.
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui/Graphics.h"

namespace pck {

class TControl;
class TForm;
class TSaveDialog;

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn : unsigned {
    mbYes = 0x01,
    mbNo = 0x02,
    mbOK = 0x04,
    mbCancel = 0x08,
    mbAbort = 0x10,
    mbRetry = 0x20,
    mbIgnore = 0x40,
};
using TMsgDlgButtons = unsigned;
constexpr TMsgDlgButtons mbYesNo = mbYes | mbNo;
constexpr TMsgDlgButtons mbOKCancel = mbOK | mbCancel;

// The caption of a message dialog of that type ("Error", "Information", "Confirm", "Warning").
std::string MsgDlgCaption(TMsgDlgType type);
// The button's caption ("Yes", "No", "OK", "Cancel", ...) and the modal result it gives.
std::string MsgDlgButtonCaption(TMsgDlgBtn button);
int MsgDlgButtonResult(TMsgDlgBtn button);
// The buttons in display order.
std::vector<TMsgDlgBtn> MsgDlgButtonList(TMsgDlgButtons buttons);
// The result of the button that Escape (or closing the dialog) chooses: Cancel, else No, else OK.
int MsgDlgCancelResult(TMsgDlgButtons buttons);

// A text as the user reads it: a carriage return (alone or before a line feed) breaks the line, as
// in the platform's dialogs.
std::string DisplayLines(const std::string& text);

// The save-file dialog's rules, the same in every backend: the default extension is added to a name
// without one; with ofPathMustExist a name in a missing folder is refused (the text says why, empty
// when the name is fine); with ofOverwritePrompt replacing a file is confirmed with this question.
std::string SaveDialogName(const std::string& answer, const TSaveDialog& dialog);
std::string SaveDialogProblem(const std::string& name, const TSaveDialog& dialog);
std::string SaveDialogOverwriteText(const std::string& name);

// One realised form.
class TFormPeer {
public:
    virtual ~TFormPeer() = default;
    // Puts the form on screen (modal: the only form that takes input).
    virtual void Show(bool modal) = 0;
    virtual void Hide() = 0;
    // A control's visible state changed (the form itself when control is the form).
    virtual void Changed(TControl& control) = 0;
    // The form's progress of its work as a whole changed (TForm::TaskProgress); a view without a
    // place for it ignores it.
    virtual void TaskProgressChanged() {}
    // The whole form must be painted again, soon.
    virtual void Invalidate() = 0;
    // Paint whatever is pending now (the window's update).
    virtual void Update() = 0;
};

class TUIBackend {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~TUIBackend() = default;

    virtual std::string Name() const = 0;
    // Called when the backend becomes (or stops being) the running one: installs (removes) its
    // handlers for the message box and the save-file dialog.
    virtual void Activate() {}
    virtual void Deactivate() {}

    virtual std::unique_ptr<TFormPeer> CreatePeer(TForm& form) = 0;
    // Serves pending input. With wait set, first waits for some input, or until `until` (the next
    // timer's time) when given; without wait it only takes what is already there.
    virtual void HandleEvents(std::optional<TimePoint> until, bool wait) = 0;
    virtual TimePoint Now() const { return std::chrono::steady_clock::now(); }

    virtual int ScreenWidth() const = 0;
    virtual int ScreenHeight() const = 0;
    // The size a one-line text takes in the font (width, height in pixels).
    virtual TRect MeasureText(const TFont& font, const std::string& text) const;

    // A modal message dialog, centred on screen, captioned by its type; returns the chosen button's
    // modal result.
    virtual int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) = 0;
    // The folder browser: file-system folders only, starting at the top of the tree. Returns the
    // chosen folder, or nothing when the user cancels.
    virtual std::optional<std::string> BrowseForFolder(const std::string& title) = 0;
};

// The running backend. Without one installed, the first use chooses one (see ChooseBackend).
TUIBackend& Backend();
bool HasBackend();
// Installs a backend (null removes it) and installs the application's message pump. Forms realised by
// the previous backend stay with it: switch while no form is shown (tests: Application->Reset() first).
void SetBackend(std::shared_ptr<TUIBackend> backend);
// The backend of real windows on this system: `fltk` on POSIX, where it needs a display, and `win32`
// on Windows. Its name; the backend, or null with the reason when it cannot run.
const char* WindowBackendName();
std::shared_ptr<TUIBackend> TryMakeWindowBackend(std::string& reason);
// The window backend when it can run, otherwise `text`.
std::shared_ptr<TUIBackend> ChooseBackend();
// The backends by name (the window backend's, "text"); throws Exception for an unknown or unusable
// name.
std::shared_ptr<TUIBackend> MakeBackend(const std::string& name);

// Raised by the script backend when a form waits for input the script does not give. It is not an
// Exception on purpose: the application's error display and the programs' handlers let it through,
// so a test ends instead of looping.
class EScriptStalled : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

}  // namespace pck
