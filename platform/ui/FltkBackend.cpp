/*
 * Implements the user-interface backend on FLTK over an X display. Each TForm gets a FormPeer that
 * builds an FLTK window on first Show, with one widget per control, and copies control state onto
 * those widgets whenever it is told a control changed. Widget callbacks and key handling do not
 * run control code inside FLTK's callback; most of them queue it through Application->Dispatch.
 * Activate installs FLTK message-box and save-dialog handlers and Deactivate puts the previous
 * ones back. HandleEvents pumps FLTK events and turns a pending interrupt into pressing the active
 * cancel or re-raising the signal.
 */
#include "platform/ui/FltkBackend.h"

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Progress.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

#include "platform/os/Exceptions.h"
#include "platform/os/FileNames.h"
#include "platform/dialogs/MessageBox.h"
#include "platform/dialogs/SaveDialog.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Interrupts.h"

namespace pck {

namespace {

// The color goes through ColorToRGB first, and its three channels are then packed into an FLTK
// color.
Fl_Color ToFl(TColor color) {
    TColor rgb = ColorToRGB(color);
    return fl_rgb_color(static_cast<uchar>(GetRValue(rgb)), static_cast<uchar>(GetGValue(rgb)),
                        static_cast<uchar>(GetBValue(rgb)));
}

// The name test is case-sensitive: "Courier New" maps to FL_COURIER, but "courier" falls back to
// Helvetica. Bold and italic are added as FLTK's face offsets, so bold italic Times gives FL_TIMES
// + FL_BOLD + FL_ITALIC.
Fl_Font FontFace(const TFont& font) {
    Fl_Font face = FL_HELVETICA;
    if (font.Name.find("Courier") != std::string::npos) face = FL_COURIER;
    else if (font.Name.find("Times") != std::string::npos) face = FL_TIMES;
    if (font.Style & fsBold) face += FL_BOLD;
    if (font.Style & fsItalic) face += FL_ITALIC;
    return face;
}

// The pixel height has a floor of 6, so a zero or negative height such as -3 draws at size 6.
Fl_Fontsize FontSize(const TFont& font) { return static_cast<Fl_Fontsize>(std::max(6, font.PixelHeight())); }

// FLTK would take '@' as the start of a symbol.
std::string DisplayText(const std::string& text) {
    // The text first goes through DisplayLines, then each '@' is doubled, so "a@b" becomes "a@@b".
    std::string out;
    for (char c : DisplayLines(text)) {
        if (c == '@') out += '@';
        out += c;
    }
    return out;
}

// Form painting reaches FLTK through this surface. fl_rectf draws into the current FLTK context,
// so it is only meaningful inside FormWindow::draw.
struct FlSurface : TCanvasSurface {
    void FillRect(const TRect& r, TColor rgb) override { fl_rectf(r.Left, r.Top, r.Width(), r.Height(), ToFl(rgb)); }
};

// The window's position of a control: FLTK places every widget in window coordinates.
void WindowOrigin(const TControl& c, int& x, int& y) {
    x = c.Left();
    y = c.Top();
    // The walk stops before the topmost parent, the form, because the window is the origin. A
    // label at (5,5) in a panel at (10,20) on the form lands at (15,25).
    for (const TWinControl* p = c.Parent(); p && p->Parent(); p = p->Parent()) {
        x += p->Left();
        y += p->Top();
    }
}

class FormPeer;

// A label's text starts at its left edge, as on the platform (FLTK would pad it by 3 pixels).
class LabelBox : public Fl_Box {
public:
    using Fl_Box::Fl_Box;
    // Draws the box, then the label across the widget's whole rectangle; the alignment set in
    // Apply decides where the label sits inside it.
    void draw() override {
        draw_box();
        draw_label(x(), y(), w(), h());
    }
};

// Top-level double-buffered window of one form. It sends painting to TForm::PaintTo, Enter, Escape
// and Alt+F4 to the form, and reports size changes to it.
class FormWindow : public Fl_Double_Window {
public:
    FormWindow(FormPeer& peer, TForm& form);
    void draw() override;
    int handle(int event) override;
    void resize(int x, int y, int w, int h) override;
    // Set by ApplyForm around its own resize, so a size taken from the form's bounds is not
    // reported back through WindowResized.
    bool applying = false;

private:
    FormPeer& peer_;
    TForm& form_;
};

class PanelGroup : public Fl_Group {
public:
    PanelGroup(TPanel& panel, int x, int y, int w, int h) : Fl_Group(x, y, w, h), panel_(panel) {}
    void draw() override {
        // When the damage is only FL_DAMAGE_CHILD, just the children need repainting, and the
        // background is skipped so it does not paint over them.
        if (damage() & ~FL_DAMAGE_CHILD) {
            fl_rectf(x(), y(), w(), h(), ToFl(panel_.EffectiveColor()));
            // Bevels and border nest inward. With BevelWidth 1 and BorderWidth 2, the outer bevel
            // is framed at inset 0 and the inner at inset 3. A bvNone cut adds no width. Any cut
            // other than raised or lowered draws nothing but still adds BevelWidth.
            int inset = 0;
            auto bevel = [&](TBevelCut cut) {
                if (cut == bvNone) return;
                Fl_Boxtype frame = cut == bvRaised ? FL_THIN_UP_FRAME : cut == bvLowered ? FL_THIN_DOWN_FRAME : FL_NO_BOX;
                if (frame != FL_NO_BOX) fl_draw_box(frame, x() + inset, y() + inset, w() - 2 * inset, h() - 2 * inset, FL_BLACK);
                inset += panel_.BevelWidth();
            };
            bevel(panel_.BevelOuter());
            inset += panel_.BorderWidth();
            bevel(panel_.BevelInner());
            if (!panel_.Caption().empty()) {
                const TFont& font = panel_.EffectiveFont();
                fl_font(FontFace(font), FontSize(font));
                fl_color(ToFl(font.Color));
                // The caption is centred in the full panel rectangle, not inside the bevel inset.
                fl_draw(DisplayText(panel_.Caption()).c_str(), x(), y(), w(), h(), FL_ALIGN_CENTER, nullptr, 0);
            }
        }
        draw_children();
    }

private:
    TPanel& panel_;
};

// Bridge between one TForm and its FLTK window. widgets_ maps every built control, nested ones
// included, to its widget. images_ holds the pixel data for image controls.
class FormPeer : public TFormPeer {
public:
    explicit FormPeer(TForm& form) : form_(form) {}
    ~FormPeer() override {
        if (!window_) return;
        // images_ owns the images and dies with the peer, while Fl::delete_widget only schedules
        // deletion. Each widget is detached from its image before that.
        window_->hide();
        for (auto& [control, widget] : widgets_) widget->image(nullptr);
        Fl::delete_widget(window_);
    }

