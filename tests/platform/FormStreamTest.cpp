/*
 * Tests form streaming end to end: a text form is parsed into a node tree, written as binary after
 * a signature, and read into registered test components whose fields, owners, parents, events and
 * load states are checked. Other cases write the loaded form back and compare trees and bytes, and
 * check the integer and extended encodings. They also feed unknown names, wrong types, and cut,
 * altered and oversized streams, each of which must end in EFormError. Form resources registered
 * from bytes are then found by class name in any case.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/classes/FormReader.h"
#include "platform/classes/FormResources.h"
#include "platform/classes/FormWriter.h"
#include "platform/classes/Streams.h"
#include "platform/classes/TextForm.h"
#include "tests/platform/StreamingClasses.h"

namespace pck::test {
namespace {

// One form that uses doubled quotes, #13#10 character codes, '+' joins, sets, identifiers, events,
// string lists, a float, a value beyond 32 bits, braced hex data, nesting and negative numbers.
const char* const TestFormText = R"(object frmTest: TTestForm
  Caption = 'It''s a test'#13#10'second line'
  object btnOk: TTestControl
    Left = 252
    Caption = 'OK'
    Font.Height = -11
    Font.Style = [fsBold, fsItalic]
    Visible = False
    Align = alClient
    OnClick = btnClick
    OnProgress = Progress
    object lblInner: TTestControl
      Caption = 'inner ' +
        'text'
      Items.Strings = (
        'English'
        'Spanish')
      Ratio = 1.5
      Big = 5000000000
      Picture.Data = {
        0A0B0C
        FF}
    end
  end
  object tmr: TComponent
    Left = 8
    Top = -16
  end
end
)";

// Gives the same bytes a stream would hold: the signature first, then the whole node tree.
std::vector<uint8_t> ToBinary(const TFormNode& node) {
    TMemoryStream out;
    TWriter writer(out);
    writer.WriteSignature();
    WriteFormTree(writer, node);
    return out.Bytes();
}

std::vector<uint8_t> TestFormBinary() { return ToBinary(ParseTextForm(TestFormText, "frmTest.dfm")); }

// Registers the test classes before each test so that the class names in a stream can be created.
class StreamingReader : public ::testing::Test {
protected:
    void SetUp() override { RegisterTestClasses(); }
};

TEST_F(StreamingReader, BuildsTheComponentTreeWithPropertiesEventsAndFields) {
    std::vector<uint8_t> bytes = TestFormBinary();
    TTestForm form(nullptr);
    // The last argument names the form in error messages, as the error cases expect "frmX" in
    // theirs.
    ReadComponentFromBytes(bytes.data(), bytes.size(), form, "TTestForm");

    EXPECT_EQ(form.Name(), "frmTest");
    // The doubled quote reads as one quote, and #13#10 becomes CR LF joined to the next quoted
    // piece.
    EXPECT_EQ(form.caption, "It's a test\r\nsecond line");
    ASSERT_EQ(form.ComponentCount(), 3);
    auto* ok = dynamic_cast<TTestControl*>(form.FindComponent("btnOk"));
    auto* inner = dynamic_cast<TTestControl*>(form.FindComponent("lblInner"));
    TComponent* tmr = form.FindComponent("tmr");
    ASSERT_TRUE(ok && inner && tmr);
    EXPECT_EQ(form.btnOk, ok);  // the published field
    EXPECT_EQ(ok->Owner(), &form);
    // lblInner is nested inside btnOk yet owned by the form, so FindComponent on the form finds
    // it.
    EXPECT_EQ(inner->Owner(), &form);  // owned by the form, nested in its parent
    EXPECT_EQ(ok->parent, &form);
    EXPECT_EQ(inner->parent, ok);

    EXPECT_EQ(ok->left, 252);
    EXPECT_EQ(ok->caption, "OK");
    EXPECT_EQ(ok->fontHeight, -11);
    EXPECT_EQ(ok->styles, (std::vector<std::string>{"fsBold", "fsItalic"}));
    EXPECT_FALSE(ok->visible);
    EXPECT_EQ(ok->align, "alClient");
    EXPECT_EQ(inner->caption, "inner text");
    EXPECT_EQ(inner->items, (std::vector<std::string>{"English", "Spanish"}));
    EXPECT_DOUBLE_EQ(inner->ratio, 1.5);
    // 5000000000 does not fit in 32 bits, so it round-trips only through the 64-bit encoding.
    EXPECT_EQ(inner->big, 5000000000LL);
    // The braced hex lines join into four raw bytes, with std::string given an explicit length.
    EXPECT_EQ(inner->picture, std::string("\x0A\x0B\x0C\xFF", 4));
    EXPECT_EQ(tmr->DesignLeft(), 8);
    EXPECT_EQ(tmr->DesignTop(), -16);

    // Events call the form's published methods.
    ASSERT_TRUE(ok->OnClick);
    ok->OnClick(ok);
    EXPECT_EQ(form.clicks, std::vector<std::string>{"btnOk"});
    bool cancel = false;
    // The form's Progress handler, called here with 90, sets cancel to true.
    ok->OnProgress(ok, 90, cancel);
    EXPECT_TRUE(cancel);
    // lblInner sets no OnClick, so its event stays empty.
    EXPECT_FALSE(inner->OnClick);

    // Properties are set while loading and reading; Loaded comes once, after both were cleared.
    EXPECT_EQ(ok->stateSeenInSetter & (csLoading | csReading), csLoading | csReading);
    // Loaded must run exactly once per component, not once per nesting level.
    EXPECT_EQ(ok->loadedCalls, 1);
    EXPECT_EQ(ok->stateSeenInLoaded & (csLoading | csReading), 0u);
    EXPECT_EQ(form.ComponentState() & (csLoading | csReading), 0u);
    EXPECT_EQ(inner->ComponentState() & (csLoading | csReading), 0u);
}

TEST_F(StreamingReader, WriterAndTreeReaderGiveBackWhatWasRead) {
    std::vector<uint8_t> bytes = TestFormBinary();
    TTestForm form(nullptr);
    ReadComponentFromBytes(bytes.data(), bytes.size(), form, "TTestForm");

    TMemoryStream out;
    TWriter writer(out);
    writer.WriteRootComponent(form);
    // The written bytes are turned back into a node tree so they can be compared with the parsed
    // text property by property.
    TFormNode written = ReadFormTree(out.Bytes().data(), out.Bytes().size(), "written");
    TFormNode original = ParseTextForm(TestFormText, "frmTest.dfm");

    // The writer writes no events and skips Left when its stored test says 0; everything else is
    // the same tree, in the same nesting.
    ASSERT_EQ(written.Children.size(), 2u);
    EXPECT_EQ(written.Children[0].Name, "btnOk");
    EXPECT_EQ(written.Children[0].Children.size(), 1u);
    EXPECT_EQ(written.Children[1].Name, "tmr");
    auto expectSame = [](const TFormNode& w, const TFormNode& o) {
        for (const TNamedValue& p : o.Properties) {
            // A prefix test: events are skipped because the writer writes none.
            if (p.Name.rfind("On", 0) == 0) continue;
            const TNamedValue* q = w.FindProperty(p.Name);
            ASSERT_NE(q, nullptr) << w.Name << "." << p.Name;
            EXPECT_EQ(q->Value, p.Value) << w.Name << "." << p.Name;
        }
    };
    expectSame(written, original);
    expectSame(written.Children[0], original.Children[0]);
    expectSame(written.Children[0].Children[0], original.Children[0].Children[0]);
    expectSame(written.Children[1], original.Children[1]);
    // lblInner has no Left in the text, so the writer must not invent one.
    EXPECT_EQ(written.Children[0].Children[0].FindProperty("Left"), nullptr);

    // Reading the written form again gives the same tree once more.
    TTestForm again(nullptr);
    ReadComponentFromBytes(out.Bytes().data(), out.Bytes().size(), again, "again");
    TMemoryStream out2;
    TWriter writer2(out2);
    writer2.WriteRootComponent(again);
    // A second read and write of the first output must give identical bytes, so nothing drifts
    // over repeated round trips.
    EXPECT_EQ(out2.Bytes(), out.Bytes());
}

TEST_F(StreamingReader, IntegersTakeTheSmallestEncoding) {
    struct Case {
        int64_t value;
        uint8_t type;
        size_t size;
    } cases[] = {
        {0, vaInt8, 2},           {127, vaInt8, 2},          {-128, vaInt8, 2},
        {128, vaInt16, 3},        {-129, vaInt16, 3},        {32767, vaInt16, 3},
        {32768, vaInt32, 5},      {-32769, vaInt32, 5},      {2147483647, vaInt32, 5},
        {-2147483648LL, vaInt32, 5}, {2147483648LL, vaInt64, 9},
    };
    // Sizes are one type byte plus the payload: 2 = 1 + 1, 3 = 1 + 2, 5 = 1 + 4, 9 = 1 + 8. For
    // example, 128 is one past Int8's range and so takes Int16.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.value);
        TMemoryStream out;
        TWriter writer(out);
        writer.WriteInteger(k.value);
        ASSERT_EQ(out.Bytes().size(), k.size);
        EXPECT_EQ(out.Bytes()[0], k.type);
        TReader reader(out.Bytes().data(), out.Bytes().size(), "ints");
        EXPECT_EQ(reader.ReadInteger(), k.value);
    }
}

TEST_F(StreamingReader, ExtendedValuesConvertBothWays) {
    // 1.0 in the 10-byte format: mantissa 0x8000000000000000, exponent 0x3FFF.
    const uint8_t one[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
    EXPECT_EQ(ExtendedToDouble(one), 1.0);
    uint8_t bytes[10];
    DoubleToExtended(1.0, bytes);
    EXPECT_EQ(std::memcmp(bytes, one, 10), 0);
    // The 10-byte format's mantissa and exponent are wider than a double's, so every value here
    // must come back exactly equal, not just close.
    for (double v : {0.0, -2.5, 1e-300, 3.141592653589793, 1e300, -0.1}) {
        DoubleToExtended(v, bytes);
        EXPECT_EQ(ExtendedToDouble(bytes), v);
    }
}

// Names the fault each case puts into a valid form, and what the message must mention.
TEST_F(StreamingReader, UnknownNamesAndWrongTypesAreErrorsNamingFormComponentAndProperty) {
    struct Case {
        const char* text;
        std::vector<std::string> mentioned;
    } cases[] = {
        {"object f: TTestForm\n object x: TNoSuchClass\n end\nend\n", {"frmX", "TNoSuchClass"}},
        {"object f: TTestForm\n object b: TTestControl\n Colour = 3\n end\nend\n", {"frmX", "b.Colour", "does not exist"}},
        {"object f: TTestForm\n object b: TTestControl\n OnClick = NoHandler\n end\nend\n", {"b.OnClick", "NoHandler"}},
        {"object f: TTestForm\n object b: TTestControl\n OnClick = Progress\n end\nend\n", {"b.OnClick", "does not fit"}},
        {"object f: TTestForm\n object b: TTestControl\n OnClick = 'btnClick'\n end\nend\n", {"b.OnClick", "method name"}},
        {"object f: TTestForm\n object b: TTestControl\n Caption = 12\n end\nend\n", {"b.Caption", "a string expected"}},
        {"object f: TTestForm\n object b: TTestControl\n Left = 'x'\n end\nend\n", {"b.Left", "an integer expected"}},
        {"object f: TTestForm\n object b: TTestControl\n Visible = 1\n end\nend\n", {"b.Visible", "a boolean"}},
        {"object f: TTestForm\n object t: TComponent\n Left = True\n end\nend\n", {"t.Left", "integer expected"}},
        {"object f: TTestForm\n object b: TTestForm\n end\nend\n", {"TTestForm", "cannot be created"}},
    };
    // Each case starts from valid text, so the fault named by the case is the only reason for the
    // error.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        std::vector<uint8_t> bytes = ToBinary(ParseTextForm(k.text, "case.dfm"));
        TTestForm form(nullptr);
        try {
            ReadComponentFromBytes(bytes.data(), bytes.size(), form, "frmX");
            ADD_FAILURE() << "no error";
        } catch (const EFormError& e) {
            std::string message = e.what();
            for (const std::string& m : k.mentioned) EXPECT_NE(message.find(m), std::string::npos) << message;
        }
        // Even after an error, no component left in the form may keep its loading or reading
        // flags.
        for (int i = 0; i < form.ComponentCount(); ++i)
            EXPECT_EQ(form.Components(i)->ComponentState() & (csLoading | csReading), 0u);
    }
}

// Every truncation and a set of byte changes at every place: an error or a form, never anything else
// (the sanitizer build checks that nothing is read outside the bytes).
TEST_F(StreamingReader, DamagedStreamsFailCleanly) {
    std::vector<uint8_t> good = TestFormBinary();
    // The bound is a strict less-than, so the whole stream is never read; every shorter prefix,
    // down to zero bytes, must throw.
    for (size_t n = 0; n < good.size(); ++n) {
        // A copy of exactly n bytes, so that any over-read lands outside the allocation.
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        TTestForm form(nullptr);
        EXPECT_THROW(ReadComponentFromBytes(cut.data(), cut.size(), form, "cut"), EFormError) << n;
    }
    const uint8_t replacements[] = {0x00, 0x01, 0x05, 0x0A, 0x0B, 0x0E, 0x12, 0x7F, 0x80, 0xFF};
    for (size_t i = 0; i < good.size(); ++i)
        for (uint8_t r : replacements) {
            std::vector<uint8_t> bad = good;
            // Skips a replacement that equals the byte already there, since the stream would be
            // unchanged.
            if (bad[i] == r) continue;
            bad[i] = r;
            TTestForm form(nullptr);
            // Only EFormError is caught; any other exception escapes and fails the test, and
            // success is also allowed.
            try {
                ReadComponentFromBytes(bad.data(), bad.size(), form, "bad");
            } catch (const EFormError&) {
            }
        }
}

TEST_F(StreamingReader, HugeAndNegativeLengthsAreRefused) {
    // A child property whose value announces more bytes than the stream holds.
    auto form = [](const std::vector<uint8_t>& value) {
        // Each name is preceded by its byte length, as 0x09 before the nine letters of TTestForm.
        // The literal is split after \x01 and \x07 because 'b' and 'C' are hex digits and would be
        // read into the escape.
        static const char prefix[] = "TPF0\x09TTestForm\0\0\x0cTTestControl\x01" "b\x07" "Caption";
        // The - 1 drops the terminating NUL the literal adds.
        std::vector<uint8_t> b(prefix, prefix + sizeof prefix - 1);
        for (uint8_t x : value) b.push_back(x);
        b.resize(b.size() + 4, 0);  // the ends of the property list and of the nesting
        return b;
    };
    {
        // The four bytes after the type are a little-endian length, here 2, followed by exactly
        // two characters.
        std::vector<uint8_t> sound = form({vaLString, 2, 0, 0, 0, 'o', 'k'});
        TTestForm f(nullptr);
        ReadComponentFromBytes(sound.data(), sound.size(), f, "sound");
        EXPECT_EQ(dynamic_cast<TTestControl*>(f.FindComponent("b"))->caption, "ok");
        // Wide strings arrive as UTF-8, surrogate pairs joined.
        std::vector<uint8_t> wide = form({vaWString, 5, 0, 0, 0, 'A', 0, 0xE9, 0, 0xAC, 0x20, 0x3D, 0xD8, 0x00, 0xDE});
        TTestForm w(nullptr);
        ReadComponentFromBytes(wide.data(), wide.size(), w, "wide");
        EXPECT_EQ(dynamic_cast<TTestControl*>(w.FindComponent("b"))->caption, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    }
    // Each value claims more than follows it, or has an unknown type, and must be refused before
    // any read past the end.
    std::vector<std::vector<uint8_t>> values = {
        {vaLString, 0xFF, 0xFF, 0xFF, 0x7F, 'a'},   // 2 GiB long string
        {vaLString, 0xFF, 0xFF, 0xFF, 0xFF, 'a'},   // negative length
        {vaUTF8String, 0x00, 0x00, 0x00, 0x40},
        {vaWString, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0},  // 2 G code units (4 GiB)
        {vaBinary, 0x10, 0x00, 0x00, 0x00, 1, 2},
        {vaString, 200, 'a', 'b'},
        {21},                                        // no such value type
    };
    for (const auto& v : values) {
        std::vector<uint8_t> bytes = form(v);
        TTestForm f(nullptr);
        EXPECT_THROW(ReadComponentFromBytes(bytes.data(), bytes.size(), f, "huge"), EFormError);
    }
    // A deep nest of lists ends in an error, not a stack overflow.
    std::vector<uint8_t> deep(100000, vaList);
    std::vector<uint8_t> bytes = form(deep);
    TTestForm f(nullptr);
    EXPECT_THROW(ReadComponentFromBytes(bytes.data(), bytes.size(), f, "deep"), EFormError);
}

TEST_F(StreamingReader, FormResourcesAreFoundByClassName) {
    // static keeps these bytes alive after the test ends, since registration is given only a
    // pointer and a length into them.
    static const std::vector<uint8_t> bytes = TestFormBinary();
    EXPECT_TRUE(RegisterFormResource(bytes.data(), bytes.size()));
    // A lower-case name finds the resource registered under TTestForm, so the lookup ignores case.
    const TFormResource* resource = FindFormResource("ttestform");
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->ClassName, "TTestForm");
    TTestForm form(nullptr);
    // ReadFormResource picks the resource by the component's class name and fills the form from
    // it, which sets btnOk.
    ReadFormResource(form);
    EXPECT_NE(form.btnOk, nullptr);

    TComponent plain(nullptr);
    struct TUnformed : TComponent {
        using TComponent::TComponent;
        std::string ClassName() const override { return "TUnformed"; }
    } unformed(nullptr);
    // No resource is registered under TUnformed, so reading throws EResNotFound rather than
    // EFormError.
    EXPECT_THROW(ReadFormResource(unformed), EResNotFound);
    const uint8_t junk[] = {'T', 'P', 'F'};
    // Three bytes are too short for the signature, so registration throws instead of returning
    // false.
    EXPECT_THROW(RegisterFormResource(junk, sizeof junk), EFormError);
}

}  // namespace
}  // namespace pck::test
