// The compressing engine on its own: temporary files, damaged stored data, and extraction that does
// not depend on the mode a package was built in.
#include <gtest/gtest.h>

#include <filesystem>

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

    std::vector<std::string> TempFiles() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(Temp)) names.push_back(e.path().filename().string());
        return names;
    }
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
    EXPECT_EQ(fs::path(first).parent_path().string(), Temp);
    std::string name = fs::path(first).filename().string();
    EXPECT_EQ(name.substr(0, 3), "PCK");
    EXPECT_EQ(name.substr(name.size() - 4), ".TMP");
    EXPECT_EQ(fs::status(first).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // A new one does not delete the one before; DeleteTempFile deletes the current one only.
    ASSERT_TRUE(engine.NewTempFile());
    EXPECT_NE(engine.TempFileName, first);
    EXPECT_TRUE(fs::exists(first));
    engine.DeleteTempFile();
    EXPECT_TRUE(engine.TempFileName.empty());
    EXPECT_EQ(TempFiles(), std::vector<std::string>{name});
    fs::remove(first);

    setenv("TMPDIR", (Tmp / "missing").c_str(), 1);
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
        fs::remove_all(Tmp / "dest");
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
TEST_F(PackLzTest, FailedDecompressionKeepsTheTempFileUntilDestroyed) {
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
        fs::remove_all(Tmp / "dest");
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
            ASSERT_EQ(TempFiles().size(), 1u) << c.name;
            EXPECT_EQ(Temp + "/" + TempFiles()[0], engine.TempFileName);
            EXPECT_EQ(ReadFile(engine.TempFileName), c.data);
            if (c.directory.empty()) continue;
            // The next run on the engine deletes it with its first entry, rather than losing its name.
            TPackageBytes next;
            next.Entries = {{"next.dll", good}};
            WriteFile(Package, next.Bytes());
            EXPECT_TRUE(engine.Unpack());
            EXPECT_TRUE(TempFiles().empty()) << c.name;
        }
        EXPECT_TRUE(TempFiles().empty()) << c.name;
    }
}

}  // namespace