    void Show(bool modal) override {
        // The widgets are built only once, but the form's bounds, title and color are reapplied on
        // every Show. Modality is set before show and focus after it.
        if (!window_) Build();
        ApplyForm();
        if (modal) window_->set_modal();
        else window_->set_non_modal();
        window_->show();
        FocusFirst();
    }
    void Hide() override {
        if (window_) window_->hide();
    }
    // Before the first Show nothing exists to update, and Build applies the current state anyway.
    // A change to the form itself reapplies the form and every widget. A change to a control
    // updates that control and, through Apply, its children.
    void Changed(TControl& control) override {
        if (!window_) return;
        if (&control == &form_) {
            ApplyForm();
            for (auto& [c, w] : widgets_) Apply(*c);
            window_->redraw();
            return;
        }
        Apply(control);
    }
    void Invalidate() override {
        if (window_) window_->redraw();
    }
    void Update() override {
        // Forces pending drawing out right away, but only for a window that is shown.
        if (window_ && window_->shown()) Fl::flush();
    }

    TForm& Form() { return form_; }
    // The button that holds the keyboard focus, if any.
    TButton* FocusedButton() {
        // Linear search for the widget holding Fl::focus(). The dynamic_cast yields null when that
        // widget belongs to a control that is not a button.
        for (auto& [control, widget] : widgets_)
            if (widget == Fl::focus()) return dynamic_cast<TButton*>(control);
        return nullptr;
    }

private:
    void Build() {
        window_ = new FormWindow(*this, form_);
        // begin/end makes every widget created in BuildChildren a child of the window.
        window_->begin();
        BuildChildren(form_);
        window_->end();
        // With no resizable child, FLTK does not scale widgets when the window changes size;
        // positions come only from Apply.
        window_->resizable(nullptr);
        // The window callback fires for Escape or a close request. Escape goes straight to
        // KeyEscape; anything else is queued as CloseRequest.
        window_->callback(
            [](Fl_Widget*, void* data) {
                auto* peer = static_cast<FormPeer*>(data);
                TForm& form = peer->form_;
                int key = Fl::event_key();
                if ((Fl::event() == FL_KEYBOARD || Fl::event() == FL_SHORTCUT) && key == FL_Escape) form.KeyEscape();
                else Application->Dispatch([&form] { form.CloseRequest(); });
            },
            this);
    }

