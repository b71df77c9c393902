/*
 * Registers TTestControl and TTestForm with the class registry so the streaming tests can reach
 * their properties, events, methods and fields by name. Each property is a setter and getter
 * lambda over a plain field, and dotted names such as Font.Height map to flat fields.
 * RegisterTestClasses must run before these classes are streamed, and calling it again registers
 * nothing twice.
 */
#include "tests/platform/StreamingClasses.h"

namespace pck::test {

void RegisterTestClasses() {
    // Only TTestControl is looked up. Both classes are registered in the same call, so finding it
    // means there is nothing left to do.
    if (FindClass("TTestControl")) return;
    using C = TTestControl;
    RegisterClass<C>("TTestControl", "TComponent")
        .Property<C, int32_t>(
            "Left",
            [](C& c, int32_t v) {
                c.left = v;
                // Keeps the ComponentState seen while the reader assigns Left, so tests can
                // compare it with the state seen later in Loaded.
                c.stateSeenInSetter = c.ComponentState();
            },
            [](const C& c) { return c.left; }, [](const TComponent& c) { return static_cast<const C&>(c).left != 0; })
        .Property<C, std::string>("Caption", [](C& c, std::string v) { c.caption = std::move(v); },
                                  [](const C& c) { return c.caption; })
        .Property<C, int32_t>("Font.Height", [](C& c, int32_t v) { c.fontHeight = v; },
                              [](const C& c) { return c.fontHeight; })
        .Property<C, bool>("Visible", [](C& c, bool v) { c.visible = v; }, [](const C& c) { return c.visible; })
        .Property<C, TIdent>("Align", [](C& c, TIdent v) { c.align = v.Name; }, [](const C& c) { return TIdent{c.align}; })
        .Property<C, TIdentSet>("Font.Style", [](C& c, TIdentSet v) { c.styles = v.Names; },
                                [](const C& c) { return TIdentSet{c.styles}; })
        .Property<C, std::vector<std::string>>("Items.Strings", [](C& c, std::vector<std::string> v) { c.items = v; },
                                               [](const C& c) { return c.items; })
        .Property<C, double>("Ratio", [](C& c, double v) { c.ratio = v; }, [](const C& c) { return c.ratio; })
        .Property<C, int64_t>("Big", [](C& c, int64_t v) { c.big = v; }, [](const C& c) { return c.big; })
        .Property<C, TBytes>("Picture.Data", [](C& c, TBytes v) { c.picture = v.Data; },
                             [](const C& c) { return TBytes{c.picture}; })
        .Event<C>("OnClick", &C::OnClick)
        .Event<C>("OnProgress", &C::OnProgress);
    RegisterClass("TTestForm", "TComponent")
        .Property<TTestForm, std::string>("Caption", [](TTestForm& f, std::string v) { f.caption = std::move(v); },
                                          [](const TTestForm& f) { return f.caption; })
        .Method<TTestForm>("btnClick", &TTestForm::btnClick)
        .Method<TTestForm>("Progress", &TTestForm::Progress)
        .Field<TTestForm>("btnOk", &TTestForm::btnOk);
}

}  // namespace pck::test
