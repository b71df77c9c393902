// The engine's last error: every failed run says how far the failure reaches, which entry it concerns
// and the original message, for both engines and both directions.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "compress/LZRW1.h"
#include "pack/cPackLz.h"
#include "tests/pack/PackageFixture.h"

using namespace pck;
using namespace pck::test;
namespace fs = std::filesystem;

namespace {

struct LastErrorTest : ::testing::Test {
    TTempDir Tmp;
    std::string Temp = Tmp / "tmp";
    std::string Package = Tmp / "set.pck";
    // Declared after Temp, because members are built in declaration order and this scope reads
    // Temp when it is constructed.
    TTmpDirScope TmpScope{Temp};

    // Every call overwrites the same plain.bin and packed.lz, so each result is read back before
    // the next call.
    std::string Compressed(const std::string& data, TCompressMode mode) {
        WriteFile(Tmp / "plain.bin", data);
        Tlzrw1 z(nullptr);
        z.InputFile = Tmp / "plain.bin";
        z.OutputFile = Tmp / "packed.lz";
        z.CompressMode = mode;
        z.Compress();
        return ReadFile(Tmp / "packed.lz");
    }
    // A package of three compressed entries whose middle one has its body damaged.
    std::string DamagedMiddle(TCompressMode mode) {
        TPackageBytes p;
        std::string body = std::string(40000, 'b') + Pattern(5000, 2);
        std::string middle = Compressed(body, mode);
        // Toggles the twenty bytes at offsets 40 to 59, so the compressed middle entry must be at
        // least 60 bytes long.
        for (size_t i = 40; i < 60; ++i) middle[i] = static_cast<char>(middle[i] ^ 0x5A);
        p.Entries = {{"a.txt", Compressed("first", mode)}, {"sub\\b.txt", middle}, {"c.txt", Compressed("last", mode)}};
        return p.Bytes();
    }
};

// Fault and entry must match exactly, but part only has to appear somewhere in the message, which
// is printed when a check fails.
void ExpectError(const TCustomPack& engine, TPackFault fault, const std::string& entry, const std::string& part) {
    EXPECT_EQ(engine.LastError.Fault, fault) << engine.LastError.Message;
    EXPECT_EQ(engine.LastError.EntryName, entry);
    EXPECT_NE(engine.LastError.Message.find(part), std::string::npos) << engine.LastError.Message;
}

}  // namespace