    void BuildChildren(TWinControl& parent) {
        // Windowless controls lie under the windowed ones, as on the platform.
        for (int pass = 0; pass < 2; ++pass)
            for (TControl* c : parent.ControlList()) {
                bool windowed = dynamic_cast<TWinControl*>(c) != nullptr;
                // Within each pass the ControlList order holds, and widgets created later draw on
                // top of earlier ones.
                if (windowed == (pass == 1)) BuildControl(*c);
            }
    }

    void BuildControl(TControl& c) {
        int x, y;
        WindowOrigin(c, x, y);
        // Sizes are clamped to 1, so a 0×0 control still gets a 1×1 widget.
        int w = std::max(1, c.Width()), h = std::max(1, c.Height());
        Fl_Widget* widget = nullptr;
        // A panel becomes a group and its children are built inside it. The branch returns before
        // Apply, so the panel's own properties are not applied here.
        if (auto* panel = dynamic_cast<TPanel*>(&c)) {
            auto* group = new PanelGroup(*panel, x, y, w, h);
            widgets_[&c] = group;
            group->begin();
            BuildChildren(*panel);
            group->end();
            group->resizable(nullptr);
            return;
        } else if (auto* button = dynamic_cast<TButton*>(&c)) {
            widget = new Fl_Button(x, y, w, h);
            widget->callback([](Fl_Widget*, void* b) {
                auto* btn = static_cast<TButton*>(b);
                // Each callback receives its control as user data and queues the control's
                // handler, so model code runs outside FLTK's callback.
                Application->Dispatch([btn] { btn->Click(); });
            }, button);
        } else if (auto* edit = dynamic_cast<TEdit*>(&c)) {
            auto* input = new Fl_Input(x, y, w, h);
            // FL_WHEN_CHANGED makes the callback fire on each edit, not only on Enter or focus
            // loss.
            input->when(FL_WHEN_CHANGED);
            input->callback([](Fl_Widget* wdg, void* e) {
                auto* ed = static_cast<TEdit*>(e);
                // The text is copied now, because the input's buffer can change before the queued
                // lambda runs.
                std::string text = static_cast<Fl_Input*>(wdg)->value();
                Application->Dispatch([ed, text] { ed->UserSetText(text); });
            }, edit);
            widget = input;
        } else if (auto* combo = dynamic_cast<TComboBox*>(&c)) {
            auto* choice = new Fl_Choice(x, y, w, h);
            choice->callback([](Fl_Widget* wdg, void* cb) {
                auto* box = static_cast<TComboBox*>(cb);
                int index = static_cast<Fl_Choice*>(wdg)->value();
                Application->Dispatch([box, index] { box->UserSelect(index); });
            }, combo);
            widget = choice;
        } else if (dynamic_cast<TProgressBar*>(&c)) {
            widget = new Fl_Progress(x, y, w, h);
        } else if (dynamic_cast<TLabel*>(&c)) {
            widget = new LabelBox(x, y, w, h);
        } else {
            // Other controls get a plain box that carries only the common properties applied
            // below.
            widget = new Fl_Box(x, y, w, h);
        }
        widgets_[&c] = widget;
        Apply(c);
    }

