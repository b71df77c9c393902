/*
 * Checks the text-form parser. ParseTextForm turns nested object ... end text into a TFormNode of
 * ordered properties and child nodes, and on bad input it throws EFormError with a message that
 * starts with file(line). One test also writes the parsed tree to a memory stream through TWriter
 * and reads it back with ReadFormTree, so every value form must also survive the binary encoding.
 */
#include <gtest/gtest.h>

#include "platform/classes/FormReader.h"
#include "platform/classes/FormWriter.h"
#include "platform/classes/Streams.h"
#include "platform/classes/TextForm.h"

namespace pck::test {
namespace {

// Parses one value by wrapping it as property P of a minimal object. When no property comes back,
// it returns an empty TValue instead of indexing an empty vector.
TValue ValueOf(const std::string& text) {
    TFormNode node = ParseTextForm("object a: T\n P = " + text + "\nend\n", "v.dfm");
    EXPECT_EQ(node.Properties.size(), 1u);
    return node.Properties.empty() ? TValue{} : node.Properties[0].Value;
}

TEST(StreamingTextForm, ParsesEveryValueForm) {
    TValue collection;
    collection.kind = TValue::Kind::Collection;
    // In the expected collection, the first item has no index and the second carries index 3,
    // matching item [3] in the text.
    collection.Collection.push_back({false, 0, {{"Width", TValue::MakeInt(50)}}});
    collection.Collection.push_back({true, 3, {{"Text", TValue::MakeString("x")}}});
    // Hex literals are taken as signed 32-bit values, so $FFFFFFFF is -1. An s suffix keeps single
    // precision, so 1.1s equals float 1.1. A c suffix rounds to four decimals, so 2.00005c is
    // 2.0001.
    struct Case {
        const char* text;
        TValue expected;
    } cases[] = {
        {"-11", TValue::MakeInt(-11)},
        {"$FF", TValue::MakeInt(255)},
        {"$FFFFFFFF", TValue::MakeInt(-1)},
        {"1.5", TValue::MakeFloat(1.5)},
        {"2.5e2", TValue::MakeFloat(250)},
        {"1.25s", TValue::MakeFloat(1.25, vaSingle)},
        {"1.1s", TValue::MakeFloat(static_cast<float>(1.1), vaSingle)},
        {"2.00005c", TValue::MakeFloat(2.0001, vaCurrency)},
        {"-$8000000000000000", TValue::MakeInt(INT64_MIN)},
        {"'It''s'", TValue::MakeString("It's")},
        {"'a'#13#10'b'", TValue::MakeString("a\r\nb")},
        {"#$41'b'", TValue::MakeString("Ab")},
        {"'one ' +\n   'two'", TValue::MakeString("one two")},
        {"''", TValue::MakeString("")},
        {"clNavy", TValue::MakeIdent("clNavy")},
        {"True", TValue::MakeBool(true)},
        {"false", TValue::MakeBool(false)},
        {"nil", TValue::MakeNil()},
        {"[]", TValue::MakeSet({})},
        {"[biSystemMenu, biMinimize]", TValue::MakeSet({"biSystemMenu", "biMinimize"})},
        {"('a'\n 'b')", TValue::MakeList({TValue::MakeString("a"), TValue::MakeString("b")})},
        {"{ 00 ff\n 10 }", TValue::MakeBinary(std::string("\x00\xff\x10", 3))},
        {"<\n item\n Width = 50\n end\n item [3]\n Text = 'x'\n end>", collection},
    };
    // Each case is also added as another P of one object, so the round trip below covers every
    // value form in a single tree.
    std::string all = "object a: T\n";
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(ValueOf(k.text), k.expected);
        all += std::string(" P = ") + k.text + "\n";
    }
    all += "end\n";

    // Every value reads back from the binary form as it was parsed.
    TFormNode tree = ParseTextForm(all, "all.dfm");
    TMemoryStream out;
    TWriter writer(out);
    writer.WriteSignature();
    WriteFormTree(writer, tree);
    EXPECT_EQ(ReadFormTree(out.Bytes().data(), out.Bytes().size(), "all"), tree);
}

TEST(StreamingTextForm, NestsObjectsAndKeepsPropertyOrder) {
    TFormNode node = ParseTextForm(
        "object frmOptions: TfrmOptions\n  Caption = 'Options'\n  Font.Height = -11\n"
        "  object Panel1: TPanel\n    object lblIntro: TLabel\n    end\n  end\n"
        "  object TTimer\n  end\nend\n",
        "uOpts.dfm");
    EXPECT_EQ(node.ClassName, "TfrmOptions");
    EXPECT_EQ(node.Name, "frmOptions");
    ASSERT_EQ(node.Properties.size(), 2u);
    EXPECT_EQ(node.Properties[1].Name, "Font.Height");
    ASSERT_EQ(node.Children.size(), 2u);
    EXPECT_EQ(node.Children[0].Children[0].Name, "lblIntro");
    // An object header with no colon, such as object TTimer, gives an empty Name and keeps the
    // class name.
    EXPECT_EQ(node.Children[1].Name, "");
    EXPECT_EQ(node.Children[1].ClassName, "TTimer");
}

TEST(StreamingTextForm, SyntaxErrorsNameFileAndLine) {
    struct Case {
        const char* text;
        const char* where;
    } cases[] = {
        {"object a: T\n  Caption = 'open\nend\n", "f.dfm(2)"},
        {"object a: T\n  Left 12\nend\n", "f.dfm(2)"},
        {"object a: T\n  Left = 12\n", "f.dfm(3)"},
        {"object a: T\n\n  Data = { 0A 0 }\nend\n", "f.dfm(3)"},
        {"object a: T\n  S = [a b]\nend\n", "f.dfm(2)"},
        {"object a: T\nend\nextra\n", "f.dfm(3)"},
        {"objekt a: T\nend\n", "f.dfm(1)"},
        {"object a: T\n  N = 99999999999999999999\nend\n", "f.dfm(2)"},
        {"object a: T\n  S = 'a' +\nend\n", "f.dfm(3)"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        try {
            ParseTextForm(k.text, "f.dfm");
            ADD_FAILURE() << "no error";
        } catch (const EFormError& e) {
            // rfind with start 0 can only match at the beginning, so this checks that the message
            // starts with the expected prefix.
            EXPECT_EQ(std::string(e.what()).rfind(k.where, 0), 0u) << e.what();
        }
    }
}

}  // namespace
}  // namespace pck::test
