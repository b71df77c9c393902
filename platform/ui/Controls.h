#pragma once
// The controls the forms are made of. They are plain objects: they keep their properties and tell
// their form when something visible changed; the running backend draws them and feeds user input
// back (a click, typed text) through the methods marked as the backends' entry points.
#include <functional>
#include <string>
#include <vector>

#include "platform/classes/Component.h"
#include "platform/classes/Strings.h"
#include "platform/ui/Graphics.h"

namespace pck {

class TForm;
class TWinControl;

using TNotifyEvent = std::function<void(TComponent* Sender)>;

// Calls an event handler through a copy, so a handler may reassign or clear its own event.
template <class Event, class... Args>
void CallEvent(const Event& event, Args&&... args) {
    if (!event) return;
    Event copy = event;
    copy(std::forward<Args>(args)...);
}

using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };

class TControl : public TComponent {
public:
    explicit TControl(TComponent* owner);
    ~TControl() override;
    std::string ClassName() const override { return "TControl"; }

    TWinControl* Parent() const { return parent_; }
    void SetParent(TWinControl* parent);

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
    void SetTop(int v) { SetBounds(left_, v, width_, height_); }
    void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
    void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
    virtual void SetBounds(int left, int top, int width, int height);
    TRect BoundsRect() const { return {left_, top_, left_ + width_, top_ + height_}; }

    bool Visible() const { return visible_; }
    virtual void SetVisible(bool v);
    // Visible, and so are all its parents.
    bool Showing() const;
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool v);

    // Caption and Text are one text, as on the platform.
    const std::string& Caption() const { return text_; }
    void SetCaption(const std::string& v) { SetText(v); }
    const std::string& Text() const { return text_; }
    virtual void SetText(const std::string& v);

    TColor Color() const { return color_; }
    void SetColor(TColor v);
    bool ParentColor() const { return parentColor_; }
    void SetParentColor(bool v);
    // The colour the control is drawn in (its parent's while ParentColor is set).
    TColor EffectiveColor() const;

    const TFont& Font() const { return font_; }
    void SetFont(const TFont& v);
    bool ParentFont() const { return parentFont_; }
    void SetParentFont(bool v);
    const TFont& EffectiveFont() const;

    TAlign Align() const { return align_; }
    void SetAlign(TAlign v);
    int TabOrder() const { return tabOrder_; }
    void SetTabOrder(int v) { tabOrder_ = v; }
    bool TabStop() const { return tabStop_; }
    void SetTabStop(bool v) { tabStop_ = v; }
    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& v) { hint_ = v; }

    // The form this control is on (itself for a form), or null.
    TForm* ParentForm() const;
    void Loaded() override;
    // Form streaming: a control read from a form takes the control it was nested in as its parent.
    void SetParentComponent(TComponent* value) override;
    TComponent* GetParentComponent() const override;
    // Recomputes the size of a control that sizes itself to its content (needs the backend's fonts).
    virtual void AdjustSize() {}

protected:
    // Tells the realised form that the control's look changed.
    void Changed();

private:
    friend class TWinControl;
    TWinControl* parent_ = nullptr;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool visible_ = true;
    bool enabled_ = true;
    std::string text_;
    TColor color_ = clBtnFace;
    bool parentColor_ = true;
    TFont font_;
    bool parentFont_ = true;
    TAlign align_ = alNone;
    int tabOrder_ = -1;
    bool tabStop_ = false;
    std::string hint_;
};

class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* owner);
    ~TWinControl() override;
    std::string ClassName() const override { return "TWinControl"; }

    int ControlCount() const { return static_cast<int>(controls_.size()); }
    TControl* Controls(int index) const { return controls_.at(static_cast<size_t>(index)); }
    const std::vector<TControl*>& ControlList() const { return controls_; }
    // The children in tab order (ties keep their insertion order).
    std::vector<TControl*> TabOrderList() const;
    // Form streaming writes the children that the root owns nested in their parent.
    void GetChildren(const std::function<void(TComponent*)>& proc, TComponent* root) const override;

    void SetBounds(int left, int top, int width, int height) override;
    // The area that aligned children share, in this control's coordinates.
    virtual TRect ClientRect() const;
    // Places the aligned children (alTop, alBottom, alLeft, alRight, alClient) in the client area.
    void AlignControls();

private:
    friend class TControl;
    std::vector<TControl*> controls_;
};

class TLabel : public TControl {
public:
    explicit TLabel(TComponent* owner);
    std::string ClassName() const override { return "TLabel"; }
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool v);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment v);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool v);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool v);
    void SetText(const std::string& v) override;
    void AdjustSize() override;

private:
    bool wordWrap_ = false;
    TAlignment alignment_ = taLeftJustify;
    bool transparent_ = false;
    bool autoSize_ = true;
};