    void ApplyForm() {
        FormWindow& win = *window_;
        // applying brackets the resize so FormWindow::resize does not call WindowResized for a
        // size the form itself set.
        win.applying = true;
        win.resize(form_.Left(), form_.Top(), std::max(1, form_.Width()), std::max(1, form_.Height()));
        win.applying = false;
        // Tests find windows by title, so a form without a caption goes by its name.
        std::string title = form_.Caption().empty() ? form_.Name() : form_.Caption();
        win.copy_label(title.c_str());
        // Removing the border works only while the window is not yet shown; a later bsNone leaves
        // the border in place.
        if (form_.BorderStyle() == bsNone && !win.shown()) win.border(0);
        win.color(ToFl(form_.EffectiveColor()));
    }

    void Apply(TControl& c) {
        auto it = widgets_.find(&c);
        // A control with no widget is ignored.
        if (it == widgets_.end()) return;
        Fl_Widget* w = it->second;
        int x, y;
        WindowOrigin(c, x, y);
        bool moved = w->x() != x || w->y() != y || w->w() != std::max(1, c.Width()) || w->h() != std::max(1, c.Height());
        if (moved) {
            // The old rectangle is damaged before the move, so the area the widget leaves is
            // repainted. Otherwise, moving a widget from x=10 to x=50 would leave its old pixels
            // behind.
            window_->damage(FL_DAMAGE_ALL, w->x(), w->y(), w->w(), w->h());
            w->resize(x, y, std::max(1, c.Width()), std::max(1, c.Height()));
        }
        if (c.Visible()) w->show();
        else w->hide();
        if (c.Enabled()) w->activate();
        else w->deactivate();
        // Font and color apply to every kind of widget; the branches below can override them, as
        // buttons do with clBtnFace.
        const TFont& font = c.EffectiveFont();
        w->labelfont(FontFace(font));
        w->labelsize(FontSize(font));
        w->labelcolor(ToFl(font.Color));
        w->color(ToFl(c.EffectiveColor()));

        if (auto* label = dynamic_cast<TLabel*>(&c)) {
            w->copy_label(DisplayText(label->Caption()).c_str());
            w->box(label->Transparent() ? FL_NO_BOX : FL_FLAT_BOX);
            // The label is always top-aligned. Horizontally it is left, right, or centred when
            // neither flag is set. Text either wraps or is clipped to the box.
            Fl_Align align = FL_ALIGN_INSIDE | FL_ALIGN_TOP;
            if (label->Alignment() == taLeftJustify) align |= FL_ALIGN_LEFT;
            else if (label->Alignment() == taRightJustify) align |= FL_ALIGN_RIGHT;
            align |= label->WordWrap() ? FL_ALIGN_WRAP : FL_ALIGN_CLIP;
            w->align(align);
            // Letters drawn over the form's painting: what was under them must be painted again.
            if (label->Transparent()) window_->redraw();
        } else if (dynamic_cast<TButton*>(&c)) {
            w->copy_label(DisplayText(c.Caption()).c_str());
            w->box(FL_UP_BOX);
            static_cast<Fl_Button*>(w)->down_box(FL_DOWN_BOX);
            w->color(ToFl(clBtnFace));
        } else if (auto* edit = dynamic_cast<TEdit*>(&c)) {
            auto* input = static_cast<Fl_Input*>(w);
            // The value is written only when it differs, so echoing the user's own typing back
            // does not rewrite the field.
            if (edit->Text() != input->value()) input->value(edit->Text().c_str());
            input->textfont(FontFace(font));
            input->textsize(FontSize(font));
            input->readonly(edit->ReadOnly() ? 1 : 0);
            // A MaxLength of 0 or less means the cap of 32767 characters.
            input->maximum_size(edit->MaxLength() > 0 ? edit->MaxLength() : 32767);
        } else if (auto* combo = dynamic_cast<TComboBox*>(&c)) {
            auto* choice = static_cast<Fl_Choice*>(w);
            // The list is rebuilt on every Apply. add parses menu syntax such as '/' for submenus,
            // while replace sets the label text verbatim, so an item "a/b" stays one entry.
            choice->clear();
            for (const std::string& item : combo->Items()) {
                int index = choice->add("x");
                choice->replace(index, item.c_str());
            }
            choice->textfont(FontFace(font));
            choice->textsize(FontSize(font));
            if (combo->ItemIndex() >= 0) choice->value(combo->ItemIndex());
        } else if (auto* bar = dynamic_cast<TProgressBar*>(&c)) {
            auto* progress = static_cast<Fl_Progress*>(w);
            progress->minimum(static_cast<float>(bar->Min()));
            progress->maximum(static_cast<float>(bar->Max()));
            progress->value(static_cast<float>(bar->Position()));
            progress->box(FL_THIN_DOWN_BOX);
            progress->color(ToFl(clBtnFace));
            progress->selection_color(ToFl(clHighlight));
        } else if (auto* image = dynamic_cast<TImage*>(&c)) {
            w->box(FL_NO_BOX);
            const TPicture& picture = image->Picture();
            if (!picture.Empty()) {
                // Fl_RGB_Image reads the pixels from Data, so both are kept together in images_
                // while the widget shows them; the 3 means three bytes per pixel.
                auto& pixels = images_[&c];
                pixels.Data = picture.Pixels().Rgb;
                pixels.Image = std::make_unique<Fl_RGB_Image>(pixels.Data.data(), picture.Width(), picture.Height(), 3);
                w->image(pixels.Image.get());
                w->align(FL_ALIGN_INSIDE | (image->Center() ? FL_ALIGN_CENTER : FL_ALIGN_TOP_LEFT) | FL_ALIGN_CLIP);
            } else {
                w->image(nullptr);
            }
        }
        // Children are reapplied recursively, so a change to a panel also reaches what it
        // contains.
        if (auto* parent = dynamic_cast<TWinControl*>(&c))
            for (TControl* child : parent->ControlList()) Apply(*child);
        w->redraw();
    }

