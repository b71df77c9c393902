/*
 * Registers the control, timer and form classes with the class registry, describing each property
 * as a TPropInfo. A TPropInfo holds a setter and a getter that convert between TValue and the
 * typed accessors, an optional predicate saying whether the value is stored, and, for events, a
 * binder that takes a handler wrapped in std::any. Enumerations go through name tables whose index
 * is the value, and sets go through bit tables. Colours and character sets accept either a known
 * identifier or a number. RegisterUiClasses runs the three registration groups once.
 */
#include "platform/ui/UiClasses.h"

#include <utility>

#include "platform/classes/ClassRegistry.h"
#include "platform/ui/Forms.h"

namespace pck {

namespace {

// An enumeration's identifiers in the order of its values.
template <class E>
struct EnumNames {
    // Identifiers indexed by enum value: Names[i] stands for the value i, so each table must list
    // its identifiers in the enum's declaration order starting from zero.
    std::vector<const char*> Names;

    // Matches the identifier exactly against each name and casts its index to E. For example,
    // "alLeft" is at index 3 in kAlign and gives static_cast<TAlign>(3). An unknown or misspelt
    // identifier throws EPropertyValueError naming the property.
    E FromValue(const TValue& v, const char* property) const {
        const std::string& name = v.AsIdent();
        for (size_t i = 0; i < Names.size(); ++i)
            if (name == Names[i]) return static_cast<E>(i);
        throw EPropertyValueError("\"" + name + "\" is not a valid value for " + property);
    }
    // A value outside the table yields an empty identifier instead of indexing past the end of
    // Names.
    TValue ToValue(E e) const {
        auto i = static_cast<size_t>(e);
        return TValue::MakeIdent(i < Names.size() ? Names[i] : "");
    }
};

// Reordering or inserting a name in any of these tables changes which enum value each identifier
// reads as.
const EnumNames<TAlign> kAlign{{"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"}};
const EnumNames<TAlignment> kAlignment{{"taLeftJustify", "taRightJustify", "taCenter"}};
const EnumNames<TBevelCut> kBevel{{"bvNone", "bvLowered", "bvRaised", "bvSpace"}};
const EnumNames<TComboBoxStyle> kComboStyle{
    {"csDropDown", "csSimple", "csDropDownList", "csOwnerDrawFixed", "csOwnerDrawVariable"}};
const EnumNames<TFormBorderStyle> kBorderStyle{
    {"bsNone", "bsSingle", "bsSizeable", "bsDialog", "bsToolWindow", "bsSizeToolWin"}};
const EnumNames<TPosition> kPosition{{"poDesigned", "poDefault", "poDefaultPosOnly", "poDefaultSizeOnly",
                                      "poScreenCenter", "poDesktopCenter", "poMainFormCenter",
                                      "poOwnerFormCenter"}};
const EnumNames<TWindowState> kWindowState{{"wsNormal", "wsMinimized", "wsMaximized"}};

// One member of a set property: its identifier and the bit it sets in the uint8_t mask.
struct SetFlag {
    const char* Name;
    uint8_t Bit;
};
// The order of the entries fixes the order in which SetToValue writes the names.
constexpr SetFlag kFontStyles[] = {{"fsBold", fsBold}, {"fsItalic", fsItalic}, {"fsUnderline", fsUnderline},
                                   {"fsStrikeOut", fsStrikeOut}};
constexpr SetFlag kBorderIcons[] = {{"biSystemMenu", biSystemMenu}, {"biMinimize", biMinimize},
                                    {"biMaximize", biMaximize}, {"biHelp", biHelp}};

// ORs the bit of every listed name into the mask, so {fsBold, fsItalic} gives fsBold | fsItalic
// and an empty set gives 0. A name listed twice changes nothing, and any name missing from the
// table throws.
template <size_t N>
uint8_t SetFromValue(const TValue& v, const SetFlag (&flags)[N], const char* property) {
    uint8_t bits = 0;
    for (const std::string& name : v.AsSet()) {
        bool known = false;
        for (const SetFlag& f : flags)
            if (name == f.Name) {
                bits = static_cast<uint8_t>(bits | f.Bit);
                known = true;
            }
        if (!known) throw EPropertyValueError("\"" + name + "\" is not a valid element of " + property);
    }
    return bits;
}

// Lists the names of the set bits in table order; bits that no table entry covers are dropped.
template <size_t N>
TValue SetToValue(uint8_t bits, const SetFlag (&flags)[N]) {
    std::vector<std::string> names;
    for (const SetFlag& f : flags)
        if (bits & f.Bit) names.push_back(f.Name);
    return TValue::MakeSet(std::move(names));
}

// An identifier must be a colour name that IdentToColor knows, otherwise it throws; any other kind
// of value is read as a 32-bit integer and cast to TColor.
TColor ColorFromValue(const TValue& v) {
    if (v.kind == TValue::Kind::Ident) {
        TColor c;
        if (!IdentToColor(v.Str, c)) throw EPropertyValueError("\"" + v.Str + "\" is not a colour");
        return c;
    }
    return static_cast<TColor>(v.AsInt32());
}

// Writes the colour's identifier when ColorToIdent finds one, else the plain number, so named
// colours are written back by name.
TValue ColorToValue(TColor c) {
    std::string ident = ColorToIdent(c);
    return ident.empty() ? TValue::MakeInt(c) : TValue::MakeIdent(ident);
}

struct NamedCharset {
    const char* Name;
    int Value;
};
// Character sets that may appear as identifiers; any other value travels as a plain number.
constexpr NamedCharset kCharsets[] = {{"ANSI_CHARSET", 0},   {"DEFAULT_CHARSET", 1}, {"SYMBOL_CHARSET", 2},
                                      {"EASTEUROPE_CHARSET", 238}, {"RUSSIAN_CHARSET", 204},
                                      {"OEM_CHARSET", 255}};

// Identifiers are looked up in kCharsets and an unknown one throws; integers pass through
// unchecked.
int CharsetFromValue(const TValue& v) {
    if (v.kind == TValue::Kind::Ident) {
        for (const NamedCharset& c : kCharsets)
            if (v.Str == c.Name) return c.Value;
        throw EPropertyValueError("\"" + v.Str + "\" is not a character set");
    }
    return v.AsInt32();
}

// The first table entry with this value supplies the name; an unlisted value is written as an
// integer.
TValue CharsetToValue(int charset) {
    for (const NamedCharset& c : kCharsets)
        if (c.Value == charset) return TValue::MakeIdent(c.Name);
    return TValue::MakeInt(charset);
}

// Downcasts a component to the class a property belongs to; a reference dynamic_cast throws
// std::bad_cast when the component is not a T.
template <class T>
T& As(TComponent& c) {
    return dynamic_cast<T&>(c);
}
template <class T>
const T& As(const TComponent& c) {
    return dynamic_cast<const T&>(c);
}

// A property of class T read and written as a TValue.
template <class T, class Set, class Get>
TPropInfo Prop(const char* name, Set set, Get get, TPropStored stored = {}) {
    // Wraps the typed set and get lambdas, copied into the closures, in component-level ones that
    // first cast with As<T>. The last slot, the event binder, stays empty, and stored is empty
    // unless given.
    return {name, [set](TComponent& c, const TValue& v) { set(As<T>(c), v); },
            [get](const TComponent& c) -> TValue { return get(As<T>(c)); }, std::move(stored), {}};
}

// A property whose setter accepts the value and has no effect here: the designer's bookkeeping.
TPropInfo DesignerOnly(const char* name) {
    // Only the setter is filled, and it ignores the value, so loading such a property changes
    // nothing; the property has no getter.
    return {name, [](TComponent&, const TValue&) {}, {}, {}, {}};
}

template <class T, class Sig>
TPropInfo EventProp(const char* name, std::function<Sig> T::*member) {
    // Binds a handler held in a std::any. An empty any clears the member. Otherwise the any must
    // hold exactly std::function<Sig>, since any_cast on a pointer returns null for any other
    // type, even a callable that would convert.
    return {name, {}, {}, {}, [name, member](TComponent& c, const std::any& handler) {
                T& instance = As<T>(c);
                if (!handler.has_value()) {
                    instance.*member = nullptr;
                    return;
                }
                const auto* fn = std::any_cast<std::function<Sig>>(&handler);
                if (!fn) throw EPropertyValueError(std::string("the handler does not fit the event ") + name);
                instance.*member = *fn;
            }};
}

// The font's dotted properties, each changing one field of the control's own font.
template <class Apply>
void SetFontField(TControl& c, Apply apply) {
    // Copies the whole font, changes one field and sets it back, so each dotted property leaves
    // the font's other fields as they were.
    TFont font = c.Font();
    apply(font);
    c.SetFont(font);
}

void RegisterControl() {
    // Font and colour properties are stored only while the control does not take them from its
    // parent.
    auto fontStored = [](const TComponent& c) { return !As<TControl>(c).ParentFont(); };
    auto colorStored = [](const TComponent& c) { return !As<TControl>(c).ParentColor(); };
    // TControl and TWinControl are registered by name only, as TForm is. They come first because
    // the other classes name them as parents.
    RegisterClass("TControl", "TComponent")
        .AddProperty(Prop<TControl>("Left", [](TControl& c, const TValue& v) { c.SetLeft(v.AsInt32()); },
                                    [](const TControl& c) { return TValue::MakeInt(c.Left()); }))
        .AddProperty(Prop<TControl>("Top", [](TControl& c, const TValue& v) { c.SetTop(v.AsInt32()); },
                                    [](const TControl& c) { return TValue::MakeInt(c.Top()); }))
        .AddProperty(Prop<TControl>("Width", [](TControl& c, const TValue& v) { c.SetWidth(v.AsInt32()); },
                                    [](const TControl& c) { return TValue::MakeInt(c.Width()); }))
        .AddProperty(Prop<TControl>("Height", [](TControl& c, const TValue& v) { c.SetHeight(v.AsInt32()); },
                                    [](const TControl& c) { return TValue::MakeInt(c.Height()); }))
        .AddProperty(Prop<TControl>("Align", [](TControl& c, const TValue& v) { c.SetAlign(kAlign.FromValue(v, "Align")); },
                                    [](const TControl& c) { return kAlign.ToValue(c.Align()); },
                                    [](const TComponent& c) { return As<TControl>(c).Align() != alNone; }))
        .AddProperty(Prop<TControl>("Caption", [](TControl& c, const TValue& v) { c.SetCaption(v.AsString()); },
                                    [](const TControl& c) { return TValue::MakeString(c.Caption()); }))
        .AddProperty(Prop<TControl>("Color", [](TControl& c, const TValue& v) { c.SetColor(ColorFromValue(v)); },
                                    [](const TControl& c) { return ColorToValue(c.Color()); }, colorStored))
        .AddProperty(Prop<TControl>("ParentColor", [](TControl& c, const TValue& v) { c.SetParentColor(v.AsBool()); },
                                    [](const TControl& c) { return TValue::MakeBool(c.ParentColor()); }))
        .AddProperty(Prop<TControl>(
            "Font.Charset", [](TControl& c, const TValue& v) { SetFontField(c, [&](TFont& f) { f.Charset = CharsetFromValue(v); }); },
            [](const TControl& c) { return CharsetToValue(c.Font().Charset); }, fontStored))
        .AddProperty(Prop<TControl>(
            "Font.Color", [](TControl& c, const TValue& v) { SetFontField(c, [&](TFont& f) { f.Color = ColorFromValue(v); }); },
            [](const TControl& c) { return ColorToValue(c.Font().Color); }, fontStored))
        .AddProperty(Prop<TControl>(
            "Font.Height", [](TControl& c, const TValue& v) { SetFontField(c, [&](TFont& f) { f.Height = v.AsInt32(); }); },
            [](const TControl& c) { return TValue::MakeInt(c.Font().Height); }, fontStored))
        // A size in points, at the 96 pixels per inch the forms were designed for.
        .AddProperty({"Font.Size",
                      [](TComponent& c, const TValue& v) {
                          // Converts points to a negative pixel height at 96 per inch, rounding to
                          // nearest by adding half of 72 before the integer division. For example,
                          // 8 points gives (768 + 36) / 72 = 11, so Height becomes -11. There is
                          // no getter; the size reads back through Font.Height.
                          SetFontField(As<TControl>(c), [&](TFont& f) { f.Height = -(v.AsInt32() * 96 + 36) / 72; });
                      },
                      {}, {}, {}})
        .AddProperty(Prop<TControl>(
            "Font.Name", [](TControl& c, const TValue& v) { SetFontField(c, [&](TFont& f) { f.Name = v.AsString(); }); },
            [](const TControl& c) { return TValue::MakeString(c.Font().Name); }, fontStored))
        .AddProperty(Prop<TControl>(
            "Font.Style",
            [](TControl& c, const TValue& v) {
                // An unknown style name throws inside the lambda before SetFont is called, so the
                // control's font stays as it was.
                SetFontField(c, [&](TFont& f) { f.Style = SetFromValue(v, kFontStyles, "Font.Style"); });
            },
            [](const TControl& c) { return SetToValue(c.Font().Style, kFontStyles); }, fontStored))
        .AddProperty(Prop<TControl>("ParentFont", [](TControl& c, const TValue& v) { c.SetParentFont(v.AsBool()); },
                                    [](const TControl& c) { return TValue::MakeBool(c.ParentFont()); }))
        .AddProperty(Prop<TControl>("Visible", [](TControl& c, const TValue& v) { c.SetVisible(v.AsBool()); },
                                    [](const TControl& c) { return TValue::MakeBool(c.Visible()); }))
        .AddProperty(Prop<TControl>("Enabled", [](TControl& c, const TValue& v) { c.SetEnabled(v.AsBool()); },
                                    [](const TControl& c) { return TValue::MakeBool(c.Enabled()); }))
        .AddProperty(Prop<TControl>("Hint", [](TControl& c, const TValue& v) { c.SetHint(v.AsString()); },
                                    [](const TControl& c) { return TValue::MakeString(c.Hint()); },
                                    [](const TComponent& c) { return !As<TControl>(c).Hint().empty(); }));

    // TabOrder and TabStop are accessed through TControl; TabOrder is stored only when it is zero
    // or more.
    RegisterClass("TWinControl", "TControl")
        .AddProperty(Prop<TControl>("TabOrder", [](TControl& c, const TValue& v) { c.SetTabOrder(v.AsInt32()); },
                                    [](const TControl& c) { return TValue::MakeInt(c.TabOrder()); },
                                    [](const TComponent& c) { return As<TControl>(c).TabOrder() >= 0; }))
        .AddProperty(Prop<TControl>("TabStop", [](TControl& c, const TValue& v) { c.SetTabStop(v.AsBool()); },
                                    [](const TControl& c) { return TValue::MakeBool(c.TabStop()); }));
}

void RegisterControls() {
    // The classes from here on are registered with their type, and each lists only the properties
    // it adds to the parent it names.
    RegisterClass<TLabel>("TLabel", "TControl")
        .AddProperty(Prop<TLabel>("WordWrap", [](TLabel& c, const TValue& v) { c.SetWordWrap(v.AsBool()); },
                                  [](const TLabel& c) { return TValue::MakeBool(c.WordWrap()); }))
        .AddProperty(Prop<TLabel>("Alignment",
                                  [](TLabel& c, const TValue& v) { c.SetAlignment(kAlignment.FromValue(v, "Alignment")); },
                                  [](const TLabel& c) { return kAlignment.ToValue(c.Alignment()); }))
        .AddProperty(Prop<TLabel>("Transparent", [](TLabel& c, const TValue& v) { c.SetTransparent(v.AsBool()); },
                                  [](const TLabel& c) { return TValue::MakeBool(c.Transparent()); }))
        .AddProperty(Prop<TLabel>("AutoSize", [](TLabel& c, const TValue& v) { c.SetAutoSize(v.AsBool()); },
                                  [](const TLabel& c) { return TValue::MakeBool(c.AutoSize()); }));

    // ModalResult is read and written as a plain integer, and OnClick binds through EventProp to
    // TButton::OnClick.
    RegisterClass<TButton>("TButton", "TWinControl")
        .AddProperty(Prop<TButton>("ModalResult",
                                   [](TButton& c, const TValue& v) { c.SetModalResult(v.AsInt32()); },
                                   [](const TButton& c) { return TValue::MakeInt(c.ModalResult()); }))
        .AddProperty(Prop<TButton>("Default", [](TButton& c, const TValue& v) { c.SetDefault(v.AsBool()); },
                                   [](const TButton& c) { return TValue::MakeBool(c.Default()); }))
        .AddProperty(Prop<TButton>("Cancel", [](TButton& c, const TValue& v) { c.SetCancel(v.AsBool()); },
                                   [](const TButton& c) { return TValue::MakeBool(c.Cancel()); }))
        .AddProperty(EventProp<TButton>("OnClick", &TButton::OnClick));

    // TEdit's OnChange uses the same EventProp binding, so a handler of any other function type is
    // refused.
    RegisterClass<TEdit>("TEdit", "TWinControl")
        .AddProperty(Prop<TEdit>("Text", [](TEdit& c, const TValue& v) { c.SetText(v.AsString()); },
                                 [](const TEdit& c) { return TValue::MakeString(c.Text()); }))
        .AddProperty(Prop<TEdit>("MaxLength", [](TEdit& c, const TValue& v) { c.SetMaxLength(v.AsInt32()); },
                                 [](const TEdit& c) { return TValue::MakeInt(c.MaxLength()); }))
        .AddProperty(Prop<TEdit>("ReadOnly", [](TEdit& c, const TValue& v) { c.SetReadOnly(v.AsBool()); },
                                 [](const TEdit& c) { return TValue::MakeBool(c.ReadOnly()); }))
        .AddProperty(EventProp<TEdit>("OnChange", &TEdit::OnChange));

    RegisterClass<TComboBox>("TComboBox", "TWinControl")
        .AddProperty(Prop<TComboBox>("Style",
                                     [](TComboBox& c, const TValue& v) { c.SetStyle(kComboStyle.FromValue(v, "Style")); },
                                     [](const TComboBox& c) { return kComboStyle.ToValue(c.Style()); }))
        .AddProperty(Prop<TComboBox>("ItemHeight", [](TComboBox& c, const TValue& v) { c.SetItemHeight(v.AsInt32()); },
                                     [](const TComboBox& c) { return TValue::MakeInt(c.ItemHeight()); }))
        .AddProperty(Prop<TComboBox>("DropDownCount",
                                     [](TComboBox& c, const TValue& v) { c.SetDropDownCount(v.AsInt32()); },
                                     [](const TComboBox& c) { return TValue::MakeInt(c.DropDownCount()); }))
        .AddProperty(Prop<TComboBox>(
            "Items.Strings",
            [](TComboBox& c, const TValue& v) {
                // Builds a new list from the value's lines and replaces the items as a whole; the
                // property is stored only while the box has items.
                TStringList items;
                for (const std::string& line : v.AsStringList()) items.Add(line);
                c.SetItems(items);
            },
            [](const TComboBox& c) { return ToValue<std::vector<std::string>>(c.Items().Lines()); },
            [](const TComponent& c) { return As<TComboBox>(c).Items().Count() > 0; }))
        .AddProperty(Prop<TComboBox>("ItemIndex", [](TComboBox& c, const TValue& v) { c.SetItemIndex(v.AsInt32()); },
                                     [](const TComboBox& c) { return TValue::MakeInt(c.ItemIndex()); }))
        .AddProperty(Prop<TComboBox>("Text", [](TComboBox& c, const TValue& v) { c.SetText(v.AsString()); },
                                     [](const TComboBox& c) { return TValue::MakeString(c.Text()); }))
        .AddProperty(EventProp<TComboBox>("OnChange", &TComboBox::OnChange));

    RegisterClass<TPanel>("TPanel", "TWinControl")
        .AddProperty(Prop<TPanel>("BevelInner", [](TPanel& c, const TValue& v) { c.SetBevelInner(kBevel.FromValue(v, "BevelInner")); },
                                  [](const TPanel& c) { return kBevel.ToValue(c.BevelInner()); }))
        .AddProperty(Prop<TPanel>("BevelOuter", [](TPanel& c, const TValue& v) { c.SetBevelOuter(kBevel.FromValue(v, "BevelOuter")); },
                                  [](const TPanel& c) { return kBevel.ToValue(c.BevelOuter()); }))
        .AddProperty(Prop<TPanel>("BevelWidth", [](TPanel& c, const TValue& v) { c.SetBevelWidth(v.AsInt32()); },
                                  [](const TPanel& c) { return TValue::MakeInt(c.BevelWidth()); }))
        .AddProperty(Prop<TPanel>("BorderWidth", [](TPanel& c, const TValue& v) { c.SetBorderWidth(v.AsInt32()); },
                                  [](const TPanel& c) { return TValue::MakeInt(c.BorderWidth()); }))
        .AddProperty(Prop<TPanel>("Alignment",
                                  [](TPanel& c, const TValue& v) { c.SetAlignment(kAlignment.FromValue(v, "Alignment")); },
                                  [](const TPanel& c) { return kAlignment.ToValue(c.Alignment()); }));

    RegisterClass<TImage>("TImage", "TControl")
        .AddProperty(Prop<TImage>("AutoSize", [](TImage& c, const TValue& v) { c.SetAutoSize(v.AsBool()); },
                                  [](const TImage& c) { return TValue::MakeBool(c.AutoSize()); }))
        .AddProperty(Prop<TImage>("Stretch", [](TImage& c, const TValue& v) { c.SetStretch(v.AsBool()); },
                                  [](const TImage& c) { return TValue::MakeBool(c.Stretch()); }))
        .AddProperty(Prop<TImage>("Center", [](TImage& c, const TValue& v) { c.SetCenter(v.AsBool()); },
                                  [](const TImage& c) { return TValue::MakeBool(c.Center()); }))
        .AddProperty(Prop<TImage>("Transparent", [](TImage& c, const TValue& v) { c.SetTransparent(v.AsBool()); },
                                  [](const TImage& c) { return TValue::MakeBool(c.Transparent()); }))
        .AddProperty(Prop<TImage>(
            "Picture.Data",
            [](TImage& c, const TValue& v) {
                // Copies the binary value byte for byte into the picture data, and the getter
                // copies it back the same way; an empty picture is not stored.
                const std::string& bytes = v.AsBinary();
                c.SetPictureData(std::vector<uint8_t>(bytes.begin(), bytes.end()));
            },
            [](const TImage& c) {
                const auto& data = c.Picture().Data();
                return TValue::MakeBinary(std::string(data.begin(), data.end()));
            },
            [](const TComponent& c) { return !As<TImage>(c).Picture().Empty(); }));

    RegisterClass<TProgressBar>("TProgressBar", "TWinControl")
        .AddProperty(Prop<TProgressBar>("Min", [](TProgressBar& c, const TValue& v) { c.SetMin(v.AsInt32()); },
                                        [](const TProgressBar& c) { return TValue::MakeInt(c.Min()); }))
        .AddProperty(Prop<TProgressBar>("Max", [](TProgressBar& c, const TValue& v) { c.SetMax(v.AsInt32()); },
                                        [](const TProgressBar& c) { return TValue::MakeInt(c.Max()); }))
        .AddProperty(Prop<TProgressBar>("Position", [](TProgressBar& c, const TValue& v) { c.SetPosition(v.AsInt32()); },
                                        [](const TProgressBar& c) { return TValue::MakeInt(c.Position()); }))
        .AddProperty(Prop<TProgressBar>("Step", [](TProgressBar& c, const TValue& v) { c.SetStep(v.AsInt32()); },
                                        [](const TProgressBar& c) { return TValue::MakeInt(c.Step()); }));

    RegisterClass<TTimer>("TTimer", "TComponent")
        .AddProperty(Prop<TTimer>("Enabled", [](TTimer& c, const TValue& v) { c.SetEnabled(v.AsBool()); },
                                  [](const TTimer& c) { return TValue::MakeBool(c.Enabled()); }))
        .AddProperty(Prop<TTimer>("Interval",
                                  [](TTimer& c, const TValue& v) {
                                      int32_t ms = v.AsInt32();
                                      // Rejected before the cast because a negative int32
                                      // converted to unsigned would become a very large interval;
                                      // -1, for example, becomes the largest unsigned value.
                                      if (ms < 0) throw EPropertyValueError("Interval cannot be negative");
                                      c.SetInterval(static_cast<unsigned>(ms));
                                  },
                                  [](const TTimer& c) { return TValue::MakeInt(c.Interval()); }))
        .AddProperty({"OnTimer", {}, {}, {}, [](TComponent& c, const std::any& handler) {
                          TTimer& timer = As<TTimer>(c);
                          if (!handler.has_value()) {
                              timer.SetOnTimer(nullptr);
                              return;
                          }
                          // Goes through SetOnTimer instead of a member pointer, but with the same
                          // rules as EventProp: an empty any clears, a TNotifyEvent sets, and
                          // anything else throws.
                          const auto* fn = std::any_cast<TNotifyEvent>(&handler);
                          if (!fn) throw EPropertyValueError("the handler does not fit the event OnTimer");
                          timer.SetOnTimer(*fn);
                      }});
}

// Maps the form-only enums and sets, the client size and the form's events; BorderIcons goes
// through kBorderIcons the way Font.Style goes through kFontStyles.
void RegisterForm() {
    // A form is always the root of its own resource, so the class has no factory.
    RegisterClass("TForm", "TWinControl")
        .AddProperty(Prop<TForm>("BorderStyle",
                                 [](TForm& f, const TValue& v) { f.SetBorderStyle(kBorderStyle.FromValue(v, "BorderStyle")); },
                                 [](const TForm& f) { return kBorderStyle.ToValue(f.BorderStyle()); }))
        .AddProperty(Prop<TForm>("BorderIcons",
                                 [](TForm& f, const TValue& v) { f.SetBorderIcons(SetFromValue(v, kBorderIcons, "BorderIcons")); },
                                 [](const TForm& f) { return SetToValue(f.BorderIcons(), kBorderIcons); }))
        .AddProperty(Prop<TForm>("Position",
                                 [](TForm& f, const TValue& v) { f.SetPosition(kPosition.FromValue(v, "Position")); },
                                 [](const TForm& f) { return kPosition.ToValue(f.Position()); }))
        .AddProperty(Prop<TForm>("WindowState",
                                 [](TForm& f, const TValue& v) { f.SetWindowState(kWindowState.FromValue(v, "WindowState")); },
                                 [](const TForm& f) { return kWindowState.ToValue(f.WindowState()); }))
        .AddProperty(Prop<TForm>("ClientWidth", [](TForm& f, const TValue& v) { f.SetClientWidth(v.AsInt32()); },
                                 [](const TForm& f) { return TValue::MakeInt(f.ClientWidth()); }))
        .AddProperty(Prop<TForm>("ClientHeight", [](TForm& f, const TValue& v) { f.SetClientHeight(v.AsInt32()); },
                                 [](const TForm& f) { return TValue::MakeInt(f.ClientHeight()); }))
        .AddProperty(Prop<TForm>("KeyPreview", [](TForm& f, const TValue& v) { f.SetKeyPreview(v.AsBool()); },
                                 [](const TForm& f) { return TValue::MakeBool(f.KeyPreview()); }))
        // Visible on a form only says whether to show it at creation; forms here are shown by code.
        .AddProperty(DesignerOnly("Visible"))
        .AddProperty(DesignerOnly("OldCreateOrder"))
        .AddProperty(DesignerOnly("PixelsPerInch"))
        .AddProperty(DesignerOnly("TextHeight"))
        .AddProperty(DesignerOnly("Scaled"))
        .AddProperty(EventProp<TForm>("OnCreate", &TForm::OnCreate))
        .AddProperty(EventProp<TForm>("OnShow", &TForm::OnShow))
        .AddProperty(EventProp<TForm>("OnHide", &TForm::OnHide))
        .AddProperty(EventProp<TForm>("OnPaint", &TForm::OnPaint))
        .AddProperty(EventProp<TForm>("OnResize", &TForm::OnResize))
        .AddProperty(EventProp<TForm>("OnCloseQuery", &TForm::OnCloseQuery));
}

}  // namespace

void RegisterUiClasses() {
    // The flag is set before any registration, so a later call, including one made while
    // registering, returns at once.
    static bool done = false;
    if (done) return;
    done = true;
    // TControl and TWinControl are registered before the concrete controls and the form that name
    // them as parents.
    RegisterControl();
    RegisterControls();
    RegisterForm();
}

}  // namespace pck