class TButton : public TWinControl {
public:
    explicit TButton(TComponent* owner);
    std::string ClassName() const override { return "TButton"; }
    TModalResult ModalResult() const { return modalResult_; }
    void SetModalResult(TModalResult v) { modalResult_ = v; }
    // The Enter key presses the default button, the Escape key the cancel button.
    bool Default() const { return default_; }
    void SetDefault(bool v);
    bool Cancel() const { return cancel_; }
    void SetCancel(bool v) { cancel_ = v; }
    TNotifyEvent OnClick;
    // A press of the button (backends' entry point): the form takes the button's modal result, then
    // OnClick runs. A disabled or hidden button does nothing.
    void Click();

private:
    TModalResult modalResult_ = mrNone;
    bool default_ = false;
    bool cancel_ = false;
};

class TEdit : public TWinControl {
public:
    explicit TEdit(TComponent* owner);
    std::string ClassName() const override { return "TEdit"; }
    int MaxLength() const { return maxLength_; }
    void SetMaxLength(int v) { maxLength_ = v; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v);
    void SetText(const std::string& v) override;
    TNotifyEvent OnChange;
    // Text typed by the user (backends' entry point): cut to MaxLength, OnChange runs.
    void UserSetText(const std::string& v);

private:
    int maxLength_ = 0;
    bool readOnly_ = false;
};

class TComboBox : public TWinControl {
public:
    explicit TComboBox(TComponent* owner);
    std::string ClassName() const override { return "TComboBox"; }
    const TStrings& Items() const { return items_; }
    void SetItems(const TStrings& items);
    int ItemIndex() const { return itemIndex_; }
    // -1 selects nothing; an index outside the list is ignored.
    void SetItemIndex(int v);
    TComboBoxStyle Style() const { return style_; }
    void SetStyle(TComboBoxStyle v);
    int ItemHeight() const { return itemHeight_; }
    void SetItemHeight(int v) { itemHeight_ = v; }
    int DropDownCount() const { return dropDownCount_; }
    void SetDropDownCount(int v) { dropDownCount_ = v; }
    TNotifyEvent OnChange;
    // A choice by the user (backends' entry point).
    void UserSelect(int index);

private:
    TStringList items_;
    int itemIndex_ = -1;
    TComboBoxStyle style_ = csDropDown;
    int itemHeight_ = 13;
    int dropDownCount_ = 8;
};

class TPanel : public TWinControl {
public:
    explicit TPanel(TComponent* owner);
    std::string ClassName() const override { return "TPanel"; }
    TBevelCut BevelInner() const { return bevelInner_; }
    void SetBevelInner(TBevelCut v);
    TBevelCut BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(TBevelCut v);
    int BevelWidth() const { return bevelWidth_; }
    void SetBevelWidth(int v);
    int BorderWidth() const { return borderWidth_; }
    void SetBorderWidth(int v);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment v);
    TRect ClientRect() const override;

private:
    TBevelCut bevelInner_ = bvNone;
    TBevelCut bevelOuter_ = bvRaised;
    int bevelWidth_ = 1;
    int borderWidth_ = 0;
    TAlignment alignment_ = taCenter;
};

class TImage : public TControl {
public:
    explicit TImage(TComponent* owner);
    std::string ClassName() const override { return "TImage"; }
    const TPicture& Picture() const { return picture_; }
    // Loads the picture's stored form ("Picture.Data"); throws Exception when it is malformed.
    void SetPictureData(const std::vector<uint8_t>& data);
    void LoadBitmapFile(const std::vector<uint8_t>& file);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool v);
    bool Stretch() const { return stretch_; }
    void SetStretch(bool v);
    bool Center() const { return center_; }
    void SetCenter(bool v);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool v) { transparent_ = v; }
    void AdjustSize() override;

private:
    TPicture picture_;
    bool autoSize_ = false;
    bool stretch_ = false;
    bool center_ = false;
    bool transparent_ = false;
};

class TProgressBar : public TWinControl {
public:
    explicit TProgressBar(TComponent* owner);
    std::string ClassName() const override { return "TProgressBar"; }
    int Min() const { return min_; }
    void SetMin(int v);
    int Max() const { return max_; }
    void SetMax(int v);
    int Position() const { return position_; }
    // Clamped to Min..Max.
    void SetPosition(int v);
    int Step() const { return step_; }
    void SetStep(int v) { step_ = v; }

private:
    int min_ = 0;
    int max_ = 100;
    int position_ = 0;
    int step_ = 10;
};

// A timer ticks every Interval milliseconds while it is enabled and has an OnTimer handler. Ticks are
// served by the message loop (and by ProcessMessages), never in the middle of other work, and a tick
// never re-enters a handler of the same timer that is still running.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* owner);
    ~TTimer() override;
    std::string ClassName() const override { return "TTimer"; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool v);
    unsigned Interval() const { return interval_; }
    void SetInterval(unsigned v);
    const TNotifyEvent& OnTimer() const { return onTimer_; }
    void SetOnTimer(TNotifyEvent handler);

private:
    void Update();
    bool enabled_ = true;
    unsigned interval_ = 1000;
    TNotifyEvent onTimer_;
};

}  // namespace pck