    // Depth-first walk in tab order. Hidden or disabled controls are skipped, and with them whole
    // panels. Panels are entered rather than focused. The first control with TabStop receives the
    // focus.
    void FocusFirst() {
        std::vector<TControl*> order;
        auto collect = [&](auto&& self, const TWinControl& parent) -> void {
            for (TControl* c : parent.TabOrderList()) {
                if (!c->Visible() || !c->Enabled()) continue;
                if (auto* p = dynamic_cast<TPanel*>(c)) self(self, *p);
                else if (c->TabStop()) order.push_back(c);
            }
        };
        collect(collect, form_);
        if (!order.empty()) {
            auto it = widgets_.find(order.front());
            if (it != widgets_.end()) it->second->take_focus();
        }
    }

    struct Pixels {
        std::vector<uint8_t> Data;
        std::unique_ptr<Fl_RGB_Image> Image;
    };

    TForm& form_;
    FormWindow* window_ = nullptr;
    // Keys are controls; the peer does not own them.
    std::map<TControl*, Fl_Widget*> widgets_;
    std::map<TControl*, Pixels> images_;
};

FormWindow::FormWindow(FormPeer& peer, TForm& form)
    : Fl_Double_Window(form.Left(), form.Top(), std::max(1, form.Width()), std::max(1, form.Height())),
      peer_(peer),
      form_(form) {}

void FormWindow::draw() {
    // The form paints its own surface only for damage beyond its children; FL_DAMAGE_CHILD alone
    // just redraws the children.
    if (damage() & ~FL_DAMAGE_CHILD) {
        FlSurface surface;
        form_.PaintTo(surface);
    }
    draw_children();
}

int FormWindow::handle(int event) {
    if (event == FL_KEYBOARD || event == FL_SHORTCUT) {
        int key = Fl::event_key();
        if (key == FL_Enter || key == FL_KP_Enter) {
            // Enter presses the focused button, else the form's default button.
            if (TButton* focused = peer_.FocusedButton()) Application->Dispatch([focused] { focused->Click(); });
            else form_.KeyEnter();
            // Returning 1 consumes the key so FLTK does no further processing of it.
            return 1;
        }
        if (key == FL_Escape) {
            // Unlike Enter, Escape and the default button go to the form directly, without
            // Dispatch.
            form_.KeyEscape();
            return 1;
        }
        // Without a window manager nobody else turns Alt+F4 into a close request.
        if (key == FL_F + 4 && Fl::event_state(FL_ALT)) {
            Application->Dispatch([this] { form_.CloseRequest(); });
            return 1;
        }
    }
    return Fl_Double_Window::handle(event);
}

void FormWindow::resize(int x, int y, int w, int h) {
    // The sizes are compared before the base resize changes them. A pure move does not notify the
    // form.
    bool sized = w != this->w() || h != this->h();
    Fl_Double_Window::resize(x, y, w, h);
    if (sized && !applying) form_.WindowResized(w, h);
}

// A modal dialog with a text and a row of buttons, built as a form so that it behaves like the
// others (title, Enter and Escape roles, timers keep running).
int ShowDialog(const std::string& caption, const std::string& text, TMsgDlgButtons buttons) {
    // Worked size for two buttons: rowWidth = 2×75 + 8 = 158. width is the largest of tw+32, 190
    // and 220. height is th + 73. With width 220 the row starts at x = 31, and the second button
    // at 114.
    std::unique_ptr<TForm> dialog = std::make_unique<TForm>(nullptr);
    dialog->SetName("MessageDlg");
    dialog->SetCaption(caption);
    dialog->SetBorderStyle(bsDialog);
    dialog->SetPosition(poScreenCenter);

    auto* label = new TLabel(dialog.get());
    label->SetName("lblMessage");
    label->SetParent(dialog.get());
    label->SetAutoSize(false);
    std::string shown = DisplayText(text);
    // The text is measured with the dialog's font, so the label's size matches how it is drawn. A
    // width of 0 asks fl_measure for unwrapped lines.
    fl_font(FontFace(dialog->Font()), FontSize(dialog->Font()));
    int tw = 0, th = 0;
    fl_measure(shown.c_str(), tw, th, 0);
    // Very long lines wrap instead of making a dialog wider than the screen.
    int maxWidth = std::max(200, Fl::w() * 2 / 3);
    if (tw > maxWidth) {
        tw = maxWidth;
        th = 0;
        fl_measure(shown.c_str(), tw, th, 0);
        label->SetWordWrap(true);
    }
    // The label gets the raw text; Apply escapes it when it copies the caption to the widget.
    label->SetCaption(text);

    const int margin = 16, bw = 75, bh = 25, gap = 8;
    std::vector<TMsgDlgBtn> list = MsgDlgButtonList(buttons);
    int rowWidth = static_cast<int>(list.size()) * bw + (static_cast<int>(list.size()) - 1) * gap;
    int width = std::max({tw + 2 * margin, rowWidth + 2 * margin, 220});
    int height = margin + th + margin + bh + margin;
    dialog->SetBounds(0, 0, width, height);
    label->SetBounds(margin, margin, width - 2 * margin, th);

    int cancelResult = MsgDlgCancelResult(buttons);
    int x = (width - rowWidth) / 2;
    for (size_t i = 0; i < list.size(); ++i) {
        auto* button = new TButton(dialog.get());
        button->SetName("btn" + MsgDlgButtonCaption(list[i]));
        button->SetParent(dialog.get());
        button->SetCaption(MsgDlgButtonCaption(list[i]));
        button->SetModalResult(MsgDlgButtonResult(list[i]));
        // The first button is the default. The cancel button is the one whose result equals
        // MsgDlgCancelResult.
        button->SetDefault(i == 0);
        button->SetCancel(MsgDlgButtonResult(list[i]) == cancelResult);
        button->SetTabOrder(static_cast<int>(i));
        button->SetBounds(x, height - margin - bh, bw, bh);
        x += bw + gap;
    }
    int result = dialog->ShowModal();
    bool isButton = false;
    for (TMsgDlgBtn b : list) isButton = isButton || MsgDlgButtonResult(b) == result;
    // A result that belongs to no button, such as one from closing the window, is reported as the
    // cancel result.
    return isButton ? result : cancelResult;
}

class FltkMessageBox : public TMessageBoxHandler {
public:
    int Show(const std::string& text, const std::string& caption, unsigned flags) override {
        // Only the low four bits of flags pick the buttons. MB_YESNO and MB_OKCANCEL are
        // recognised; any other value gives OK alone.
        unsigned kind = flags & 0x0F;
        TMsgDlgButtons buttons = kind == MB_YESNO ? mbYesNo : kind == MB_OKCANCEL ? mbOKCancel : mbOK;
        return ShowDialog(caption, text, buttons);
    }
};

// The filter "Text files|*.txt|All|*" as FLTK's chooser wants it: "Text files (*.txt)\tAll (*)".
std::string ChooserPattern(const std::string& filter) {
    if (filter.empty()) return "*";
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t bar = filter.find('|', start);
        parts.push_back(filter.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
    }
    std::string pattern;
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (!pattern.empty()) pattern += '\t';
        std::string masks = parts[i + 1];
        for (char& c : masks)
            if (c == ';') c = ',';
        pattern += parts[i] + " (" + (masks.find(',') != std::string::npos ? "{" + masks + "}" : masks) + ")";
    }
    return pattern.empty() ? "*" : pattern;
}

class FltkSaveDialog : public TSaveDialogHandler {
public:
    bool Execute(TSaveDialog& dialog) override {
        std::string title = dialog.Title.empty() ? std::string("Save") : dialog.Title;
        std::string pattern = ChooserPattern(dialog.Filter);
        std::string start = dialog.FileName.empty() ? std::string(".") : dialog.FileName;
        // The chooser reopens at the last name until a name passes the checks and any overwrite
        // prompt, or the user cancels. HandleMessage keeps application messages and timers running
        // while it is open.
        for (;;) {
            Fl_File_Chooser chooser(start.c_str(), pattern.c_str(), Fl_File_Chooser::CREATE, title.c_str());
            chooser.show();
            while (chooser.shown()) Application->HandleMessage();
            // No selection or a null value means the user cancelled.
            if (chooser.count() < 1 || !chooser.value()) return false;
            std::string name = SaveDialogName(chooser.value(), dialog);
            std::string problem = SaveDialogProblem(name, dialog);
            if (!problem.empty()) {
                ShowDialog(title, problem, mbOK);
                start = name;
                continue;
            }
            if ((dialog.Options & ofOverwritePrompt) && FileExists(name) &&
                ShowDialog("Confirm", SaveDialogOverwriteText(name), mbYesNo) != mrYes) {
                start = name;
                continue;
            }
            dialog.FileName = name;
            return true;
        }
    }
};

class FltkBackend : public TUIBackend {
public:
    explicit FltkBackend(Display* display) {
        // FLTK is given the display opened by TryMakeFltkBackend instead of opening its own.
        fl_open_display(display);
        Fl::visible_focus(1);
        Fl::background(192, 192, 192);
    }

