/*
 * Runs forms on top of the installed backend. TForm creates its window peer on the first show,
 * then places and aligns itself. It turns paint, resize, key and close requests from the peer into
 * its event handlers. Handlers run through TApplication::Dispatch, which shows an escaping error
 * in a message box. ShowModal pushes the form on the application's modal stack and calls
 * HandleMessage until a modal result survives the close query, and TScreen::ActiveForm reads that
 * stack.
 */
#include "platform/ui/Forms.h"

#include <algorithm>

#include "platform/os/Exceptions.h"
#include "platform/ui/Timers.h"
#include "platform/ui/UiClasses.h"

namespace pck {

namespace {

// Every control of a form, depth first in child order.
template <class F>
void ForEachControl(const TWinControl& parent, F&& f) {
    // Calls f on each control before recursing into it when it is windowed, so a parent is always
    // visited before its children.
    for (TControl* c : parent.ControlList()) {
        f(*c);
        if (auto* w = dynamic_cast<TWinControl*>(c)) ForEachControl(*w, f);
    }
}

// Returns the first button in that depth-first order whose role getter (Default or Cancel) is true
// and that is showing and enabled, or null when none qualifies.
TButton* FindRoleButton(const TForm& form, bool (TButton::*role)() const) {
    TButton* found = nullptr;
    ForEachControl(form, [&](TControl& c) {
        auto* b = dynamic_cast<TButton*>(&c);
        if (!found && b && (b->*role)() && b->Showing() && b->Enabled()) found = b;
    });
    return found;
}

}  // namespace

// ---- TForm ----

TForm::TForm(TComponent* owner) : TWinControl(owner) {
    RegisterUiClasses();
    TWinControl::SetVisible(false);
    SetColor(clBtnFace);
    SetFont(TFont{});
}

TForm::~TForm() {
    // Hides the window before releasing the peer if it is on screen, then clears this form from
    // the application's main-form slot and modal stack.
    if (peer_) {
        if (shown_) peer_->Hide();
        peer_.reset();
    }
    Application->FormDestroyed(this);
}

// Goes through Dispatch, so an error in OnCreate is shown instead of being thrown to the caller.
void TForm::DoCreate() { Application->Dispatch([this] { CallEvent(OnCreate, this); }); }

void TForm::Realise() {
    // The peer is made once and kept across hides; each show still lets every control recompute
    // its size.
    if (!peer_) peer_ = Backend().CreatePeer(*this);
    ForEachControl(*this, [](TControl& c) { c.AdjustSize(); });
}

void TForm::PlaceOnScreen() {
    int sw = Screen->Width(), sh = Screen->Height();
    // A maximised form fills the screen whatever its position. Every centring position centres on
    // the screen: a 400×300 form on 1024×768 goes to (312, 234). Other positions keep the bounds.
    if (windowState_ == wsMaximized) {
        SetBounds(0, 0, sw, sh);
        return;
    }
    switch (position_) {
        case poScreenCenter:
        case poDesktopCenter:
        case poMainFormCenter:
        case poOwnerFormCenter:
            SetBounds((sw - Width()) / 2, (sh - Height()) / 2, Width(), Height());
            break;
        default: break;
    }
}

void TForm::Show() { SetVisible(true); }

void TForm::Hide() { SetVisible(false); }

void TForm::SetVisible(bool v) {
    // Repeating the current state only updates the base flag; no events fire and the peer is
    // untouched.
    if (v == shown_) {
        TWinControl::SetVisible(v);
        return;
    }
    if (v) {
        // shown_ stays false until after OnShow, so SetBounds during placement raises no OnResize;
        // Resized raises it once here instead.
        Realise();
        PlaceOnScreen();
        AlignControls();
        TWinControl::SetVisible(true);
        Resized();
        CallEvent(OnShow, this);
        shown_ = true;
        peer_->Show(modal_);
    } else {
        // OnHide runs while the form still counts as visible; the peer, if any, is hidden last.
        CallEvent(OnHide, this);
        TWinControl::SetVisible(false);
        shown_ = false;
        if (peer_) peer_->Hide();
    }
}

int TForm::ShowModal() {
    if (shown_ || modal_) throw Exception("Cannot make a visible window modal");
    modalResult_ = mrNone;
    modal_ = true;
    Application->PushModal(this);
    // Leave undoes the modal state on every exit, including an exception from Show or a handler.
    // It pops the stack, clears modal_ and hides the form, swallowing errors because it runs in a
    // destructor, possibly during unwinding.
    struct Leave {
        TForm* Form;
        ~Leave() {
            Application->PopModal(Form);
            Form->modal_ = false;
            if (Form->shown_) {
                try {
                    Form->SetVisible(false);
                } catch (...) {
                    // Hiding is best effort on the way out of a failed loop.
                }
            }
        }
    } leave{this};
    Show();
    for (;;) {
        // Termination ends the loop with mrCancel without asking the close query.
        if (Application->Terminated()) {
            modalResult_ = mrCancel;
            break;
        }
        // CloseModal resets the result to mrNone when OnCloseQuery refuses, and the loop then
        // waits again.
        if (modalResult_ != mrNone) {
            CloseModal();
            if (modalResult_ != mrNone) break;
        }
        Application->HandleMessage();
    }
    return modalResult_;
}

void TForm::CloseModal() {
    if (CloseQuery()) CallEvent(OnClose, this);
    else modalResult_ = mrNone;
}

bool TForm::CloseQuery() {
    bool canClose = true;
    CallEvent(OnCloseQuery, this, canClose);
    return canClose;
}

void TForm::Close() {
    // Setting mrCancel lets ShowModal's loop run the close query and leave.
    if (modal_) {
        modalResult_ = mrCancel;
        return;
    }
    if (!CloseQuery()) return;
    CallEvent(OnClose, this);
    Hide();
    // The flag only makes Run's loop stop on its next pass.
    if (Application->MainForm() == this) Application->Terminate();
}

void TForm::SetBorderStyle(TFormBorderStyle v) {
    borderStyle_ = v;
    Changed();
}

void TForm::Update() {
    // Does nothing before the first show or while hidden.
    if (peer_ && shown_) peer_->Update();
}

void TForm::Invalidate() {
    if (peer_ && shown_) peer_->Invalidate();
}

void TForm::PaintTo(TCanvasSurface& surface) {
    // The background goes first, then OnPaint draws over it on canvas_. Detach clears the surface
    // even when an error passes through Dispatch, so canvas calls outside a paint again do
    // nothing.
    surface.FillRect(Rect(0, 0, Width(), Height()), ColorToRGB(EffectiveColor()));
    canvas_.SetSurface(&surface);
    struct Detach {
        TCanvas& C;
        ~Detach() { C.SetSurface(nullptr); }
    } detach{canvas_};
    Application->Dispatch([this] { CallEvent(OnPaint, this); });
}

void TForm::SetBounds(int left, int top, int width, int height) {
    // The size change is measured before the base call; a move alone, or any change while hidden,
    // raises no OnResize.
    bool sized = width != Width() || height != Height();
    TWinControl::SetBounds(left, top, width, height);
    if (sized && shown_) Resized();
}

void TForm::Resized() { CallEvent(OnResize, this); }

void TForm::WindowResized(int width, int height) {
    // Left and top are kept. Dispatch runs the lambda before returning, so the captured parameters
    // are still alive.
    Application->Dispatch([&] { SetBounds(Left(), Top(), width, height); });
}

void TForm::SetText(const std::string& v) { TWinControl::SetText(v); }

void TForm::SetTaskProgress(int percent, const std::string& detail) {
    // The percentage is clamped (150 becomes 100, -5 becomes 0). An unchanged value sends no
    // notice, while the first report always differs from the empty optional.
    TTaskProgress now{std::clamp(percent, 0, 100), detail};
    if (taskProgress_ == now) return;
    taskProgress_ = std::move(now);
    if (peer_) peer_->TaskProgressChanged();
}

void TForm::GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) const {
    TWinControl::GetChildren(proc, root);
    // Only when streaming this form: after the control tree, it adds the owned components that
    // have no parent component.
    if (root != this) return;
    for (int i = 0; i < ComponentCount(); ++i)
        if (!Components(i)->GetParentComponent()) proc(Components(i));
}

