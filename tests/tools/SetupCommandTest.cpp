// pck setup: what it refuses before writing anything, and what it writes.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/classes/TextForm.h"
#include "platform/os/Environment.h"
#include "product/DescriptionText.h"
#include "stored/AppendedBlock.h"
#include "tests/pack/PackageFixture.h"
#include "tests/tools/PckRun.h"

using namespace pck;
using namespace pck::test;
namespace fs = std::filesystem;

namespace {

// The stub, the library and the picture that the build made.
const std::string& Stub() {
    // The stub path is worked out once, on the first call, and every later call returns that same
    // string, which serves both as the --stub argument and as an output that must be refused.
    static const std::string stub = BuildFile(SETUP_STUB_PATH);
    return stub;
}

// Runs pck setup in the folder work with the temporary folder tmp and, when epoch is given,
// SOURCE_DATE_EPOCH set to it.
TRun RunPckSetup(const ScratchFolder& scratch, const std::vector<std::string>& args, const std::string& epoch = "") {
    // The temporary-folder variable points into the scratch folder, so ExpectNothingWritten can
    // check that tmp stays empty; both settings are locals, so they stay in force while RunChild
    // runs.
    TEnvironmentSetting temp(TempFolderVariable, scratch / "tmp");
    // An empty epoch is passed as std::nullopt rather than as an empty string.
    TEnvironmentSetting date("SOURCE_DATE_EPOCH", epoch.empty() ? std::nullopt : std::optional<std::string>(epoch));
    // "setup" comes first, so Base() gives the child setup -o out --stub <stub> --name "My App"
    // --version 2.1.
    std::vector<std::string> words = {"setup"};
    words.insert(words.end(), args.begin(), args.end());
    // The child runs in the work folder, so relative paths such as out and dist resolve there, and
    // its streams go to files in the scratch folder.
    return RunChild(PckProgram(), words,
                    TChildOptions{scratch / "work", "", scratch / "out.txt", scratch / "err", scratch / "in"});
}

struct PckSetup : ::testing::Test {
    ScratchFolder Scratch;
    // This relies on Scratch being declared first, because members are initialised in declaration
    // order.
    std::string Work = Scratch / "work";
    void SetUp() override {
        // tmp is created empty so the tests can check it is still empty afterwards; x and y each
        // hold a same.txt so that two items can collide by name.
        for (const char* dir : {"work/dist/sub", "work/x", "work/y", "tmp"}) fs::create_directories(Scratch / dir);
        WriteFile(Work + "/dist/readme.txt", "read me\n");
        // data.bin is 5000 bytes of filler and not a library, so asking to register it must be
        // refused.
        WriteFile(Work + "/dist/sub/data.bin", std::string(5000, 'd'));
        WriteFile(Work + "/x/same.txt", "x");
        WriteFile(Work + "/y/same.txt", "y");
        // This clashes with the Uninst.exe that setup adds on its own, which the --list check
        // below shows although no input holds it.
        WriteFile(Work + "/x/Uninst.exe", "mine");
        // product.dll is the library from the build, the only file registered successfully here.
        fs::copy_file(BuildFile(SETUP_LIBRARY_PATH), Work + "/dist/sub/product.dll");
    }
    std::vector<std::string> Base(const std::string& out = "out") const {
        // out defaults to "out", the path that ExpectNothingWritten checks.
        return {"-o", out, "--stub", Stub(), "--name", "My App", "--version", "2.1"};
    }
    std::vector<std::string> With(std::vector<std::string> extra, const std::string& out = "out") const {
        std::vector<std::string> args = Base(out);
        // The extras come after the base options, so items and later options follow them.
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    }
    // Nothing but the inputs is left: no output, no temporary file anywhere.
    void ExpectNothingWritten(const std::string& what) {
        EXPECT_FALSE(fs::exists(Work + "/out")) << what;
        // A refused run must not leave even a temporary file behind.
        EXPECT_TRUE(fs::is_empty(Scratch / "tmp")) << what;
        // A name containing ".part" in work would be a partial output left next to where the real
        // one would go.
        for (const auto& entry : fs::directory_iterator(Work))
            EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << what << ": " << entry.path();
    }
};

// The cases are a missing item, an over-long path, two items with the same name, a clash with
// Uninst.exe, registering a file that is not packed, registering a non-library, pck itself as
// stub, a text file as stub, and a text file as picture.
TEST_F(PckSetup, RefusesBeforeWritingAnything) {
    // The file's path is deep/<130 chars>/<130 chars>, long enough that setup must refuse it.
    const std::string longName(130, 'n');
    fs::create_directories(Work + "/deep/" + longName);
    WriteFile(Work + "/deep/" + longName + "/" + longName, "long");
    struct Case {
        std::vector<std::string> args;
        std::string named;  // the file the message must name
    };
    const Case cases[] = {
        {With({"dist", "missing.txt"}), "missing.txt"},
        {With({"deep"}), longName},
        {With({"x/same.txt", "y/same.txt"}), "same.txt"},
        {With({"x/Uninst.exe"}), "Uninst.exe"},
        {With({"--register", "sub/nothere.dll", "dist"}), "sub/nothere.dll"},
        {With({"--register", "sub/data.bin", "dist"}), "data.bin"},
        {{"-o", "out", "--stub", PckProgram(), "--name", "A", "--version", "1", "dist"}, PckProgram()},
        {{"-o", "out", "--stub", "dist/readme.txt", "--name", "A", "--version", "1", "dist"}, "dist/readme.txt"},
        {With({"--picture", "dist/readme.txt", "dist"}), "dist/readme.txt"},
    };
    for (const Case& c : cases) {
        // Several cases end in "dist", so the expected name is added to tell failures apart.
        std::string what = c.args.back() + " / " + c.named;
        TRun run = RunPckSetup(Scratch, c.args);
        EXPECT_EQ(run.Status, 1) << what << "\n" << run.Err;
        EXPECT_NE(run.Err.find(c.named), std::string::npos) << what << "\n" << run.Err;
        ExpectNothingWritten(what);
    }
}

// An input can be caught as the output in three ways: a packed file (dist/readme.txt), the stub,
// or the description file given to --from.
TEST_F(PckSetup, RefusesAnOutputThatIsAnInput) {
    const std::string before = ReadFile(Work + "/dist/readme.txt");
    const std::vector<std::string> outputs = {"dist/readme.txt", Stub()};
    for (const std::string& out : outputs) {
        TRun run = RunPckSetup(Scratch, With({"dist"}, out));
        EXPECT_EQ(run.Status, 1) << out;
        EXPECT_NE(run.Err.find(out), std::string::npos) << run.Err;
    }
    // The refused run must not have touched the packed file.
    EXPECT_EQ(ReadFile(Work + "/dist/readme.txt"), before);
    WriteFile(Work + "/setup.txt", "name = A\nversion = 1\nitem = dist\n");
    TRun fromItself = RunPckSetup(Scratch, {"-o", "setup.txt", "--stub", Stub(), "--from", "setup.txt"});
    EXPECT_EQ(fromItself.Status, 1);
    EXPECT_NE(fromItself.Err.find("setup.txt"), std::string::npos) << fromItself.Err;
}

// This is a depth-first search that takes the first node whose Name matches; if that node lacks
// the property, it returns nullptr without searching further.
const TNamedValue* FindProperty(const TFormNode& node, const std::string& component, const std::string& property) {
    if (node.Name == component) return node.FindProperty(property);
    for (const TFormNode& child : node.Children)
        if (const TNamedValue* found = FindProperty(child, component, property)) return found;
    return nullptr;
}

TEST_F(PckSetup, WritesAnExecutableWithItsDescription) {
    fs::copy_file(BuildFile(SETUP_PICTURE_PATH), Work + "/side.bmp");
    // Named as Windows needs a program to be named; the name means nothing to POSIX.
    const std::string made = Work + "/setup.exe";
    // "-C dist ." packs the contents of dist, so stored names are relative to dist, such as
    // readme.txt and sub\data.bin.
    TRun run = RunPckSetup(Scratch, With({"--publisher", "Me", "--register", "sub/product.dll", "--picture", "side.bmp",
                                          "-C", "dist", "."}, "setup.exe"));
    ASSERT_EQ(run.Status, 0) << run.Err;
#ifndef _WIN32
    fs::perms perms = fs::status(made).permissions();
    EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
#endif
    // It runs, and reads its own description and packages from what was appended.
    TChildOptions inWork{Work, "", Scratch / "out.txt", Scratch / "err", Scratch / "in"};
    TRun version = RunChild(made, {"--version"}, inWork);
    EXPECT_EQ(version.Status, 0) << version.Err;
    // rfind with position 0 tests whether the output starts with the given text.
    EXPECT_EQ(version.Out.rfind("My App 2.1 (setup program ", 0), 0u) << version.Out;
    TRun list = RunChild(made, {"--list"}, inWork);
    EXPECT_EQ(list.Status, 0) << list.Err;
    for (const char* name : {"readme.txt", "data.bin", "product.dll", "Uninst.exe"})
        EXPECT_NE(list.Out.find(name), std::string::npos) << name << "\n" << list.Out;
    TRun check = RunChild(made, {"--check"}, inWork);
    EXPECT_EQ(check.Status, 0) << check.Err;
    EXPECT_NE(check.Out.find("setup data: digest verified"), std::string::npos) << check.Out;

    TAppendedBlock block = ReadAppendedBlock(made);
    ASSERT_EQ(block.State, TAppendedState::Intact) << block.Problem;
    // The appended block starts right where the unchanged stub bytes end.
    EXPECT_EQ(block.ImageEnd, fs::file_size(Stub()));
    TSetupData data;
    std::string problem;
    ASSERT_TRUE(DecodeSetupData(block.Data.data(), block.Data.size(), data, problem)) << problem;
    // The first form is read as "install" and the second as "options".
    ASSERT_EQ(data.Forms.size(), 3u);
    // The texts and the picture are in the forms.
    TFormNode install = ReadFormTree(data.Forms[0].data(), data.Forms[0].size(), "install");
    const TNamedValue* title = FindProperty(install, "lblTitle", "Caption");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->Value.AsString(), "My App - Version 2.1");
    const TNamedValue* notice = FindProperty(install, "lblCopyright", "Caption");
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->Value.AsString(), "Copyright (c) Me");
    TFormNode options = ReadFormTree(data.Forms[1].data(), data.Forms[1].size(), "options");
    const TNamedValue* picture = FindProperty(options, "Image1", "Picture.Data");
    ASSERT_TRUE(picture);
    const std::string bitmap = ReadFile(Work + "/side.bmp");
    const std::string& stored = picture->Value.AsBinary();
    // The stored picture is \x07TBitmap (a length byte and 7 letters, 8 bytes), then 4 size bytes,
    // then the bitmap file unchanged, so N file bytes give 12 + N.
    ASSERT_EQ(stored.size(), 8 + 4 + bitmap.size());
    EXPECT_EQ(stored.substr(0, 8), "\x07TBitmap");
    EXPECT_EQ(stored.substr(12), bitmap);
    std::optional<TProductDescription> product = ParseProductDescription(data.Description, problem);
    ASSERT_TRUE(product) << problem;
    EXPECT_EQ(product->Name, "My App");
    EXPECT_EQ(product->DisplayName, "My App Version 2.1");
    // Paths are stored with backslashes even though they were given with slashes.
    EXPECT_EQ(product->RegisterLibrary, "sub\\product.dll");
    EXPECT_EQ(product->Files, (std::vector<std::string>{"readme.txt", "sub\\data.bin", "sub\\product.dll", "Uninst.exe"}));
    // A successful run also leaves no temporary file behind.
    EXPECT_TRUE(fs::is_empty(Scratch / "tmp"));

    // The description file gives the same setup as the command line.
    WriteFile(Work + "/setup.txt",
              "# as above\nname = My App\nversion = 2.1\npublisher = Me\nregister = sub/product.dll\n"
              "directory = dist\nitem = .\n");
    // Both runs get the same fixed epoch, so their outputs can be compared byte for byte.
    const std::string epoch = "1700000000";
    ASSERT_EQ(RunPckSetup(Scratch, With({"--publisher", "Me", "--register", "sub/product.dll", "-C", "dist", "."}), epoch).Status, 0);
    const std::string fromLine = ReadFile(Work + "/out");
    run = RunPckSetup(Scratch, {"-o", "out", "--stub", Stub(), "--from", "setup.txt"}, epoch);
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(ReadFile(Work + "/out"), fromLine);
}

}  // namespace