    std::string Name() const override { return "fltk"; }
    void Activate() override {
        // The replaced handlers are kept so that Deactivate can restore them; Deactivate removes
        // the interrupt handlers first.
        previousMessageBox_ = SetMessageBoxHandler(std::make_shared<FltkMessageBox>());
        previousSaveDialog_ = SetSaveDialogHandler(std::make_shared<FltkSaveDialog>());
        InstallInterruptHandlers();
    }
    void Deactivate() override {
        RemoveInterruptHandlers();
        SetMessageBoxHandler(previousMessageBox_);
        previousMessageBox_.reset();
        SetSaveDialogHandler(previousSaveDialog_);
        previousSaveDialog_.reset();
    }

    std::unique_ptr<TFormPeer> CreatePeer(TForm& form) override { return std::make_unique<FormPeer>(form); }

    void HandleEvents(std::optional<TimePoint> until, bool wait) override {
        if (!wait) {
            // Without wait, pending events are processed and the call returns without blocking.
            Fl::check();
        } else {
            double seconds = 1e6;
            // A deadline becomes the seconds left, clamped to 0 once it has passed. With no
            // deadline, the 1e6 seconds make the wait last until an event arrives.
            if (until) seconds = std::max(0.0, std::chrono::duration<double>(*until - Now()).count());
            // The signal ends the wait early (its handler does not restart the call).
            Fl::wait(seconds);
        }
        if (int signal = TakeInterrupt()) {
            // An interrupt first tries to press the active cancel. Only when nothing takes it is
            // the signal raised again without handlers.
            if (!PressActiveCancel()) RaiseWithoutHandlers(signal);
        }
    }

