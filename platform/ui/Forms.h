#pragma once
// Forms, the application object and the screen.
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/Backend.h"
#include "platform/ui/Controls.h"

namespace pck {

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TBorderIcon : uint8_t { biSystemMenu = 0x01, biMinimize = 0x02, biMaximize = 0x04, biHelp = 0x08 };
using TBorderIcons = uint8_t;
enum TPosition {
    poDesigned,
    poDefault,
    poDefaultPosOnly,
    poDefaultSizeOnly,
    poScreenCenter,
    poDesktopCenter,
    poMainFormCenter,
    poOwnerFormCenter
};
enum TWindowState { wsNormal, wsMinimized, wsMaximized };

using TCloseQueryEvent = std::function<void(TComponent* Sender, bool& CanClose)>;

// The progress of a form's work as a whole, where its own bar shows only the part at work (a bar
// that starts again for each package): what a view with one figure for the window shows, a taskbar
// button or a terminal's status line. Detail names what is being worked on.
struct TTaskProgress {
    int Percent = 0;
    std::string Detail;
    bool operator==(const TTaskProgress&) const = default;
};

class TForm : public TWinControl {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;
    std::string ClassName() const override { return "TForm"; }

    // Shows the form and runs a message loop until its modal result is set and the close query
    // agrees; a refused close resets the modal result and the loop goes on. Returns the result.
    int ShowModal();
    void Show();
    void Hide();
    // A close request: on a modal form it sets the modal result to mrCancel; otherwise the form
    // closes when the close query agrees, and closing the main form ends the application.
    void Close();
    bool Modal() const { return modal_; }

    TModalResult ModalResult() const { return modalResult_; }
    void SetModalResult(TModalResult v) { modalResult_ = v; }

    TFormBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TFormBorderStyle v);
    TBorderIcons BorderIcons() const { return borderIcons_; }
    void SetBorderIcons(TBorderIcons v) { borderIcons_ = v; }
    TPosition Position() const { return position_; }
    void SetPosition(TPosition v) { position_ = v; }
    TWindowState WindowState() const { return windowState_; }
    void SetWindowState(TWindowState v) { windowState_ = v; }
    // The window's frame belongs to the window system, so the client size is the form's size.
    int ClientWidth() const { return Width(); }
    int ClientHeight() const { return Height(); }
    void SetClientWidth(int v) { SetWidth(v); }
    void SetClientHeight(int v) { SetHeight(v); }
    bool KeyPreview() const { return keyPreview_; }
    void SetKeyPreview(bool v) { keyPreview_ = v; }

    TCanvas& Canvas() { return canvas_; }

    // Nothing until the form reports its work's progress; the percentage is held within 0 to 100.
    const std::optional<TTaskProgress>& TaskProgress() const { return taskProgress_; }
    void SetTaskProgress(int percent, const std::string& detail);

    // Event handlers, called only when assigned. OnCreate runs from DoCreate.
    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TNotifyEvent OnPaint;
    TNotifyEvent OnResize;
    TCloseQueryEvent OnCloseQuery;
    TNotifyEvent OnClose;

    // Runs OnCreate; the form's constructor calls it once the form resource has been read.
    void DoCreate();
    // Paints every pending area now (the window's update).
    void Update();
    // Asks for the whole form to be painted again.
    void Invalidate();
    // Asks OnCloseQuery; true when the form may close.
    bool CloseQuery();

    // Backends' entry points.
    // Paints the form into a surface: the background in the form's colour, then OnPaint.
    void PaintTo(TCanvasSurface& surface);
    // The window now has this size (resizes the form, realigns, runs OnResize).
    void WindowResized(int width, int height);
    // Keys: Enter presses the default button, Escape the cancel button (when they are showing and
    // enabled); a close request from the window system or the keyboard is Close.
    void KeyEnter();
    void KeyEscape();
    void CloseRequest() { Close(); }
    TButton* DefaultButton() const;
    TButton* CancelButton() const;
    TFormPeer* Peer() const { return peer_.get(); }
    // Tells the peer that a control changed (called by the controls).
    void ControlChanged(TControl& control);

    void SetBounds(int left, int top, int width, int height) override;
    void SetVisible(bool v) override;
    void SetText(const std::string& v) override;
    // Form streaming writes the controls nested in their parents, then the other components.
    void GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) const override;

private:
    void Realise();
    void PlaceOnScreen();
    void Resized();
    void CloseModal();

    std::unique_ptr<TFormPeer> peer_;
    TCanvas canvas_;
    TModalResult modalResult_ = mrNone;
    TFormBorderStyle borderStyle_ = bsSizeable;
    TBorderIcons borderIcons_ = biSystemMenu | biMinimize | biMaximize;
    TPosition position_ = poDefaultPosOnly;
    TWindowState windowState_ = wsNormal;
    std::optional<TTaskProgress> taskProgress_;
    bool keyPreview_ = false;
    bool modal_ = false;
    bool shown_ = false;
    bool resizedSinceShow_ = false;
};

class TScreen {
public:
    int Width() const;
    int Height() const;
    // The form that takes input: the innermost modal form, else the main form.
    TForm* ActiveForm() const;
};

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;
    std::string ClassName() const override { return "TApplication"; }

    // Makes sure a backend runs (choosing one when none was installed).
    void Initialize();
    // Creates a form owned by the application; the first one becomes the main form.
    template <class T, class... Args>
    T* CreateForm(Args&&... args) {
        T* form = new T(this, std::forward<Args>(args)...);
        if (!mainForm_) mainForm_ = form;
        return form;
    }
    TForm* MainForm() const { return mainForm_; }
    // Shows the main form and runs the message loop until the application terminates.
    void Run();
    void Terminate() { terminated_ = true; }
    bool Terminated() const { return terminated_; }
    // Serves pending input and due timers without waiting.
    void ProcessMessages();
    // Waits for input or the next timer, and serves it.
    void HandleMessage();
    // Shows an error that escaped an event handler as an error message box.
    void HandleException(const std::exception& error);
    std::function<void(const std::exception& error)> OnException;
    // Runs an event handler as the message loop does: errors are shown, not passed on.
    void Dispatch(const std::function<void()>& handler);

    std::string Title;

    // The forms shown modally, innermost last.
    const std::vector<TForm*>& ModalForms() const { return modalForms_; }
    // Frees every form and clears the state, so a test can run the application again.
    void Reset();

    // Used by the forms.
    void PushModal(TForm* form) { modalForms_.push_back(form); }
    void PopModal(TForm* form);
    void FormDestroyed(TForm* form);

private:
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
    std::vector<TForm*> modalForms_;
};

extern TApplication* Application;
extern TScreen* Screen;

// The modal message dialog (see TUIBackend::MessageDlg); returns the chosen button's modal result.
int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext = 0);
// The folder browser with a title; returns the chosen folder, or nothing when the user cancelled or
// the path is longer than MAX_PATH (260) characters.
std::optional<std::string> BrowseForFolder(const std::string& title);
constexpr size_t MAX_PATH = 260;

}  // namespace pck
