/*
 * Tests that compile a text form into its binary form, where each TStoredFile component gains a
 * "DataBuffer" property holding the bytes of the file its StoredData names. The compiled tree is
 * compared with the parsed text: the root's properties and the other children must come through
 * unchanged, and the stored components get their properties in one fixed order. Data files are
 * looked up next to the form unless a data folder is given. Read-back components must hold the
 * bytes, and failures must name the form file.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/os/FileNames.h"
#include "platform/classes/FormReader.h"
#include "platform/classes/TextForm.h"
#include "stored/cStored.h"
#include "tests/support/ScratchFolder.h"
#include "tests/stored/StoredTestSupport.h"
#include "tools/formc/FormCompiler.h"

namespace pck::test {
namespace {

// stdUninst lists StoredData after Left and Top, while stdDLL lists it first, yet both are
// expected back in the same order, so the compiler must reorder rather than keep the text's order.
const char* const ProgressForm = R"(object frmProgress: TfrmProgress
  Caption = 'Progress'
  Font.Height = -11
  OnCreate = FormCreate
  object Panel1: TPanel
    Align = alClient
    BevelInner = bvLowered
    object lblFilename: TLabel
      Caption = '...'
    end
  end
  object stdDLL: TStoredFile
    StoredData = 'qvl2000.pck'
    Left = 8
    Top = 40
  end
  object stdUninst: TStoredFile
    Left = 40
    Top = 40
    StoredData = 'uninst.pck'
  end
end
)";

// The expected DataBuffer value is a 32-bit length followed by the data, so "dll" gives the count
// 3 then three bytes, seven in all.
std::vector<uint8_t> Record(const std::string& data) {
    std::vector<uint8_t> r;
    AppendInt32(r, static_cast<int32_t>(data.size()));
    Append(r, data);
    return r;
}

// Names are kept in stored order so that tests check the property order, not only which properties
// are present.
std::vector<std::string> Names(const TFormNode& node) {
    std::vector<std::string> names;
    for (const TNamedValue& p : node.Properties) names.push_back(p.Name);
    return names;
}

// The two data files are 5000 and 777 bytes, so a buffer given to the wrong component shows up as
// a size mismatch.
class StoredFormCompiler : public ::testing::Test {
protected:
    void SetUp() override {
        dll_ = PatternBytes(5000);
        uninst_ = PatternBytes(777);
        WriteFile(dir_ / "form.dfm", ProgressForm);
        WriteFile(dir_ / "qvl2000.pck", dll_);
        WriteFile(dir_ / "uninst.pck", uninst_);
    }
    ScratchFolder dir_;
    std::string dll_, uninst_;
};

TEST_F(StoredFormCompiler, DesignsStoredDataAndCopiesEverythingElse) {
    TFormCompileResult result = CompileFormFile(dir_ / "form.dfm", dir_ / "form.bin", {});
    std::string written = ReadFile(dir_ / "form.bin");
    EXPECT_EQ(written, std::string(result.Binary.begin(), result.Binary.end()));
    // The inputs are the form first and then each data file in component order.
    EXPECT_EQ(result.Inputs, (std::vector<std::string>{dir_ / "form.dfm", dir_ / "qvl2000.pck", dir_ / "uninst.pck"}));

    TFormNode text = ParseTextForm(ProgressForm, "form.dfm");
    TFormNode compiled = ReadFormTree(result.Binary.data(), result.Binary.size(), "form.bin");
    EXPECT_EQ(compiled.ClassName, "TfrmProgress");
    EXPECT_EQ(compiled.Properties, text.Properties);
    ASSERT_EQ(compiled.Children.size(), 3u);
    // Child 0 is Panel1, which has no stored data and must equal its parsed text node.
    EXPECT_EQ(compiled.Children[0], text.Children[0]);  // copied as written

    // The stored components, in the designer's property order, with their files' bytes.
    const std::string* data[] = {&dll_, &uninst_};
    const char* names[] = {"qvl2000.pck", "uninst.pck"};
    for (int i = 0; i < 2; ++i) {
        // Children 1 and 2 are stdDLL and stdUninst, matched to data and names by index.
        const TFormNode& node = compiled.Children[static_cast<size_t>(i) + 1];
        SCOPED_TRACE(node.Name);
        EXPECT_EQ(node.ClassName, "TStoredFile");
        EXPECT_EQ(Names(node), (std::vector<std::string>{"StoredData", "Left", "Top", "DataBuffer"}));
        EXPECT_EQ(node.FindProperty("StoredData")->Value, TValue::MakeString(names[i]));
        EXPECT_EQ(node.FindProperty("Top")->Value, TValue::MakeInt(40));
        std::vector<uint8_t> record = Record(*data[i]);
        EXPECT_EQ(node.FindProperty("DataBuffer")->Value,
                  TValue::MakeBinary(std::string(record.begin(), record.end())));
    }

    // On the bytes: length byte 10, "DataBuffer", type byte 10, L = N + 4, N, the data.
    std::vector<uint8_t> expected;
    expected.push_back(10);
    Append(expected, "DataBuffer");
    expected.push_back(10);
    // The outer length is 5004 = 5000 + 4, because the binary value also holds the inner 32-bit
    // count.
    AppendInt32(expected, 5004);
    AppendInt32(expected, 5000);
    Append(expected, dll_);
    EXPECT_NE(std::search(result.Binary.begin(), result.Binary.end(), expected.begin(), expected.end()),
              result.Binary.end());
}

TEST_F(StoredFormCompiler, ReadBackTheComponentsHoldTheBytes) {
    RegisterStoredComponents();
    // A root of its own kind, with nothing but stored components under it.
    struct TfrmBytes : TComponent {
        using TComponent::TComponent;
        std::string ClassName() const override { return "TComponent"; }
    };
    WriteFile(dir_ / "small.dfm",
                   "object f: TComponent\n object stdA: TStoredFile\n StoredData = 'qvl2000.pck'\n end\nend\n");
    TFormCompileResult result = CompileFormFile(dir_ / "small.dfm", dir_ / "small.bin", {});
    TfrmBytes root(nullptr);
    ReadComponentFromBytes(result.Binary.data(), result.Binary.size(), root, "small.bin");
    auto* stdA = dynamic_cast<TStoredFile*>(root.FindComponent("stdA"));
    ASSERT_NE(stdA, nullptr);
    // After reading back, StoredData reports nothing; only the buffer carries the file's content.
    EXPECT_EQ(stdA->StoredData(), "");
    ASSERT_EQ(stdA->BufferSize(), 5000);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stdA->Buffer()), 5000), dll_);
}

TEST_F(StoredFormCompiler, FindsDataInTheGivenFolderAndReportsMissingFiles) {
    ForceDirectories(dir_ / "forms");
    ForceDirectories(dir_ / "data");
    WriteFile(dir_ / "forms/form.dfm", ProgressForm);
    // Relative to the form's folder: the data files are not there.
    try {
        CompileFormFile(dir_ / "forms/form.dfm", dir_ / "out.bin", {});
        ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
        std::string message = e.what();
        EXPECT_NE(message.find(dir_ / "forms/form.dfm"), std::string::npos) << message;
        EXPECT_NE(message.find("stdDLL"), std::string::npos) << message;
        EXPECT_NE(message.find(dir_ / "forms/qvl2000.pck"), std::string::npos) << message;
        EXPECT_NE(message.find("Invalid filename! File does not exists."), std::string::npos) << message;
    }
    // A failed compile leaves no output file behind.
    EXPECT_FALSE(FileExists(dir_ / "out.bin"));

    WriteFile(dir_ / "data/qvl2000.pck", "dll");
    // This empty file must produce no DataBuffer at all, as checked below, rather than a record of
    // length zero.
    WriteFile(dir_ / "data/uninst.pck", "");
    TFormCompileOptions options;
    options.DataDir = dir_ / "data";
    TFormCompileResult result = CompileFormFile(dir_ / "forms/form.dfm", dir_ / "out.bin", options);
    TFormNode compiled = ReadFormTree(result.Binary.data(), result.Binary.size(), "out.bin");
    std::vector<uint8_t> record = Record("dll");
    EXPECT_EQ(compiled.Children[1].FindProperty("DataBuffer")->Value,
              TValue::MakeBinary(std::string(record.begin(), record.end())));
    // An empty file gives a component without data: no "DataBuffer".
    EXPECT_EQ(Names(compiled.Children[2]), (std::vector<std::string>{"StoredData", "Left", "Top"}));
}

TEST_F(StoredFormCompiler, SyntaxErrorsNameTheFormFile) {
    WriteFile(dir_ / "bad.dfm", "object f: TComponent\n  Left = \nend\n");
    try {
        CompileFormFile(dir_ / "bad.dfm", dir_ / "bad.bin", {});
        ADD_FAILURE() << "no error";
    } catch (const EFormError& e) {
        EXPECT_EQ(std::string(e.what()).rfind(dir_ / "bad.dfm(3)", 0), 0u) << e.what();
    }
}

}  // namespace
}  // namespace pck::test