    int ScreenWidth() const override { return Fl::w(); }
    int ScreenHeight() const override { return Fl::h(); }

    TRect MeasureText(const TFont& font, const std::string& text) const override {
        // Sets FLTK's current font as a side effect. The text is escaped as it is for drawing, so
        // a doubled '@' measures as one character.
        fl_font(FontFace(font), FontSize(font));
        int w = 0, h = 0;
        fl_measure(DisplayText(text).c_str(), w, h, 0);
        return {0, 0, w, h};
    }

    int MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) override {
        return ShowDialog(MsgDlgCaption(type), text, buttons);
    }

    std::optional<std::string> BrowseForFolder(const std::string& title) override {
        Fl_File_Chooser chooser("/", "*", Fl_File_Chooser::DIRECTORY, title.c_str());
        chooser.show();
        while (chooser.shown()) Application->HandleMessage();
        if (chooser.count() < 1 || !chooser.value()) return std::nullopt;
        std::string folder = chooser.value();
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        if (folder.empty()) return std::nullopt;
        return folder;
    }

private:
    std::shared_ptr<TMessageBoxHandler> previousMessageBox_;
    std::shared_ptr<TSaveDialogHandler> previousSaveDialog_;
};

}  // namespace

const char* WindowBackendName() { return "fltk"; }

std::shared_ptr<TUIBackend> TryMakeWindowBackend(std::string& reason) {
    if (auto backend = TryMakeFltkBackend()) return backend;
    const char* display = std::getenv("DISPLAY");
    // The message quotes the DISPLAY value, or an empty string when DISPLAY is unset.
    reason = "The fltk user interface needs a display: cannot open display \"" + std::string(display ? display : "") + "\"";
    return nullptr;
}

std::shared_ptr<TUIBackend> TryMakeFltkBackend() {
    const char* name = std::getenv("DISPLAY");
    // An unset or empty DISPLAY is rejected before any connection is tried.
    if (!name || !*name) return nullptr;
    // The connection is opened once and handed to FLTK: an X server may reset when its last client
    // leaves, and would then refuse a second connection made right after a trial one.
    Display* display = XOpenDisplay(name);
    if (!display) return nullptr;
    return std::make_shared<FltkBackend>(display);
}

}  // namespace pck
