/*
 * Implements the control tree. Each control stores its properties and calls Changed on every
 * visible change; Changed climbs to the topmost ancestor and, when that is a TForm, passes the
 * control to its ControlChanged. Nothing is reported while the control is loading. SetParent keeps
 * a parent's controls_ list in step with each child's parent_, and a TWinControl's destructor
 * clears its children's back pointers. AlignControls lays aligned children out inside ClientRect,
 * which TPanel narrows by its border and bevels. Timers pass their state to ui_detail through
 * TimerUpdate and TimerRemove.
 */
#include "platform/ui/Controls.h"

#include <algorithm>

#include "platform/ui/Forms.h"
#include "platform/ui/Timers.h"

namespace pck {

// ---- TControl ----

TControl::TControl(TComponent* owner) : TComponent(owner) {}

// Leaving the parent's list here means the parent never keeps a pointer to a destroyed child.
TControl::~TControl() { SetParent(nullptr); }

void TControl::SetParent(TWinControl* parent) {
    if (parent == parent_) return;
    if (parent_) {
        auto& list = parent_->controls_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    parent_ = parent;
    if (parent_) parent_->controls_.push_back(this);
    // Reported after reparenting, so ParentForm finds the new parent's form (none when the parent
    // is null).
    Changed();
}

void TControl::SetBounds(int left, int top, int width, int height) {
    // Unchanged bounds return early, so re-aligning children that are already in place reports
    // nothing.
    if (left == left_ && top == top_ && width == width_ && height == height_) return;
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    Changed();
}

void TControl::SetVisible(bool v) {
    if (v == visible_) return;
    visible_ = v;
    Changed();
}

bool TControl::Showing() const {
    for (const TControl* c = this; c; c = c->parent_)
        if (!c->visible_) return false;
    return true;
}

void TControl::SetEnabled(bool v) {
    if (v == enabled_) return;
    enabled_ = v;
    Changed();
}

void TControl::SetText(const std::string& v) {
    if (v == text_) return;
    text_ = v;
    // AdjustSize runs before Changed, so the form is told about a label that has already resized
    // itself to the new text.
    AdjustSize();
    Changed();
}

void TControl::SetColor(TColor v) {
    color_ = v;
    // Setting a colour always detaches it from the parent and notifies, even when the value is the
    // same.
    parentColor_ = false;
    Changed();
}

void TControl::SetParentColor(bool v) {
    parentColor_ = v;
    Changed();
}

TColor TControl::EffectiveColor() const {
    // Follows the chain up while each control has ParentColor set; the topmost control answers
    // with its own colour.
    if (parentColor_ && parent_) return parent_->EffectiveColor();
    return color_;
}

void TControl::SetFont(const TFont& v) {
    font_ = v;
    parentFont_ = false;
    AdjustSize();
    Changed();
}

void TControl::SetParentFont(bool v) {
    parentFont_ = v;
    AdjustSize();
    Changed();
}

const TFont& TControl::EffectiveFont() const {
    if (parentFont_ && parent_) return parent_->EffectiveFont();
    return font_;
}

void TControl::SetAlign(TAlign v) {
    if (v == align_) return;
    align_ = v;
    // Only the parent re-places its aligned children; a control without a parent just stores the
    // value. Moves are reported through SetBounds.
    if (parent_) parent_->AlignControls();
}

TForm* TControl::ParentForm() const {
    const TControl* top = this;
    while (top->parent_) top = top->parent_;
    // Null when the topmost control is not a form; a form with no parent returns itself.
    return dynamic_cast<TForm*>(const_cast<TControl*>(top));
}

void TControl::Loaded() {
    TComponent::Loaded();
    // TLabel::AdjustSize skips while csLoading is set, so the size is computed once loading ends.
    AdjustSize();
}

void TControl::SetParentComponent(TComponent* value) {
    // A component that is not a TWinControl leaves the parent unchanged.
    if (auto* parent = dynamic_cast<TWinControl*>(value)) SetParent(parent);
}

TComponent* TControl::GetParentComponent() const { return parent_; }

void TControl::Changed() {
    if (HasState(csLoading)) return;
    if (TForm* form = ParentForm()) form->ControlChanged(*this);
}

// ---- TWinControl ----

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

TWinControl::~TWinControl() {
    // The children may outlive this control (their owner frees them); they must not reach back.
    for (TControl* c : controls_) c->parent_ = nullptr;
    controls_.clear();
}

std::vector<TControl*> TWinControl::TabOrderList() const {
    std::vector<TControl*> list = controls_;
    std::stable_sort(list.begin(), list.end(), [](const TControl* a, const TControl* b) {
        // A negative tab order counts as 1<<30, so unset controls sort last: orders 2, -1, 0 give
        // 0, 2, -1.
        int ta = a->TabOrder() < 0 ? 1 << 30 : a->TabOrder();
        int tb = b->TabOrder() < 0 ? 1 << 30 : b->TabOrder();
        return ta < tb;
    });
    return list;
}

void TWinControl::GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) const {
    for (TControl* c : controls_)
        if (c->Owner() == root) proc(c);
}

void TWinControl::SetBounds(int left, int top, int width, int height) {
    // Children are re-aligned only when the size changed; a plain move keeps their places relative
    // to this control.
    bool sized = width != Width() || height != Height();
    TControl::SetBounds(left, top, width, height);
    if (sized) AlignControls();
}

TRect TWinControl::ClientRect() const { return {0, 0, Width(), Height()}; }

void TWinControl::AlignControls() {
    TRect r = ClientRect();
    // Each pass places one alignment and shrinks r by what it took. In a 100x80 client, an alTop
    // child of height 20 gets (0,0,100,20); then an alLeft child of width 30 gets left 0, top 20,
    // width 30, height 60; then alClient gets left 30, top 20, width 70, height 60.
    auto place = [&](TAlign which) {
        for (TControl* c : controls_) {
            // Hidden children take no space; a child checks only its own Visible, not Showing.
            if (c->Align() != which || !c->Visible()) continue;
            switch (which) {
                case alTop:
                    c->SetBounds(r.Left, r.Top, r.Width(), c->Height());
                    r.Top += c->Height();
                    break;
                case alBottom:
                    c->SetBounds(r.Left, r.Bottom - c->Height(), r.Width(), c->Height());
                    r.Bottom -= c->Height();
                    break;
                case alLeft:
                    c->SetBounds(r.Left, r.Top, c->Width(), r.Height());
                    r.Left += c->Width();
                    break;
                case alRight:
                    c->SetBounds(r.Right - c->Width(), r.Top, c->Width(), r.Height());
                    r.Right -= c->Width();
                    break;
                case alClient:
                    // When earlier children take more than the client area, alClient gets zero
                    // width or height instead of a negative one.
                    c->SetBounds(r.Left, r.Top, std::max(0, r.Width()), std::max(0, r.Height()));
                    break;
                case alNone: break;
            }
        }
    };
    for (TAlign a : {alTop, alBottom, alLeft, alRight, alClient}) place(a);
}

// ---- TLabel ----

TLabel::TLabel(TComponent* owner) : TControl(owner) {}

void TLabel::SetWordWrap(bool v) {
    wordWrap_ = v;
    AdjustSize();
    Changed();
}

void TLabel::SetAlignment(TAlignment v) {
    alignment_ = v;
    Changed();
}

void TLabel::SetTransparent(bool v) {
    transparent_ = v;
    Changed();
}

void TLabel::SetAutoSize(bool v) {
    autoSize_ = v;
    AdjustSize();
    Changed();
}

void TLabel::SetText(const std::string& v) { TControl::SetText(v); }

void TLabel::AdjustSize() {
    // A wrapped label keeps its width; a label that sizes itself needs the backend's font metrics.
    if (!autoSize_ || wordWrap_ || HasState(csLoading) || !HasBackend()) return;
    TRect extent = Backend().MeasureText(EffectiveFont(), Caption());
    SetBounds(Left(), Top(), extent.Width(), extent.Height());
}

// ---- TButton ----

TButton::TButton(TComponent* owner) : TWinControl(owner) { SetTabStop(true); }

void TButton::SetDefault(bool v) {
    default_ = v;
    Changed();
}

void TButton::Click() {
    // The platform's button: the form takes the button's modal result before the handler runs.
    if (TForm* form = ParentForm()) form->SetModalResult(modalResult_);
    CallEvent(OnClick, this);
}

// ---- TEdit ----

TEdit::TEdit(TComponent* owner) : TWinControl(owner) {
    SetColor(clWindow);
    SetTabStop(true);
}

void TEdit::SetReadOnly(bool v) {
    readOnly_ = v;
    Changed();
}

void TEdit::SetText(const std::string& v) {
    if (v == Text()) return;
    TControl::SetText(v);
    // OnChange also runs for changes made by code, except while the edit is being loaded.
    if (!HasState(csLoading)) CallEvent(OnChange, this);
}

void TEdit::UserSetText(const std::string& v) {
    std::string text = v;
    // A MaxLength of 0 or less means no limit; with 5, typing "abcdefg" keeps "abcde".
    if (maxLength_ > 0 && text.size() > static_cast<size_t>(maxLength_)) text.resize(static_cast<size_t>(maxLength_));
    SetText(text);
}

// ---- TComboBox ----

TComboBox::TComboBox(TComponent* owner) : TWinControl(owner) {
    SetColor(clWindow);
    SetTabStop(true);
}

void TComboBox::SetItems(const TStrings& items) {
    items_.Assign(items);
    // An index past the new list selects nothing; the current text is left as it is.
    if (itemIndex_ >= items_.Count()) itemIndex_ = -1;
    Changed();
}

void TComboBox::SetItemIndex(int v) {
    // An out-of-range index is ignored without notifying.
    if (v < -1 || v >= items_.Count()) return;
    itemIndex_ = v;
    if (v >= 0) TControl::SetText(items_[v]);
    else if (style_ == csDropDownList) TControl::SetText("");
    Changed();
}

void TComboBox::SetStyle(TComboBoxStyle v) {
    style_ = v;
    Changed();
}

void TComboBox::UserSelect(int index) {
    // Choosing the item that is already selected does not run OnChange.
    if (index < 0 || index >= items_.Count() || index == itemIndex_) return;
    SetItemIndex(index);
    CallEvent(OnChange, this);
}

// ---- TPanel ----

TPanel::TPanel(TComponent* owner) : TWinControl(owner) {}

void TPanel::SetBevelInner(TBevelCut v) {
    bevelInner_ = v;
    // A bevel or border change alters ClientRect, so aligned children are re-placed before the
    // panel is reported.
    AlignControls();
    Changed();
}

void TPanel::SetBevelOuter(TBevelCut v) {
    bevelOuter_ = v;
    AlignControls();
    Changed();
}

void TPanel::SetBevelWidth(int v) {
    bevelWidth_ = v;
    AlignControls();
    Changed();
}

void TPanel::SetBorderWidth(int v) {
    borderWidth_ = v;
    AlignControls();
    Changed();
}

void TPanel::SetAlignment(TAlignment v) {
    alignment_ = v;
    Changed();
}

TRect TPanel::ClientRect() const {
    int inset = borderWidth_;
    if (bevelOuter_ != bvNone) inset += bevelWidth_;
    if (bevelInner_ != bvNone) inset += bevelWidth_;
    // Border 2, a raised outer bevel of width 1 and no inner bevel give an inset of 3; a 100x50
    // panel then has the client area (3,3,97,47). The max keeps Right and Bottom from falling
    // below the inset on a tiny panel.
    return {inset, inset, std::max(inset, Width() - inset), std::max(inset, Height() - inset)};
}

// ---- TImage ----

TImage::TImage(TComponent* owner) : TControl(owner) {}

void TImage::SetPictureData(const std::vector<uint8_t>& data) {
    picture_.SetData(data);
    AdjustSize();
    Changed();
}

void TImage::LoadBitmapFile(const std::vector<uint8_t>& file) {
    picture_.LoadBitmapFile(file);
    AdjustSize();
    Changed();
}

void TImage::SetAutoSize(bool v) {
    autoSize_ = v;
    AdjustSize();
    Changed();
}

void TImage::SetStretch(bool v) {
    stretch_ = v;
    Changed();
}

void TImage::SetCenter(bool v) {
    center_ = v;
    Changed();
}

void TImage::AdjustSize() {
    // Without AutoSize, or with no picture, the bounds stay as they are.
    if (!autoSize_ || picture_.Empty()) return;
    SetBounds(Left(), Top(), picture_.Width(), picture_.Height());
}

// ---- TProgressBar ----

TProgressBar::TProgressBar(TComponent* owner) : TWinControl(owner) {}

void TProgressBar::SetMin(int v) {
    min_ = v;
    // Raising Min above Max drags Max along: SetMin(150) with Max 100 makes both 150 and clamps
    // Position to 150.
    if (max_ < min_) max_ = min_;
    SetPosition(position_);
    Changed();
}

void TProgressBar::SetMax(int v) {
    max_ = v;
    if (min_ > max_) min_ = max_;
    SetPosition(position_);
    Changed();
}

void TProgressBar::SetPosition(int v) {
    v = std::clamp(v, min_, max_);
    if (v == position_) return;
    position_ = v;
    Changed();
}

// ---- TTimer ----

TTimer::TTimer(TComponent* owner) : TComponent(owner) {}

TTimer::~TTimer() { ui_detail::TimerRemove(this); }

void TTimer::SetEnabled(bool v) {
    if (v == enabled_) return;
    enabled_ = v;
    Update();
}

void TTimer::SetInterval(unsigned v) {
    if (v == interval_) return;
    interval_ = v;
    Update();
}

void TTimer::SetOnTimer(TNotifyEvent handler) {
    onTimer_ = std::move(handler);
    Update();
}

// The timer is active only when it is enabled, its interval is above zero and a handler is set;
// Interval 0 passes false.
void TTimer::Update() { ui_detail::TimerUpdate(this, enabled_ && interval_ > 0 && onTimer_, interval_); }

}  // namespace pck