TEST_F(LastErrorTest, ExtractionFailures) {
    TPackageBytes plain;
    plain.Entries = {{"a.txt", "aaaa"}, {"..\\escape.txt", "x"}};
    std::string whole = plain.Bytes();
    struct Case {
        const char* what;
        // With empty bytes nothing is written, so the run meets a package that does not exist.
        std::string bytes;  // empty: no package at all
        bool compressing;
        TPackFault fault;
        std::string entry, part;
    };
    const Case cases[] = {
        {"missing", "", false, TPackFault::Package, "", "No such file or directory"},
        {"not a package", "just some text, long enough", false, TPackFault::Package, "", "not volume 1"},
        {"unsafe name", whole, false, TPackFault::Entry, "..\\escape.txt", "outside the destination"},
        {"record cut", whole.substr(0, plain.DataOffset(0) + 4 + 5), false, TPackFault::Package, "", "after 'a.txt'"},
        {"Fast body damaged", DamagedMiddle(Fast), true, TPackFault::Entry, "sub\\b.txt", "Lzrw1/KH"},
        {"Good body damaged", DamagedMiddle(Good), true, TPackFault::Entry, "sub\\b.txt", "Lzrw1"},
        {"not compressed", whole, true, TPackFault::Entry, "a.txt", "NOT A COMPRESSED FILE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the previous case's package so that the "missing" case really has none.
        fs::remove(Package);
        if (!c.bytes.empty()) WriteFile(Package, c.bytes);
        TPackLz compressing(nullptr);
        TCustomPack basic(nullptr);
        // Both engines are built on every pass, and only the one the case names runs.
        TCustomPack& engine = c.compressing ? compressing : basic;
        engine.PackFileName = Package;
        engine.Directory = Tmp / "dest";
        EXPECT_FALSE(engine.Unpack());
        ExpectError(engine, c.fault, c.entry, c.part);
    }
}

TEST_F(LastErrorTest, CancelsAndPrompts) {
    TPackageBytes p;
    p.Entries = {{"a.bin", Pattern(20000, 3)}, {"b.bin", Pattern(9000, 4)}};
    WriteFile(Package, p.Bytes());
    TCustomPack engine(nullptr);
    engine.PackFileName = Package;
    engine.Directory = Tmp / "dest";
    // a.bin is finished before the cancel comes at b.bin, so the error names b.bin.
    engine.OnProgress = [](TComponent*, const ShortString& name, int, bool& cancel) { cancel = name.str() == "b.bin"; };
    EXPECT_FALSE(engine.Unpack());
    ExpectError(engine, TPackFault::Cancelled, "b.bin", "cancelled");

    // A refused disk explains the cancel that follows it; a run that succeeds afterwards clears it.
    std::vector<std::string> volumes = SplitVolumes(p.Bytes(), {p.DataOffset(0) + 100}, p.Date);
    WriteFile(Package, volumes[0]);
    auto disks = std::make_shared<TDiskChanger>(Package);
    // The changer offers a file that is not volume 2, so the refused disk turns into a cancel
    // while a.bin is still being read.
    disks->Then("PCK1");
    TMessageBoxScope scope{disks};
    // Clears the earlier handler, which would otherwise cancel at b.bin again.
    engine.OnProgress = nullptr;
    EXPECT_FALSE(engine.Unpack());
    ExpectError(engine, TPackFault::Cancelled, "a.bin", "disk 2 was not given (");
    EXPECT_NE(engine.LastError.Message.find("not volume 2"), std::string::npos) << engine.LastError.Message;

    // With the whole package back in place, a successful run resets LastError.
    WriteFile(Package, p.Bytes());
    EXPECT_TRUE(engine.Unpack());
    EXPECT_EQ(engine.LastError.Fault, TPackFault::None);
}

TEST_F(LastErrorTest, BuildingFailures) {
    fs::create_directories(Tmp / "src");
    WriteFile(Tmp / "src/a.txt", "some text");
    TPackLz engine(nullptr);
    engine.PackFileName = Package;
    engine.Items().Add(Tmp / "src");
    // Points TMPDIR at a missing folder, so the compressing engine cannot create its temporary
    // file for a.txt.
    setenv("TMPDIR", (Tmp / "no-such-folder").c_str(), 1);
    EXPECT_FALSE(engine.Pack());
    ExpectError(engine, TPackFault::Entry, "a.txt", "Cannot create a temporary file in " + Tmp / "no-such-folder");
    EXPECT_NE(engine.LastError.Message.find("No such file or directory"), std::string::npos);
    EXPECT_FALSE(fs::exists(Package));

    // Points TMPDIR back at Temp, so the later steps can create their temporary files.
    setenv("TMPDIR", Temp.c_str(), 1);
    // Cancels at the first named entry, a.txt.
    engine.OnProgress = [](TComponent*, const ShortString& name, int, bool& cancel) { cancel = !name.empty(); };
    EXPECT_FALSE(engine.Pack());
    ExpectError(engine, TPackFault::Cancelled, "a.txt", "cancelled");

    engine.OnProgress = nullptr;
    engine.PackFileName = Tmp / "no-such-folder/set.pck";
    // A package in a missing folder makes Pack throw instead of returning false, yet LastError is
    // still filled in and names the path.
    EXPECT_THROW(engine.Pack(), EInOutError);
    ExpectError(engine, TPackFault::Package, "", "no-such-folder/set.pck");
}
