// The `win32` backend: the forms as native windows and controls. Forms and panels are windows of our
// own classes that paint their background, bevel and windowless controls (labels and images, which
// have no window of their own on the platform either); buttons, edit boxes, drop-down lists and
// progress bars are the system's controls.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/dialogs/MessageBox.h"
#include "platform/dialogs/SaveDialog.h"
#include "platform/os/Exceptions.h"
#include "platform/ui/Backend.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Timers.h"
// After the platform's headers: Win32 macros share names with some of their constants.
#include "platform/os/win32/Win32.h"

#include <commctrl.h>
#include <commdlg.h>
#include <objbase.h>
#include <shlobj.h>

namespace pck {

namespace {

// Form and panel windows share HostProc. PeerOf tells a form window apart by this class name, and
// the wake class names the hidden window that receives the form timers' system timer.
const char* const FormClass = "PckForm";
const char* const PanelClass = "PckPanel";
const char* const WakeClass = "PckWake";
// The id of the single system timer on the wake window.
constexpr UINT_PTR WakeTimer = 1;
// Child window ids start here and grow with the number of windows already made for the form,
// nested panels included, so every child of one form gets its own id.
constexpr int FirstChildId = 100;

// Keeps only the low three bytes of the converted colour, which are the red, green and blue that a
// COLORREF holds.
COLORREF ToColorRef(TColor color) { return static_cast<COLORREF>(ColorToRGB(color) & 0xFFFFFF); }

class Win32Backend;
class FormPeer;

// What a form or panel window stands for (kept in its GWLP_USERDATA).
struct Host {
    // The peer of the form that owns this window. HostProc reaches the form and its painting
    // through it.
    FormPeer* Peer;
    // The form or panel that this window paints. The peer's destructor sets it to null, and Paint
    // then draws nothing into the window.
    TWinControl* Control;
};

// Drawing of the form's canvas into a device context.
class GdiSurface : public TCanvasSurface {
public:
    explicit GdiSurface(HDC dc) : dc_(dc) {}
    // Makes and deletes a brush on each call, so the surface holds no GDI object between calls.
    void FillRect(const TRect& r, TColor rgb) override {
        RECT rect{r.Left, r.Top, r.Right, r.Bottom};
        HBRUSH brush = CreateSolidBrush(ToColorRef(rgb));
        ::FillRect(dc_, &rect, brush);
        DeleteObject(brush);
    }

private:
    HDC dc_;
};

// Fonts by name, height and style, made once per backend. "MS Sans Serif" is the system's dialog
// font ("MS Shell Dlg"), as the platform maps it on newer systems.
class FontCache {
public:
    ~FontCache() {
        for (auto& [key, font] : fonts_) DeleteObject(font);
    }
    // The face goes into the key after mapping. A font named "" and one named "MS Sans Serif",
    // both of height 13 and style 0, share the key ("MS Shell Dlg", 13, 0) and therefore the same
    // handle. When CreateFontA fails, the stock GUI font is cached under the key, so the failing
    // face is not tried again.
    HFONT Get(const TFont& font) {
        std::string face = font.Name == "MS Sans Serif" || font.Name.empty() ? std::string("MS Shell Dlg") : font.Name;
        auto key = std::make_tuple(face, font.Height, font.Style);
        auto it = fonts_.find(key);
        if (it != fonts_.end()) return it->second;
        HFONT made = CreateFontA(font.Height, 0, 0, 0, (font.Style & fsBold) ? FW_BOLD : FW_NORMAL,
                                 (font.Style & fsItalic) ? TRUE : FALSE, (font.Style & fsUnderline) ? TRUE : FALSE,
                                 (font.Style & fsStrikeOut) ? TRUE : FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                 CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face.c_str());
        if (made == nullptr) made = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
        fonts_[key] = made;
        return made;
    }

private:
    // The cache owns the handles and deletes them in its destructor, so a handle given to a
    // control stays valid as long as the backend lives.
    std::map<std::tuple<std::string, int, TFontStyles>, HFONT> fonts_;
};

// A text as the system's controls show it: carriage returns as line breaks.
std::string ControlText(const std::string& text) {
    std::string lines = DisplayLines(text);
    std::string out;
    // Each LF becomes CR LF, so "a\nb" becomes "a\r\nb". That is the pair that the system's edit
    // controls need for a line break.
    for (char c : lines) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// The window of the form that takes input now (owner of dialogs and message boxes), or null.
HWND ActiveWindow();

class FormPeer : public TFormPeer {
public:
    // No window is made here: Build runs at the first Show.
    FormPeer(Win32Backend& backend, TForm& form) : backend_(backend), form_(form) {}
    ~FormPeer() override;

    void Show(bool modal) override;
    void Hide() override;
    void Changed(TControl& control) override;
    // RDW_ALLCHILDREN reaches the panels and the system's controls inside the form as well.
    void Invalidate() override {
        if (window_) RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
    }
    void Update() override {
        if (window_) RedrawWindow(window_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    }

    HWND Window() const { return window_; }
    TForm& Form() { return form_; }
    // True while ApplyForm or Apply push the model's values into the windows. HostProc then
    // ignores EN_CHANGE, CBN_SELCHANGE and the form's WM_SIZE, so the model's own changes do not
    // come back as user edits or resizes.
    bool Applying() const { return applying_; }
    void Paint(HWND hwnd, Host& host);

private:
    // Window enumeration callbacks: the system calls them with its own convention (__stdcall on i686).
    static BOOL CALLBACK ForgetChild(HWND child, LPARAM);
    static BOOL CALLBACK DisableOther(HWND w, LPARAM self);
    void Build();
    void BuildChildren(TWinControl& parent, HWND parentWindow);
    void ApplyForm();
    void Apply(TControl& control);
    void FocusFirst();
    DWORD Style() const;
    DWORD ExStyle() const;
    HWND Owner() const;
    void DrawWindowless(HDC dc, TWinControl& parent);

    Win32Backend& backend_;
    TForm& form_;
    HWND window_ = nullptr;
    // The Host records whose addresses sit in the GWLP_USERDATA of the form and panel windows.
    // unique_ptr keeps each address fixed while the vector grows.
    std::vector<std::unique_ptr<Host>> hosts_;
    // Holds one entry per windowed control. A control missing from the map is windowless, and
    // Apply repaints its parent instead.
    std::map<TControl*, HWND> windows_;
    // The other windows this modal form disabled, enabled again when it hides.
    std::vector<HWND> disabled_;
    bool applying_ = false;
};

class Win32MessageBox : public TMessageBoxHandler {
public:
    int Show(const std::string& text, const std::string& caption, unsigned flags) override;
};

class Win32SaveDialog : public TSaveDialogHandler {
public:
    bool Execute(TSaveDialog& dialog) override;
};

class Win32Backend : public TUIBackend {
public:
    Win32Backend();
    ~Win32Backend() override;

    std::string Name() const override { return "win32"; }
    // Swaps in the system's message box and save dialog and keeps the previous handlers.
    // Deactivate puts them back and drops the references.
    void Activate() override {
        previousMessageBox_ = SetMessageBoxHandler(std::make_shared<Win32MessageBox>());
        previousSaveDialog_ = SetSaveDialogHandler(std::make_shared<Win32SaveDialog>());
    }
    void Deactivate() override {
        SetMessageBoxHandler(previousMessageBox_);
        previousMessageBox_.reset();
        SetSaveDialogHandler(previousSaveDialog_);
        previousSaveDialog_.reset();
    }

    // The peer keeps a reference to this backend, which must therefore outlive every peer it made.
    std::unique_ptr<TFormPeer> CreatePeer(TForm& form) override { return std::make_unique<FormPeer>(*this, form); }
    void HandleEvents(std::optional<TimePoint> until, bool wait) override;
    int ScreenWidth() const override { return GetSystemMetrics(SM_CXSCREEN); }
    int ScreenHeight() const override { return GetSystemMetrics(SM_CYSCREEN); }
    TRect MeasureText(const TFont& font, const std::string& text) const override;
    int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) override;
    std::optional<std::string> BrowseForFolder(const std::string& title) override;

    HFONT Font(const TFont& font) { return fonts_.Get(font); }
    // Keeps a system timer armed for the next deadline of the form timers, so that they also tick in
    // the loops of the system's own modal windows (message boxes, folder browser, save dialog).
    void ArmWakeTimer();

private:
    bool PreTranslate(const MSG& msg);
    static LRESULT CALLBACK WakeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    // Mutable so that the const MeasureText can add fonts to the cache.
    mutable FontCache fonts_;
    // A message-only window that receives WakeTimer. It also exists while a system modal loop
    // runs, because that loop dispatches its messages too.
    HWND wake_ = nullptr;
    // CoUninitialize runs only when CoInitializeEx succeeded, so the two calls stay balanced.
    bool comInitialised_ = false;
    std::shared_ptr<TMessageBoxHandler> previousMessageBox_;
    std::shared_ptr<TSaveDialogHandler> previousSaveDialog_;
};

// Null when no backend exists or when the running backend is not this one (the dynamic_cast
// fails).
Win32Backend* RunningBackend() {
    if (!HasBackend()) return nullptr;
    return dynamic_cast<Win32Backend*>(&Backend());
}

// The class check comes first, so the user data of panels and of other programs' windows is never
// read as a form's Host. A class name longer than the buffer is cut short and does not match.
FormPeer* PeerOf(HWND hwnd) {
    if (hwnd == nullptr) return nullptr;
    char name[16] = {};
    if (GetClassNameA(hwnd, name, sizeof name) == 0 || lstrcmpA(name, FormClass) != 0) return nullptr;
    auto* host = reinterpret_cast<Host*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    return host ? host->Peer : nullptr;
}

// A form whose window is missing or hidden is no owner, and the box or dialog then has none.
HWND ActiveWindow() {
    if (!Screen) return nullptr;
    TForm* form = Screen->ActiveForm();
    auto* peer = form ? dynamic_cast<FormPeer*>(form->Peer()) : nullptr;
    return peer && peer->Window() && IsWindowVisible(peer->Window()) ? peer->Window() : nullptr;
}

// Message boxes are centred on the screen, not on their owner: a hook moves the box as it is
// activated.
LRESULT CALLBACK CentreBoxHook(int code, WPARAM wParam, LPARAM lParam) {
    // HCBT_ACTIVATE arrives before the box is first shown. "#32770" is the system's dialog class,
    // which message boxes use. On a 1920-pixel-wide screen, a box 400 wide goes to x = 760.
    if (code == HCBT_ACTIVATE) {
        auto box = reinterpret_cast<HWND>(wParam);
        char name[16] = {};
        if (GetClassNameA(box, name, sizeof name) != 0 && lstrcmpA(name, "#32770") == 0) {
            RECT r;
            GetWindowRect(box, &r);
            int w = r.right - r.left, h = r.bottom - r.top;
            SetWindowPos(box, nullptr, (GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - h) / 2, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    // Every hook code, the moved box included, goes on down the hook chain.
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

int ShowBox(const std::string& text, const std::string& caption, UINT flags) {
    // The system's modal loop does not run HandleEvents, so the wake timer is armed first and
    // WakeProc keeps the form timers ticking while the box is up.
    if (Win32Backend* backend = RunningBackend()) backend->ArmWakeTimer();
    // A thread-local hook, removed as soon as the box closes, so only this box is moved.
    HHOOK hook = SetWindowsHookExA(WH_CBT, CentreBoxHook, nullptr, GetCurrentThreadId());
    // The text gets CR LF line breaks, and MB_SETFOREGROUND brings the box to the front even when
    // the owner is null.
    int result = MessageBoxA(ActiveWindow(), ControlText(text).c_str(), caption.c_str(), flags | MB_SETFOREGROUND);
    if (hook) UnhookWindowsHookEx(hook);
    return result;
}

int Win32MessageBox::Show(const std::string& text, const std::string& caption, unsigned flags) {
    // The platform's MB_ and ID values are the system's own.
    return ShowBox(text, caption, flags);
}

// "Text files|*.txt|All|*.*" as the system wants it: pairs separated and ended by NULs.
std::string SystemFilter(const std::string& filter) {
    // An empty filter stays empty, and the caller then passes null, so the dialog shows no filter
    // list.
    if (filter.empty()) return std::string();
    std::string out = filter;
    for (char& c : out)
        if (c == '|') c = '\0';
    // "Text files|*.txt|All|*.*" becomes "Text files\0*.txt\0All\0*.*\0\0". The two appended NULs
    // end the last string and then the whole list.
    out.append(2, '\0');
    return out;
}

bool Win32SaveDialog::Execute(TSaveDialog& dialog) {
    char name[MAX_PATH + 1] = {};
    // The buffer starts zeroed and copy writes no terminator, so at most MAX_PATH characters go in
    // and the name always ends with a NUL. A longer name is cut short.
    dialog.FileName.copy(name, std::min<size_t>(dialog.FileName.size(), MAX_PATH));
    std::string filter = SystemFilter(dialog.Filter);
    std::string defaultExt = dialog.DefaultExt;
    // ".txt" becomes "txt", because lpstrDefExt takes the extension without its dot.
    if (!defaultExt.empty() && defaultExt.front() == '.') defaultExt.erase(0, 1);
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = ActiveWindow();
    ofn.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
    // Index 1 selects the first description and pattern pair.
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = name;
    // The size in characters of the buffer, MAX_PATH + 1, which the dialog may fill with the
    // chosen path.
    ofn.nMaxFile = sizeof name;
    ofn.lpstrTitle = dialog.Title.empty() ? nullptr : dialog.Title.c_str();
    ofn.lpstrDefExt = defaultExt.empty() ? nullptr : defaultExt.c_str();
    // OFN_NOCHANGEDIR keeps the process's current directory as it was, whatever folder the user
    // browses to.
    ofn.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR;
    if (dialog.Options & ofOverwritePrompt) ofn.Flags |= OFN_OVERWRITEPROMPT;
    if (dialog.Options & ofPathMustExist) ofn.Flags |= OFN_PATHMUSTEXIST;
    if (dialog.Options & ofHideReadOnly) ofn.Flags |= OFN_HIDEREADONLY;
    if (dialog.Options & ofFileMustExist) ofn.Flags |= OFN_FILEMUSTEXIST;
    if (dialog.Options & ofNoReadOnlyReturn) ofn.Flags |= OFN_NOREADONLYRETURN;
    if (Win32Backend* backend = RunningBackend()) backend->ArmWakeTimer();
    // False on cancel or on error, and FileName keeps its old value in both cases.
    if (!GetSaveFileNameA(&ofn)) return false;
    dialog.FileName = name;
    return true;
}

// ---- windows of our classes ----

LRESULT CALLBACK HostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The user data is still null for the messages sent while CreateWindowExA runs, and null again
    // after the peer's destructor. Those messages get the default handling.
    auto* host = reinterpret_cast<Host*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (host == nullptr) return DefWindowProcA(hwnd, message, wParam, lParam);
    FormPeer& peer = *host->Peer;
    switch (message) {
        // Paint fills the whole client area from an off-screen bitmap, so erasing first would only
        // add flicker.
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: peer.Paint(hwnd, *host); return 0;
        case WM_COMMAND: {
            auto child = reinterpret_cast<HWND>(lParam);
            // For the system's controls, BuildChildren stored the TControl pointer itself. The
            // peer's destructor zeroes it, and a notification after that is left to the default
            // handling.
            auto* control = child ? reinterpret_cast<TControl*>(GetWindowLongPtrA(child, GWLP_USERDATA)) : nullptr;
            if (control == nullptr) break;
            const WORD code = HIWORD(wParam);
            if (auto* button = dynamic_cast<TButton*>(control); button && code == BN_CLICKED) {
                // The handlers run later from the application's queue, not inside the window
                // procedure.
                Application->Dispatch([button] { button->Click(); });
            } else if (auto* edit = dynamic_cast<TEdit*>(control); edit && code == EN_CHANGE && !peer.Applying()) {
                // Length plus one leaves room for the NUL. The string is then cut to the count
                // actually copied.
                std::string text(static_cast<size_t>(GetWindowTextLengthA(child)) + 1, '\0');
                text.resize(static_cast<size_t>(GetWindowTextA(child, text.data(), static_cast<int>(text.size()))));
                Application->Dispatch([edit, text] { edit->UserSetText(text); });
            } else if (auto* combo = dynamic_cast<TComboBox*>(control); combo && code == CBN_SELCHANGE && !peer.Applying()) {
                auto index = static_cast<int>(SendMessageA(child, CB_GETCURSEL, 0, 0));
                Application->Dispatch([combo, index] { combo->UserSelect(index); });
            }
            return 0;
        }
        case WM_SIZE:
            // Only the form's own window reports sizes. Panels follow the model and never report
            // one.
            if (host->Control == &peer.Form() && !peer.Applying()) {
                int w = LOWORD(lParam), h = HIWORD(lParam);
                TForm& form = peer.Form();
                Application->Dispatch([&form, w, h] { form.WindowResized(w, h); });
            }
            return 0;
        case WM_CLOSE:
            // The form's close is not passed on, because DefWindowProc would destroy the window.
            // CloseRequest decides what happens, and a panel's WM_CLOSE gets the default handling.
            if (host->Control == &peer.Form()) {
                TForm& form = peer.Form();
                Application->Dispatch([&form] { form.CloseRequest(); });
                return 0;
            }
            break;
        default: break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// ---- FormPeer ----

BOOL CALLBACK FormPeer::ForgetChild(HWND child, LPARAM) {
    // Zeroes each child's user data, so HostProc and the WM_COMMAND handling see no control or
    // host in it.
    SetWindowLongPtrA(child, GWLP_USERDATA, 0);
    return TRUE;
}

// Skips this form's window and every window already hidden or disabled. disabled_ then holds only
// the windows this form switched off, and only those are enabled again later.
BOOL CALLBACK FormPeer::DisableOther(HWND w, LPARAM self) {
    auto* peer = reinterpret_cast<FormPeer*>(self);
    if (w != peer->window_ && IsWindowVisible(w) && IsWindowEnabled(w)) {
        EnableWindow(w, FALSE);
        peer->disabled_.push_back(w);
    }
    return TRUE;
}

// The windows disabled for a modal form get their input back even when the form goes without being
// hidden.
FormPeer::~FormPeer() {
    for (HWND w : disabled_)
        if (IsWindow(w)) EnableWindow(w, TRUE);
    if (window_) {
        // Our controls go before the window: no message may reach them while it is destroyed.
        for (auto& [control, hwnd] : windows_) SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        // Hosts that still get a late WM_PAINT then draw only the background.
        for (auto& host : hosts_) host->Control = nullptr;
        HWND window = window_;
        // With window_ null, Invalidate, Update and Changed do nothing while the window is
        // destroyed.
        window_ = nullptr;
        // EnumChildWindows also reaches grandchildren, such as the controls inside panels.
        EnumChildWindows(window, ForgetChild, 0);
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
    }
}

DWORD FormPeer::Style() const {
    // Forms are top-level pop-ups. WS_CLIPCHILDREN keeps the form's painting off its child
    // windows.
    DWORD style = WS_POPUP | WS_CLIPCHILDREN;
    switch (form_.BorderStyle()) {
        case bsNone: break;
        case bsDialog: style |= WS_CAPTION | DS_MODALFRAME; break;
        case bsSingle:
        case bsToolWindow: style |= WS_CAPTION | WS_BORDER; break;
        // Any other border style (for example bsSizeable or bsSizeToolWin) gets a resizable frame.
        default: style |= WS_CAPTION | WS_THICKFRAME; break;
    }
    // The system menu needs a border, and the minimise and maximise boxes need the system menu.
    if (form_.BorderStyle() != bsNone && (form_.BorderIcons() & biSystemMenu)) {
        style |= WS_SYSMENU;
        if (form_.BorderIcons() & biMinimize) style |= WS_MINIMIZEBOX;
        if (form_.BorderIcons() & biMaximize) style |= WS_MAXIMIZEBOX;
    }
    return style;
}

DWORD FormPeer::ExStyle() const {
    // WS_EX_CONTROLPARENT lets GetNextDlgTabItem step into the children of panels, which carry the
    // same flag.
    DWORD ex = WS_EX_CONTROLPARENT;
    if (form_.BorderStyle() == bsDialog) ex |= WS_EX_DLGMODALFRAME;
    if (form_.BorderStyle() == bsToolWindow || form_.BorderStyle() == bsSizeToolWin) ex |= WS_EX_TOOLWINDOW;
    return ex;
}

// With modal forms [A, B, this], the owner is B. A form missing from the list is owned by the last
// modal form. With no modal forms, any form but the main form belongs to the main form, and the
// main form has no owner.
HWND FormPeer::Owner() const {
    // A modal form belongs to the form that took input before it (the main form at the bottom).
    const auto& modal = Application->ModalForms();
    TForm* owner = nullptr;
    for (TForm* f : modal) {
        if (f == &form_) break;
        owner = f;
    }
    if (!owner && Application->MainForm() != &form_) owner = Application->MainForm();
    auto* peer = owner ? dynamic_cast<FormPeer*>(owner->Peer()) : nullptr;
    return peer ? peer->Window() : nullptr;
}

void FormPeer::Build() {
    // The Host exists before the window, and its address goes into the user data right after
    // creation. Messages sent during creation find null there.
    hosts_.push_back(std::make_unique<Host>(Host{this, &form_}));
    // A 1×1 window at the origin. ApplyForm gives it the form's real bounds in Show.
    window_ = CreateWindowExA(ExStyle(), FormClass, "", Style(), 0, 0, 1, 1, Owner(), nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!window_) throw Exception("Cannot create the window of " + form_.Name() + ": " + win32::ErrorText(GetLastError()));
    SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(hosts_.back().get()));
    BuildChildren(form_, window_);
}

void FormPeer::BuildChildren(TWinControl& parent, HWND parentWindow) {
    // Creation order is the tab order (the system walks the children in that order).
    for (TControl* c : parent.TabOrderList()) {
        // Windowless controls get no window here. DrawWindowless paints them into their parent.
        if (dynamic_cast<TWinControl*>(c) == nullptr) continue;
        const char* cls = PanelClass;
        DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
        DWORD ex = 0;
        if (dynamic_cast<TButton*>(c)) {
            cls = "BUTTON";
            // BS_DEFPUSHBUTTON gives the default button its heavier frame.
            style |= WS_TABSTOP | (static_cast<TButton*>(c)->Default() ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        } else if (auto* edit = dynamic_cast<TEdit*>(c)) {
            cls = "EDIT";
            style |= WS_TABSTOP | ES_AUTOHSCROLL | (edit->ReadOnly() ? ES_READONLY : 0);
            ex |= WS_EX_CLIENTEDGE;
        } else if (auto* combo = dynamic_cast<TComboBox*>(c)) {
            cls = "COMBOBOX";
            // csDropDownList lets the user only pick an item. Any other style also gets an edit
            // field.
            style |= WS_TABSTOP | WS_VSCROLL | (combo->Style() == csDropDownList ? CBS_DROPDOWNLIST : CBS_DROPDOWN);
        } else if (dynamic_cast<TProgressBar*>(c)) {
            // Creating this class needs the common controls set up by the backend's constructor.
            cls = PROGRESS_CLASSA;
        } else {
            // Every other windowed control, a panel for example, is a window of PanelClass that
            // clips its own children.
            style |= WS_CLIPCHILDREN;
            ex |= WS_EX_CONTROLPARENT;
        }
        // For the third window made for a form, the id is 102.
        auto id = static_cast<INT_PTR>(FirstChildId + windows_.size());
        // Zero sizes become 1, so every window is created with some area.
        HWND hwnd = CreateWindowExA(ex, cls, "", style, c->Left(), c->Top(), std::max(1, c->Width()), std::max(1, c->Height()),
                                    parentWindow, reinterpret_cast<HMENU>(id), GetModuleHandleA(nullptr), nullptr);
        if (!hwnd) throw Exception("Cannot create the window of " + c->Name() + ": " + win32::ErrorText(GetLastError()));
        windows_[c] = hwnd;
        // A pointer comparison: only the PanelClass branch leaves cls pointing at that constant.
        if (cls == PanelClass) {
            hosts_.push_back(std::make_unique<Host>(Host{this, static_cast<TWinControl*>(c)}));
            SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(hosts_.back().get()));
            BuildChildren(*static_cast<TWinControl*>(c), hwnd);
        } else {
            // The system's controls keep the control itself in their user data, while panels keep
            // a Host. HostProc reads them that way.
            SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(c));
        }
        // Sets font, text, state and visibility at once. The window is created without WS_VISIBLE,
        // and Apply shows or hides it.
        Apply(*c);
    }
}

void FormPeer::Show(bool modal) {
    // The window is built once, on the first Show, and reused by every later Show.
    if (!window_) Build();
    ApplyForm();
    // Brings every windowed control up to date before the window appears.
    for (auto& [c, hwnd] : windows_) Apply(*c);
    if (modal) {
        // The other windows of the program take no input while the modal form is up.
        EnumThreadWindows(GetCurrentThreadId(), DisableOther, reinterpret_cast<LPARAM>(this));
    }
    ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);
    UpdateWindow(window_);
    FocusFirst();
}

void FormPeer::Hide() {
    // Other windows get input again before this one hides, so the system can hand activation to
    // one of them.
    for (HWND w : disabled_)
        if (IsWindow(w)) EnableWindow(w, TRUE);
    disabled_.clear();
    if (window_) ShowWindow(window_, SW_HIDE);
}

void FormPeer::Changed(TControl& control) {
    if (!window_) return;
    if (&control == &form_) {
        ApplyForm();
        for (auto& [c, hwnd] : windows_) Apply(*c);
        Invalidate();
        return;
    }
    Apply(control);
}

void FormPeer::ApplyForm() {
    applying_ = true;
    // The form's width and height are its client area. AdjustWindowRectEx grows the rectangle to
    // the outer size that the style's caption and frame need.
    RECT r{form_.Left(), form_.Top(), form_.Left() + std::max(1, form_.Width()), form_.Top() + std::max(1, form_.Height())};
    AdjustWindowRectEx(&r, Style(), FALSE, ExStyle());
    SetWindowPos(window_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
    // Tests find windows by title, so a form without a caption goes by its name.
    std::string title = form_.Caption().empty() ? form_.Name() : form_.Caption();
    SetWindowTextA(window_, title.c_str());
    applying_ = false;
}

// A windowless control's parent is the form or a panel in windows_. Any other parent gets no
// repaint.
void FormPeer::Apply(TControl& c) {
    auto it = windows_.find(&c);
    if (it == windows_.end()) {
        // A windowless control is painted by the window of its parent.
        TWinControl* parent = c.Parent();
        HWND host = parent == &form_ ? window_ : nullptr;
        if (auto p = windows_.find(parent); p != windows_.end()) host = p->second;
        if (host) InvalidateRect(host, nullptr, FALSE);
        return;
    }
    HWND w = it->second;
    applying_ = true;
    int height = std::max(1, c.Height());
    // A drop-down list's window includes its list.
    if (auto* combo = dynamic_cast<TComboBox*>(&c)) height += combo->ItemHeight() * std::max(1, combo->DropDownCount()) + 2;
    SetWindowPos(w, nullptr, c.Left(), c.Top(), std::max(1, c.Width()), height, SWP_NOZORDER | SWP_NOACTIVATE);
    // The font handle belongs to the backend's cache. FALSE defers the redraw to the later
    // invalidation or show.
    SendMessageA(w, WM_SETFONT, reinterpret_cast<WPARAM>(backend_.Font(c.EffectiveFont())), FALSE);
    if (auto* button = dynamic_cast<TButton*>(&c)) {
        SetWindowTextA(w, ControlText(button->Caption()).c_str());
    } else if (auto* edit = dynamic_cast<TEdit*>(&c)) {
        // The text is set only when it differs, so reapplying the model while the user types does
        // not reset the caret and selection.
        std::string current(static_cast<size_t>(GetWindowTextLengthA(w)) + 1, '\0');
        current.resize(static_cast<size_t>(GetWindowTextA(w, current.data(), static_cast<int>(current.size()))));
        if (current != edit->Text()) SetWindowTextA(w, edit->Text().c_str());
        SendMessageA(w, EM_SETREADONLY, edit->ReadOnly() ? TRUE : FALSE, 0);
        // 0 means no limit of the form's own, so the edit control keeps the system's default
        // maximum.
        SendMessageA(w, EM_SETLIMITTEXT, edit->MaxLength() > 0 ? static_cast<WPARAM>(edit->MaxLength()) : 0, 0);
    } else if (auto* combo = dynamic_cast<TComboBox*>(&c)) {
        // The list is rebuilt on every Apply. An ItemIndex of -1 leaves no item selected.
        SendMessageA(w, CB_RESETCONTENT, 0, 0);
        for (const std::string& item : combo->Items()) SendMessageA(w, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.c_str()));
        SendMessageA(w, CB_SETCURSEL, static_cast<WPARAM>(combo->ItemIndex()), 0);
    } else if (auto* bar = dynamic_cast<TProgressBar*>(&c)) {
        SendMessageA(w, PBM_SETRANGE32, static_cast<WPARAM>(bar->Min()), static_cast<LPARAM>(bar->Max()));
        SendMessageA(w, PBM_SETPOS, static_cast<WPARAM>(bar->Position()), 0);
    } else {
        // A panel repaints its background, bevel and windowless children.
        InvalidateRect(w, nullptr, FALSE);
    }
    EnableWindow(w, c.Enabled() ? TRUE : FALSE);
    // SW_SHOWNA shows the control without activating it.
    ShowWindow(w, c.Visible() ? SW_SHOWNA : SW_HIDE);
    applying_ = false;
}

// Walks the tab order into visible, enabled panels and focuses the first visible, enabled tab
// stop. With a form [panel{edit1}, button], edit1 gets the focus, and the form itself gets it when
// no such control exists.
void FormPeer::FocusFirst() {
    std::vector<TControl*> order;
    auto collect = [&](auto&& self, const TWinControl& parent) -> void {
        for (TControl* c : parent.TabOrderList()) {
            if (!c->Visible() || !c->Enabled()) continue;
            if (auto* p = dynamic_cast<TPanel*>(c)) self(self, *p);
            else if (c->TabStop()) order.push_back(c);
        }
    };
    collect(collect, form_);
    HWND focus = window_;
    if (!order.empty())
        if (auto it = windows_.find(order.front()); it != windows_.end()) focus = it->second;
    SetFocus(focus);
}

void FormPeer::Paint(HWND hwnd, Host& host) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT client;
    GetClientRect(hwnd, &client);
    // The client rectangle starts at 0, so right and bottom are the width and height. The minimum
    // of 1 keeps the bitmap valid.
    int w = std::max(1L, client.right), h = std::max(1L, client.bottom);
    // Painted off screen and copied at once: the gradient's overlapping bands would flicker.
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, w, h);
    HGDIOBJ old = SelectObject(mem, bitmap);
    if (host.Control == &form_) {
        GdiSurface surface(mem);
        form_.PaintTo(surface);
    } else if (auto* panel = dynamic_cast<TPanel*>(host.Control)) {
        GdiSurface(mem).FillRect({0, 0, w, h}, ColorToRGB(panel->EffectiveColor()));
        RECT edge{0, 0, w, h};
        // With BevelWidth 1, BorderWidth 2, a raised outer bevel and a lowered inner one, the edge
        // is drawn and shrinks by 1, the border shrinks it by 2, then the inner edge is drawn and
        // it shrinks by 1 more. bvSpace shrinks without drawing.
        auto bevel = [&](TBevelCut cut) {
            if (cut == bvNone) return;
            if (cut != bvSpace) DrawEdge(mem, &edge, cut == bvRaised ? BDR_RAISEDINNER : BDR_SUNKENOUTER, BF_RECT);
            InflateRect(&edge, -panel->BevelWidth(), -panel->BevelWidth());
        };
        bevel(panel->BevelOuter());
        InflateRect(&edge, -panel->BorderWidth(), -panel->BorderWidth());
        bevel(panel->BevelInner());
        // The caption is centred on the whole client area, not on the rectangle left inside the
        // bevels.
        if (!panel->Caption().empty()) {
            SelectObject(mem, backend_.Font(panel->EffectiveFont()));
            SetBkMode(mem, TRANSPARENT);
            SetTextColor(mem, ToColorRef(panel->EffectiveFont().Color));
            RECT text{0, 0, w, h};
            DrawTextA(mem, panel->Caption().c_str(), -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
    } else if (host.Control != nullptr) {
        GdiSurface(mem).FillRect({0, 0, w, h}, ColorToRGB(host.Control->EffectiveColor()));
    }
    // Windowless children come after the background, so they lie on top of it.
    if (host.Control != nullptr) DrawWindowless(mem, *host.Control);
    BitBlt(dc, 0, 0, w, h, mem, 0, 0, SRCCOPY);
    // The old bitmap is selected back first, because a bitmap still selected into a DC cannot be
    // deleted.
    SelectObject(mem, old);
    DeleteObject(bitmap);
    DeleteDC(mem);
    EndPaint(hwnd, &ps);
}

void FormPeer::DrawWindowless(HDC dc, TWinControl& parent) {
    for (TControl* c : parent.ControlList()) {
        // Windowed children paint in their own windows.
        if (!c->Visible() || dynamic_cast<TWinControl*>(c) != nullptr) continue;
        RECT r{c->Left(), c->Top(), c->Left() + c->Width(), c->Top() + c->Height()};
        if (auto* label = dynamic_cast<TLabel*>(c)) {
            // A transparent label leaves the parent's background showing.
            if (!label->Transparent()) GdiSurface(dc).FillRect({r.left, r.top, r.right, r.bottom}, ColorToRGB(label->EffectiveColor()));
            SelectObject(dc, backend_.Font(label->EffectiveFont()));
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, ToColorRef(label->Enabled() ? label->EffectiveFont().Color : clGrayText));
            UINT format = DT_NOPREFIX | DT_TOP | (label->WordWrap() ? DT_WORDBREAK : DT_SINGLELINE);
            if (label->Alignment() == taCenter) format |= DT_CENTER;
            else if (label->Alignment() == taRightJustify) format |= DT_RIGHT;
            std::string text = ControlText(label->Caption());
            DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
        } else if (auto* image = dynamic_cast<TImage*>(c)) {
            const TBitmapPixels& pixels = image->Picture().Pixels();
            if (image->Picture().Empty() || pixels.Width <= 0 || pixels.Height <= 0) continue;
            // A top-down 24-bit DIB: rows of B, G, R padded to four bytes.
            const size_t stride = (static_cast<size_t>(pixels.Width) * 3 + 3) & ~static_cast<size_t>(3);
            std::vector<uint8_t> bits(stride * static_cast<size_t>(pixels.Height));
            for (size_t y = 0; y < static_cast<size_t>(pixels.Height); ++y)
                for (size_t x = 0; x < static_cast<size_t>(pixels.Width); ++x) {
                    // The picture's pixels are packed R, G, B rows with no padding, so the source
                    // index uses the width alone.
                    const uint8_t* in = &pixels.Rgb[(y * static_cast<size_t>(pixels.Width) + x) * 3];
                    uint8_t* out = &bits[y * stride + x * 3];
                    out[0] = in[2];
                    out[1] = in[1];
                    out[2] = in[0];
                }
            BITMAPINFO info{};
            info.bmiHeader.biSize = sizeof info.bmiHeader;
            info.bmiHeader.biWidth = pixels.Width;
            // The negative height makes the DIB top-down, so row 0 of the bits is the top row.
            info.bmiHeader.biHeight = -pixels.Height;
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 24;
            info.bmiHeader.biCompression = BI_RGB;
            int x = r.left, y = r.top, w = pixels.Width, h = pixels.Height;
            // Stretch fills the control. Centre offsets the picture by half the spare room: a
            // 60-wide picture in a 100-wide control moves 20 right, and a larger picture gets a
            // negative offset. Otherwise the picture sits at the top left.
            if (image->Stretch()) {
                w = c->Width();
                h = c->Height();
            } else if (image->Center()) {
                x += (c->Width() - w) / 2;
                y += (c->Height() - h) / 2;
            }
            // The clip keeps the picture inside the control's rectangle, and SaveDC and RestoreDC
            // keep that clip from reaching the next control.
            int saved = SaveDC(dc);
            IntersectClipRect(dc, r.left, r.top, r.right, r.bottom);
            StretchDIBits(dc, x, y, w, h, 0, 0, pixels.Width, pixels.Height, bits.data(), &info, DIB_RGB_COLORS, SRCCOPY);
            RestoreDC(dc, saved);
        }
    }
}

// ---- Win32Backend ----

Win32Backend::Win32Backend() {
    // The progress bar class is in the common controls and must be registered before BuildChildren
    // creates one.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    // The folder browser needs COM on this thread.
    comInitialised_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = HostProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    wc.lpszClassName = FormClass;
    // The same class record serves forms and panels, so both share HostProc.
    RegisterClassExA(&wc);
    wc.lpszClassName = PanelClass;
    RegisterClassExA(&wc);
    wc.lpfnWndProc = WakeProc;
    wc.lpszClassName = WakeClass;
    RegisterClassExA(&wc);
    // HWND_MESSAGE makes a message-only window that is never shown but still gets WM_TIMER.
    wake_ = CreateWindowExA(0, WakeClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
}

Win32Backend::~Win32Backend() {
    if (wake_) DestroyWindow(wake_);
    if (comInitialised_) CoUninitialize();
}

LRESULT CALLBACK Win32Backend::WakeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_TIMER && wParam == WakeTimer) {
        // The timer works as a one-shot: it is killed and armed again for the next deadline after
        // the due timers have fired.
        KillTimer(hwnd, WakeTimer);
        // Also reached from the loops of the system's modal windows: the form timers tick there too.
        ui_detail::FireDueTimers();
        if (Win32Backend* backend = RunningBackend()) backend->ArmWakeTimer();
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void Win32Backend::ArmWakeTimer() {
    auto next = ui_detail::NextTimerDeadline();
    if (!next) {
        KillTimer(wake_, WakeTimer);
        return;
    }
    // A deadline 250 ms away arms a 250 ms timer. One already past gives a negative count, clamped
    // to USER_TIMER_MINIMUM so the timer fires soon. With no deadline, the timer is killed.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*next - Now()).count();
    SetTimer(wake_, WakeTimer, static_cast<UINT>(std::clamp<long long>(ms, USER_TIMER_MINIMUM, 0x7FFFFFFF)), nullptr);
}

bool Win32Backend::PreTranslate(const MSG& msg) {
    // Only Enter, Escape and Tab are taken here. Every other key goes through the normal
    // translation and dispatch.
    if (msg.message != WM_KEYDOWN) return false;
    if (msg.wParam != VK_RETURN && msg.wParam != VK_ESCAPE && msg.wParam != VK_TAB) return false;
    HWND root = GetAncestor(msg.hwnd, GA_ROOT);
    FormPeer* peer = PeerOf(root);
    // A disabled form, one under a modal form for example, and windows of no form get their keys
    // the usual way.
    if (peer == nullptr || !IsWindowEnabled(root)) return false;
    HWND focus = GetFocus();
    if (msg.wParam == VK_TAB) {
        // GetKeyState is negative while Shift is held, and the walk then goes backwards.
        HWND next = GetNextDlgTabItem(root, focus, GetKeyState(VK_SHIFT) < 0);
        if (next) SetFocus(next);
        return true;
    }
    // An open drop-down list takes Enter and Escape itself.
    char cls[16] = {};
    // CB_GETDROPPEDSTATE is nonzero while the list is open.
    if (focus && GetClassNameA(focus, cls, sizeof cls) && lstrcmpiA(cls, "ComboBox") == 0 &&
        SendMessageA(focus, CB_GETDROPPEDSTATE, 0, 0))
        return false;
    TForm& form = peer->Form();
    if (msg.wParam == VK_ESCAPE) {
        form.KeyEscape();
        return true;
    }
    // Enter presses the focused button, else the form's default button.
    auto* focused = focus ? dynamic_cast<TButton*>(reinterpret_cast<TControl*>(GetWindowLongPtrA(focus, GWLP_USERDATA))) : nullptr;
    if (focused != nullptr && GetClassNameA(focus, cls, sizeof cls) && lstrcmpiA(cls, "Button") == 0)
        Application->Dispatch([focused] { focused->Click(); });
    else
        form.KeyEnter();
    return true;
}

void Win32Backend::HandleEvents(std::optional<TimePoint> until, bool wait) {
    // Arming the timer first lets a wait with no time limit still end at the next form timer,
    // because its WM_TIMER counts as input.
    if (wait) {
        ArmWakeTimer();
        // Returns at once when messages are waiting, also ones seen but not taken before.
        DWORD timeout = INFINITE;
        if (until) {
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*until - Now()).count();
            // A limit 1.5 s away waits 1500 ms. A past one waits 0 and returns at once.
            timeout = static_cast<DWORD>(std::clamp<long long>(ms, 0, 0x7FFFFFFF));
        }
        MsgWaitForMultipleObjectsEx(0, nullptr, timeout, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    MSG msg;
    // Drains every queued message before returning, not just one.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // Not ours to swallow: the application's loop ends on its own terms.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // A key taken by PreTranslate is neither translated nor dispatched.
        if (PreTranslate(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

TRect Win32Backend::MeasureText(const TFont& font, const std::string& text) const {
    // The screen's DC measures with the same font that the controls get from the cache.
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, fonts_.Get(font));
    std::string shown = ControlText(text);
    RECT r{0, 0, 0, 0};
    // DT_CALCRECT draws nothing. It widens and heightens the empty rectangle to fit the text, with
    // a line for each CR LF break.
    DrawTextA(dc, shown.c_str(), static_cast<int>(shown.size()), &r, DT_CALCRECT | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return {0, 0, r.right, r.bottom};
}

int Win32Backend::MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
    // Any buttons other than Yes/No and OK/Cancel give a single OK.
    UINT flags = buttons == mbYesNo ? MB_YESNO : buttons == mbOKCancel ? MB_OKCANCEL : MB_OK;
    switch (type) {
        case mtError: flags |= MB_ICONERROR; break;
        case mtInformation: flags |= MB_ICONINFORMATION; break;
        case mtConfirmation: flags |= MB_ICONQUESTION; break;
        case mtWarning: flags |= MB_ICONWARNING; break;
        // Any other type shows no icon.
        default: break;
    }
    // The system's IDOK, IDCANCEL, IDYES and IDNO are the modal results mrOk, mrCancel, mrYes, mrNo.
    return ShowBox(text, MsgDlgCaption(type), flags);
}

std::optional<std::string> Win32Backend::BrowseForFolder(const std::string& title) {
    char display[MAX_PATH + 1] = {};
    BROWSEINFOA info{};
    info.hwndOwner = ActiveWindow();
    info.pszDisplayName = display;
    info.lpszTitle = title.c_str();
    // Items outside the file system cannot be confirmed.
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    // The browser runs its own modal loop, so the wake timer keeps the form timers ticking
    // meanwhile.
    ArmWakeTimer();
    LPITEMIDLIST chosen = SHBrowseForFolderA(&info);
    // Null means the user cancelled.
    if (chosen == nullptr) return std::nullopt;
    char path[MAX_PATH + 1] = {};
    BOOL ok = SHGetPathFromIDListA(chosen, path);
    // The shell allocated the ID list, so it is freed with CoTaskMemFree once the path is copied
    // out.
    CoTaskMemFree(chosen);
    // A choice with no file-system path also gives no result.
    if (!ok || path[0] == '\0') return std::nullopt;
    return std::string(path);
}

}  // namespace

// The same name that Name() reports.
const char* WindowBackendName() { return "win32"; }

std::shared_ptr<TUIBackend> TryMakeWindowBackend(std::string& /*reason*/) { return std::make_shared<Win32Backend>(); }

}  // namespace pck
