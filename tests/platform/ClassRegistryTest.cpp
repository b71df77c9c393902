/*
 * Checks the class registry used for streaming. Classes registered by RegisterTestClasses are
 * looked up by name and created with an owner, and their properties, methods and fields are found
 * by name. Typed setters refuse values of the wrong kind. Events take handlers bound to a root
 * object, and the handler's signature is checked when it is assigned.
 */
#include <gtest/gtest.h>

#include "platform/classes/ClassRegistry.h"
#include "tests/platform/StreamingClasses.h"

namespace pck::test {
namespace {

class StreamingRegistry : public ::testing::Test {
protected:
    // The test classes are registered before each test so every lookup below finds them.
    void SetUp() override { RegisterTestClasses(); }
};

TEST_F(StreamingRegistry, CreatesByNameAndFindsInheritedPropertiesCaseInsensitively) {
    // The lowercase name still finds TTestControl, so class lookup ignores case. InheritsFrom
    // follows the parents up to TComponent.
    const TClassInfo* info = FindClass("ttestcontrol");
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->InheritsFrom("TComponent"));
    EXPECT_FALSE(info->InheritsFrom("TTestForm"));
    TComponent owner(nullptr);
    TComponent* c = info->Create(&owner);
    EXPECT_EQ(c->ClassName(), "TTestControl");
    EXPECT_EQ(c->Owner(), &owner);

    // A dotted path names a property of a nested object and is also matched without regard to
    // case.
    const TPropInfo* prop = info->FindProperty("font.height");
    ASSERT_NE(prop, nullptr);
    prop->Set(*c, TValue::MakeInt(-11));
    EXPECT_EQ(static_cast<TTestControl*>(c)->fontHeight, -11);
    EXPECT_EQ(prop->Get(*c), TValue::MakeInt(-11));
    EXPECT_EQ(info->FindProperty("NoSuch"), nullptr);
    EXPECT_EQ(FindClass("TNoSuchClass"), nullptr);
    // Get throws EClassNotFound where FindClass returns null.
    EXPECT_THROW(TClassRegistry::Instance().Get("TNoSuchClass"), EClassNotFound);
    // A root-only class has no factory.
    EXPECT_THROW(FindClass("TTestForm")->Create(&owner), EClassNotFound);
}

TEST_F(StreamingRegistry, TypedSettersRejectValuesOfAnotherKind) {
    TTestControl c(nullptr);
    const TClassInfo& info = TClassRegistry::Instance().Get("TTestControl");
    struct Case {
        const char* property;
        TValue wrong;
    } cases[] = {
        {"Left", TValue::MakeString("12")},
        {"Left", TValue::MakeInt(int64_t{1} << 40)},  // beyond a 32-bit Integer
        {"Caption", TValue::MakeInt(3)},
        {"Visible", TValue::MakeIdent("True")},
        {"Align", TValue::MakeString("alClient")},
        {"Font.Style", TValue::MakeIdent("fsBold")},
        {"Items.Strings", TValue::MakeList({TValue::MakeInt(1)})},
        {"Picture.Data", TValue::MakeString("x")},
    };
    // Each value is of the wrong kind or out of range. Every set throws, and the fields keep their
    // defaults.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.property);
        EXPECT_THROW(info.FindProperty(k.property)->Set(c, k.wrong), EPropertyValueError);
    }
    EXPECT_EQ(c.left, 0);
    EXPECT_EQ(c.caption, "");
}

TEST_F(StreamingRegistry, MethodsBindToTheRootAndEventsCheckTheSignature) {
    TTestForm form(nullptr);
    TTestControl* button = new TTestControl(&form);
    button->SetName("btnOk");
    const TClassInfo& formInfo = TClassRegistry::Instance().Get("TTestForm");
    const TClassInfo& controlInfo = TClassRegistry::Instance().Get("TTestControl");

    // FindMethod gives a method of the form class, and Bind ties it to this form, so the event
    // calls into it.
    controlInfo.FindProperty("OnClick")->SetEvent(*button, formInfo.FindMethod("btnClick")->Bind(form));
    ASSERT_TRUE(button->OnClick);
    button->OnClick(button);
    EXPECT_EQ(form.clicks, std::vector<std::string>{"btnOk"});

    controlInfo.FindProperty("OnProgress")->SetEvent(*button, formInfo.FindMethod("Progress")->Bind(form));
    bool cancel = false;
    button->OnProgress(button, 80, cancel);
    // The bound Progress handler sets cancel, showing that the three-argument event reaches it.
    EXPECT_TRUE(cancel);

    // A handler of another signature is refused and leaves the event as it was.
    EXPECT_THROW(controlInfo.FindProperty("OnClick")->SetEvent(*button, formInfo.FindMethod("Progress")->Bind(form)),
                 EPropertyValueError);
    EXPECT_TRUE(button->OnClick);
    // An empty std::any clears the event.
    controlInfo.FindProperty("OnClick")->SetEvent(*button, std::any());
    EXPECT_FALSE(button->OnClick);

    // Fields are found without regard to case. Binding a component that is not of the field's
    // class is refused.
    formInfo.FindField("btnok")->Bind(form, button);
    EXPECT_EQ(form.btnOk, button);
    TComponent plain(nullptr);
    EXPECT_THROW(formInfo.FindField("btnOk")->Bind(form, &plain), EPropertyValueError);
}

TEST_F(StreamingRegistry, WritablePropertiesComeInRegistrationOrder) {
    const TClassInfo& info = TClassRegistry::Instance().Get("TTestControl");
    std::vector<std::string> names;
    // Only writable properties are listed, nested ones included, in the order they were
    // registered.
    for (const TPropInfo* p : info.WritableProperties()) names.push_back(p->Name);
    EXPECT_EQ(names, (std::vector<std::string>{"Left", "Caption", "Font.Height", "Visible", "Align", "Font.Style",
                                               "Items.Strings", "Ratio", "Big", "Picture.Data"}));
}

}  // namespace
}  // namespace pck::test