TButton* TForm::DefaultButton() const { return FindRoleButton(*this, &TButton::Default); }
TButton* TForm::CancelButton() const { return FindRoleButton(*this, &TButton::Cancel); }

void TForm::KeyEnter() {
    // The click goes through Dispatch, so an error in its handler becomes a message box.
    if (TButton* b = DefaultButton()) Application->Dispatch([b] { b->Click(); });
}

void TForm::KeyEscape() {
    if (TButton* b = CancelButton()) Application->Dispatch([b] { b->Click(); });
}

void TForm::ControlChanged(TControl& control) {
    if (peer_) peer_->Changed(control);
}

// ---- TScreen ----

int TScreen::Width() const { return Backend().ScreenWidth(); }
int TScreen::Height() const { return Backend().ScreenHeight(); }

TForm* TScreen::ActiveForm() const {
    const auto& modal = Application->ModalForms();
    // Without a modal form this is the main form, which may be null.
    if (!modal.empty()) return modal.back();
    return Application->MainForm();
}

// ---- TApplication ----

TApplication::TApplication() : TComponent(nullptr) { SetName("Application"); }

TApplication::~TApplication() = default;

void TApplication::Initialize() {
    RegisterUiClasses();
    // A backend already installed, for example by a test, is kept.
    if (!HasBackend()) SetBackend(ChooseBackend());
}

