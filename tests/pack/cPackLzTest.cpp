// The compressing engine on its own: temporary files, damaged stored data, and extraction that does
// not depend on the mode a package was built in.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/os/Environment.h"
#include "platform/os/Exceptions.h"
#include "platform/os/FileHandles.h"
#include "platform/os/FileNames.h"
#include "compress/LZRW1.h"
#include "pack/cPackLz.h"
#include "platform/os/FileTimes.h"
#include "tests/pack/PackageFixture.h"

using namespace pck;
using namespace pck::test;
namespace fs = std::filesystem;

namespace {

struct PackLzTest : ::testing::Test {
    ScratchFolder Tmp;
    std::string Temp = Tmp / "tmp";
    std::string Package = Tmp / "set.pck";
    std::string Dest = Tmp / "dest/new/deeper";  // does not exist yet
    TTmpDirScope TmpScope{Temp};

    static std::vector<std::string> Names(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        return names;
    }
    std::vector<std::string> TempFiles() const { return Names(Temp); }
    std::string Compressed(const std::string& data, TCompressMode mode) {
        WriteFile(Tmp / "plain.bin", data);
        Tlzrw1 z(nullptr);
        z.InputFile = Tmp / "plain.bin";
        z.OutputFile = Tmp / "packed.lz";
        z.CompressMode = mode;
        z.Compress();
        return ReadFile(Tmp / "packed.lz");
    }
};

TEST_F(PackLzTest, TemporaryFileNames) {
    TPackLz engine(nullptr);
    ASSERT_TRUE(engine.NewTempFile());
    std::string first = engine.TempFileName;
    std::string name = fs::path(first).filename().string();
    EXPECT_EQ(name.substr(0, 3), "PCK");
#ifdef _WIN32
    // The system's temporary-name service spells the folder its own way and may write the suffix in
    // lower case, which names the same file there; the file takes its folder's access rules.
    EXPECT_TRUE(fs::equivalent(fs::path(first).parent_path(), Temp)) << first;
    std::string suffix = name.substr(name.size() - 4);
    for (char& c : suffix) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(suffix, ".TMP");
#else
    EXPECT_EQ(fs::path(first).parent_path().string(), Temp);
    EXPECT_EQ(name.substr(name.size() - 4), ".TMP");
    EXPECT_EQ(fs::status(first).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
    // A new one does not delete the one before; DeleteTempFile deletes the current one only.
    ASSERT_TRUE(engine.NewTempFile());
    EXPECT_NE(engine.TempFileName, first);
    EXPECT_TRUE(fs::exists(first));
    engine.DeleteTempFile();
    EXPECT_TRUE(engine.TempFileName.empty());
    EXPECT_EQ(TempFiles(), std::vector<std::string>{name});
    fs::remove(first);

    pck::SetEnvironment(pck::TempFolderVariable, (Tmp / "missing").c_str());
    EXPECT_FALSE(engine.NewTempFile());
    EXPECT_TRUE(engine.TempFileName.empty());
}

// Every mode is read from the compressed file's own header, whatever the engine's CompressMode; a
// folder that does not exist yet is made; no temporary file is left.
TEST_F(PackLzTest, ExtractionIgnoresCompressMode) {
    TPackageBytes p;
    std::string data = Pattern(40000, 5).substr(0, 20000) + std::string(20000, 'q');
    p.Entries = {{"good.bin", Compressed(data, Good), 0x21, 0x26CE11A1},
                 {"sub\\fast.bin", Compressed(data, Fast), 0x20, 0x26CE11A1},
                 {"empty", Compressed("", Good), 0x20, 0x26CE11A1}};
    WriteFile(Package, p.Bytes());
    for (TCompressMode mode : {Good, Fast, Auto}) {
        RemoveTree(Tmp / "dest");
        TPackLz engine(nullptr);
        engine.CompressMode = mode;
        engine.PackFileName = Package;
        engine.Directory = Dest;
        ASSERT_TRUE(engine.Unpack());
        EXPECT_EQ(ReadFile(Dest + "/good.bin"), data);
        EXPECT_EQ(ReadFile(Dest + "/sub/fast.bin"), data);
        EXPECT_TRUE(fs::exists(Dest + "/empty"));
        EXPECT_EQ(fs::file_size(Dest + "/empty"), 0u);
        EXPECT_EQ(FileGetDate(Dest + "/good.bin"), 0x26CE11A1);
        EXPECT_EQ(FileGetAttr(Dest + "/good.bin") & faReadOnly, faReadOnly);
        EXPECT_EQ(FileGetAttr(Dest + "/sub/fast.bin") & faReadOnly, 0);
        EXPECT_TRUE(TempFiles().empty());
    }
}

// Stored data that is not a compressed file, or cut short: Unpack false without OnError, no file of
// that name, and the temporary file stays until the engine is destroyed. The same for a destination
// without a folder part.
// Stored data that lies whole in the package is decompressed where it lies: a failed entry leaves no
// temporary file and no partial file, and an older file of its name as it was.
TEST_F(PackLzTest, FailedDecompressionInPlaceLeavesNothing) {
    std::string good = Compressed(Pattern(30000, 1), Good);
    struct Case {
        std::string name, data, directory;
    };
    const Case cases[] = {
        {"bad.dll", "this is not a compressed file", Dest},
        {"cut.dll", good.substr(0, good.size() / 2), Dest},
        {"short.dll", "!HZ", Dest},
        {"nofolder.dll", good, ""},
    };
    for (const Case& c : cases) {
        TPackageBytes p;
        p.Entries = {{c.name, c.data}, {"after.dll", good}};
        WriteFile(Package, p.Bytes());
        RemoveTree(Tmp / "dest");
        if (!c.directory.empty()) {
            fs::create_directories(Dest);
            WriteFile(Dest + "/" + c.name, "an older file of that name");
        }
        std::vector<std::string> events;
        {
            TPackLz engine(nullptr);
            engine.PackFileName = Package;
            engine.Directory = c.directory;
            engine.OnError = [&](TComponent*, const ShortString& f) { events.push_back("error " + f.str()); };
            engine.OnClose = [&](TComponent*, ShortString& f) { events.push_back("close " + f.str()); };
            EXPECT_FALSE(engine.Unpack()) << c.name;
            EXPECT_TRUE(events.empty()) << c.name;
            if (!c.directory.empty()) {
                EXPECT_EQ(ReadFile(Dest + "/" + c.name), "an older file of that name") << c.name;
            }
            EXPECT_FALSE(fs::exists(c.name)) << c.name;
            EXPECT_FALSE(fs::exists(Dest + "/after.dll")) << "the run goes on after a failed entry";
            EXPECT_TRUE(TempFiles().empty()) << c.name;
            EXPECT_TRUE(engine.TempFileName.empty()) << c.name;
            if (c.directory.empty()) continue;
            EXPECT_EQ(Names(Dest), std::vector<std::string>{c.name}) << "a partial file stayed";
            // The engine is as good as new for the next run.
            TPackageBytes next;
            next.Entries = {{"next.dll", good}};
            WriteFile(Package, next.Bytes());
            EXPECT_TRUE(engine.Unpack());
            EXPECT_EQ(ReadFile(Dest + "/next.dll"), Pattern(30000, 1));
            EXPECT_TRUE(TempFiles().empty()) << c.name;
        }
        EXPECT_TRUE(TempFiles().empty()) << c.name;
    }
}

}  // namespace

namespace {

void ExpectError(const TCustomPack& engine, TPackFault fault, const std::string& entry, const std::string& part) {
    EXPECT_EQ(engine.LastError.Fault, fault) << engine.LastError.Message;
    EXPECT_EQ(engine.LastError.EntryName, entry);
    EXPECT_NE(engine.LastError.Message.find(part), std::string::npos) << engine.LastError.Message;
}

// A package of three compressed entries whose middle one has its body damaged.
std::string DamagedMiddle(PackLzTest& t, TCompressMode mode) {
    TPackageBytes p;
    std::string body = std::string(40000, 'b') + Pattern(5000, 2);
    std::string middle = t.Compressed(body, mode);
    for (size_t i = 40; i < 60; ++i) middle[i] = static_cast<char>(middle[i] ^ 0x5A);
    p.Entries = {{"a.txt", t.Compressed("first", mode)}, {"sub\\b.txt", middle}, {"c.txt", t.Compressed("last", mode)}};
    return p.Bytes();
}

}  // namespace

// The engine's last error: every failed run says how far the failure reaches, which entry it concerns
// and the original message, for both engines and both directions.
TEST_F(PackLzTest, LastErrorOfExtraction) {
    TPackageBytes plain;
    plain.Entries = {{"a.txt", "aaaa"}, {"..\\escape.txt", "x"}};
    std::string whole = plain.Bytes();
    struct Case {
        const char* what;
        std::string bytes;  // empty: no package at all
        bool compressing;
        TPackFault fault;
        std::string entry, part;
    };
    // The system's reason for a file that is not there, in its own words.
    FileOpen(Package, fmOpenRead);
    const std::string notThere = LastOSErrorText();
    const Case cases[] = {
        {"missing", "", false, TPackFault::Package, "", notThere},
        {"not a package", "just some text, long enough", false, TPackFault::Package, "", "not volume 1"},
        {"unsafe name", whole, false, TPackFault::Entry, "..\\escape.txt", "outside the destination"},
        {"record cut", whole.substr(0, plain.DataOffset(0) + 4 + 5), false, TPackFault::Package, "", "after 'a.txt'"},
        {"Fast body damaged", DamagedMiddle(*this, Fast), true, TPackFault::Entry, "sub\\b.txt", "Lzrw1/KH"},
        {"Good body damaged", DamagedMiddle(*this, Good), true, TPackFault::Entry, "sub\\b.txt", "Lzrw1"},
        {"not compressed", whole, true, TPackFault::Entry, "a.txt", "NOT A COMPRESSED FILE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(Package);
        if (!c.bytes.empty()) WriteFile(Package, c.bytes);
        TPackLz compressing(nullptr);
        TCustomPack basic(nullptr);
        TCustomPack& engine = c.compressing ? compressing : basic;
        engine.PackFileName = Package;
        engine.Directory = Tmp / "dest";
        EXPECT_FALSE(engine.Unpack());
        ExpectError(engine, c.fault, c.entry, c.part);
    }
}

TEST_F(PackLzTest, LastErrorOfCancelsAndPrompts) {
    TPackageBytes p;
    p.Entries = {{"a.bin", Pattern(20000, 3)}, {"b.bin", Pattern(9000, 4)}};
    WriteFile(Package, p.Bytes());
    TCustomPack engine(nullptr);
    engine.PackFileName = Package;
    engine.Directory = Tmp / "dest";
    engine.OnProgress = [](TComponent*, const ShortString& name, int, bool& cancel) { cancel = name.str() == "b.bin"; };
    EXPECT_FALSE(engine.Unpack());
    ExpectError(engine, TPackFault::Cancelled, "b.bin", "cancelled");

    // A refused disk explains the cancel that follows it; a run that succeeds afterwards clears it.
    std::vector<std::string> volumes = SplitVolumes(p.Bytes(), {p.DataOffset(0) + 100}, p.Date);
    WriteFile(Package, volumes[0]);
    auto disks = std::make_shared<TDiskChanger>(Package);
    disks->Then("PCK1");
    TMessageBoxScope scope{disks};
    engine.OnProgress = nullptr;
    EXPECT_FALSE(engine.Unpack());
    ExpectError(engine, TPackFault::Cancelled, "a.bin", "disk 2 was not given (");
    EXPECT_NE(engine.LastError.Message.find("not volume 2"), std::string::npos) << engine.LastError.Message;

    WriteFile(Package, p.Bytes());
    EXPECT_TRUE(engine.Unpack());
    EXPECT_EQ(engine.LastError.Fault, TPackFault::None);
}

TEST_F(PackLzTest, LastErrorOfBuilding) {
    fs::create_directories(Tmp / "src");
    WriteFile(Tmp / "src/a.txt", "some text");
    TPackLz engine(nullptr);
    engine.PackFileName = Package;
    engine.Items().Add(Tmp / "src");
    pck::SetEnvironment(pck::TempFolderVariable, (Tmp / "no-such-folder").c_str());
    EXPECT_FALSE(engine.Pack());
    ExpectError(engine, TPackFault::Entry, "a.txt",
                "Cannot create a temporary file in " + IncludeTrailingPathDelimiter(ToNativePath(Tmp / "no-such-folder")));
#ifdef _WIN32
    // The system's temporary-name service reports a missing folder as an invalid folder name.
    EXPECT_NE(engine.LastError.Message.find(std::strerror(ENOTDIR)), std::string::npos) << engine.LastError.Message;
#else
    EXPECT_NE(engine.LastError.Message.find("No such file or directory"), std::string::npos) << engine.LastError.Message;
#endif
    EXPECT_FALSE(fs::exists(Package));

    pck::SetEnvironment(pck::TempFolderVariable, Temp.c_str());
    engine.OnProgress = [](TComponent*, const ShortString& name, int, bool& cancel) { cancel = !name.empty(); };
    EXPECT_FALSE(engine.Pack());
    ExpectError(engine, TPackFault::Cancelled, "a.txt", "cancelled");

    engine.OnProgress = nullptr;
    engine.PackFileName = Tmp / "no-such-folder/set.pck";
    EXPECT_THROW(engine.Pack(), EInOutError);
    ExpectError(engine, TPackFault::Package, "", "no-such-folder/set.pck");
}