void TApplication::Run() {
    Initialize();
    // Showing through Dispatch means an error in OnShow is reported and the loop still starts.
    if (mainForm_) Dispatch([this] { mainForm_->Show(); });
    while (!terminated_) HandleMessage();
}

void TApplication::HandleMessage() {
    // Blocks until input arrives or the next timer is due, then fires the due timers.
    Backend().HandleEvents(ui_detail::NextTimerDeadline(), true);
    ui_detail::FireDueTimers();
}

void TApplication::ProcessMessages() {
    Backend().HandleEvents(std::nullopt, false);
    ui_detail::FireDueTimers();
}

void TApplication::HandleException(const std::exception& error) {
    if (OnException) {
        // Calling a copy lets the handler reassign OnException without destroying the function
        // that is running.
        auto handler = OnException;
        handler(error);
        return;
    }
    MessageDlg(error.what(), mtError, mbOK);
}

void TApplication::Dispatch(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const EScriptStalled&) {
        throw;
    } catch (const std::exception& e) {
        HandleException(e);
    }
}

void TApplication::PopModal(TForm* form) {
    // Searches from the back, so only the innermost entry for this form is removed; nothing
    // happens when it is absent.
    auto it = std::find(modalForms_.rbegin(), modalForms_.rend(), form);
    if (it != modalForms_.rend()) modalForms_.erase(std::next(it).base());
}

void TApplication::FormDestroyed(TForm* form) {
    if (mainForm_ == form) mainForm_ = nullptr;
    modalForms_.erase(std::remove(modalForms_.begin(), modalForms_.end(), form), modalForms_.end());
}

// Deletes owned components from the last one, and each form's destructor reports through
// FormDestroyed; the remaining state is then cleared outright.
void TApplication::Reset() {
    while (ComponentCount() > 0) delete Components(ComponentCount() - 1);
    mainForm_ = nullptr;
    terminated_ = false;
    modalForms_.clear();
}

// The application outlives every static object that a form might still reach at exit.
TApplication* Application = new TApplication;
TScreen* Screen = new TScreen;

int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons, int) {
    // The help context is ignored.
    return Backend().MessageDlg(text, type, buttons);
}

std::optional<std::string> BrowseForFolder(const std::string& title) {
    std::optional<std::string> folder = Backend().BrowseForFolder(title);
    if (folder && folder->size() > MAX_PATH) return std::nullopt;
    return folder;
}

}  // namespace pck
