/*
 * Runs the built pck as a child process in a scratch folder and checks its exit status, standard
 * output and standard error, plus the files it leaves. PckTool writes a three-entry plain package
 * before each test, and its tests list it, extract it, feed the tool bad input and look for a
 * progress bar. PckBuild points the temporary folder at Tmp/tmp through TTmpDirScope, and its
 * tests check that this folder is empty after each run. Those tests build packages from real
 * sources, including the TTree files whose contents, times and read-only bits must come back
 * unchanged.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "platform/os/FileTimes.h"
#include "tests/pack/PackageFixture.h"
#include "tests/tools/PckRun.h"

using namespace pck;
using namespace pck::test;
namespace fs = std::filesystem;

namespace {

// Each test gets a fresh scratch folder holding set.pck with three entries; notes.txt carries
// attribute 0x21, which the listing shows as R--A, while the 0x20 entries show ---A.
struct PckTool : ::testing::Test {
    ScratchFolder Tmp;
    // Tmp is declared before Package, so it is built first and this path is already valid;
    // swapping the two members would join a path onto an unbuilt ScratchFolder.
    std::string Package = Tmp / "set.pck";
    TPackageBytes P;
    void SetUp() override {
        // Stored names use '\' between folders; pck turns "sub\\notes.txt" into the path
        // sub/notes.txt on disk.
        P.Entries = {{"QVL2000.dll", Pattern(20000, 1), 0x20, 0x26CE11A1},
                     {"sub\\notes.txt", "notes", 0x21, 0x26B40ACC},
                     {"Uninst.exe", Pattern(9000, 2), 0x20, 0x26B40ACC}};
        WriteFile(Package, P.Bytes());
    }
};

}  // namespace

// Running with no arguments prints exactly the --help text, and a verb followed by --help also
// exits 0.
TEST_F(PckTool, HelpAndUnknownVerbs) {
    TRun help = Pck(Tmp, {"--help"});
    EXPECT_EQ(help.Status, 0);
    // Each verb's help line starts with two spaces, so "  l " and "  x " match the verb itself and
    // not a letter inside a word.
    EXPECT_NE(help.Out.find("  l "), std::string::npos);
    EXPECT_NE(help.Out.find("  x "), std::string::npos);
    EXPECT_EQ(Pck(Tmp, {"x", "--help"}).Status, 0);
    EXPECT_EQ(Pck(Tmp, {}).Out, help.Out);
    // An unknown verb exits 1, and the message repeats the word it got.
    TRun unknown = Pck(Tmp, {"frobnicate"});
    EXPECT_EQ(unknown.Status, 1);
    EXPECT_NE(unknown.Err.find("frobnicate"), std::string::npos);
}

TEST_F(PckTool, ListShowsEveryEntry) {
    TRun run = Pck(Tmp, {"l", "--plain", Package});
    ASSERT_EQ(run.Status, 0) << run.Err;
    // The columns are size, attributes, date and time, then name, each padded to a fixed width, so
    // these whole lines must match character for character.
    EXPECT_NE(run.Out.find("     20000  ---A  1999-06-14 02:13:02  QVL2000.dll\n"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find(Native("         5  R--A  1999-05-20 01:22:24  sub/notes.txt\n")), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("      9000  ---A  1999-05-20 01:22:24  Uninst.exe\n"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("3 entries"), std::string::npos);
    EXPECT_TRUE(run.Err.empty());
    // The stored data tells a plain package; the kind and the lack of checksums are said.
    EXPECT_EQ(Pck(Tmp, {"l", Package}).Out, run.Out);
    EXPECT_NE(run.Out.find("set.pck: plain package with no checksums\n"), std::string::npos) << run.Out;
    // With --compressed the stored data is looked at as a compressed file; these entries are none.
    TRun lz = Pck(Tmp, {"l", "--compressed", Package});
    ASSERT_EQ(lz.Status, 0) << lz.Err;
    // An entry that holds no compressed file gets '-' in the two columns for codec and size before
    // compression, but the line is still printed.
    EXPECT_NE(lz.Out.find("     20000  ---A  1999-06-14 02:13:02  -                -  QVL2000.dll\n"), std::string::npos) << lz.Out;
}

TEST_F(PckTool, ExtractAllOrByPattern) {
    std::string dest = Tmp / "dest";
    // "*.exe" picks Uninst.exe and "sub\\*.*" picks notes.txt, matched against stored names with
    // '\'; QVL2000.dll matches neither and must not appear.
    TRun some = Pck(Tmp, {"x", "--plain", "-C", dest, Package, "*.exe", "sub\\*.*"});
    ASSERT_EQ(some.Status, 0) << some.Err;
    EXPECT_FALSE(fs::exists(dest + "/QVL2000.dll"));
    EXPECT_EQ(ReadFile(dest + "/Uninst.exe"), P.Entries[2].Data);
    EXPECT_EQ(ReadFile(dest + "/sub/notes.txt"), "notes");

    std::string all = Tmp / "all";
    // --quiet is given before the verb, so global options are accepted there too.
    TRun run = Pck(Tmp, {"--quiet", "x", "--plain", "-C", all, Package});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_TRUE(run.Err.empty());  // no progress bar when standard error is not a terminal
    for (const TFixtureEntry& e : P.Entries) {
        std::string path = all + "/" + e.Name;
        // The stored '\' becomes '/', which names the same file on both platforms.
        std::replace(path.begin(), path.end(), '\\', '/');
        EXPECT_EQ(ReadFile(path), e.Data) << e.Name;
    }
}

TEST_F(PckTool, FailuresExitOneAndNameTheFile) {
    std::string notPackage = Tmp / "plain.txt";
    WriteFile(notPackage, "just some text");
    TPackageBytes evil;
    // The stored name climbs out of the destination with "..", which extraction must refuse before
    // it writes anything.
    evil.Entries = {{"..\\escape.txt", "x"}};
    std::string evilPackage = Tmp / "evil.pck";
    WriteFile(evilPackage, evil.Bytes());
    std::string cutPackage = Tmp / "cut.pck";
    // Only the first 100 bytes of a sound package are kept, so the entries run past the end of the
    // file.
    WriteFile(cutPackage, P.Bytes().substr(0, 100));
    struct Case { std::vector<std::string> args; std::string mention; };
    const Case cases[] = {
        {{"l", Tmp / "missing.pck"}, "missing.pck"},
        {{"x", "--plain", Tmp / "missing.pck"}, "missing.pck"},
        {{"l", notPackage}, "plain.txt"},
        {{"x", "--plain", "-C", Tmp / "o1", notPackage}, "plain.txt"},
        {{"x", "--plain", "-C", Tmp / "o2", evilPackage}, Native("'../escape.txt': the name leads outside")},
        {{"x", "--plain", "-C", Tmp / "o3", cutPackage}, "cut.pck"},  // looks for cut.pck.002
        {{"l", cutPackage}, "cut.pck"},
        {{"x", "--compressed", "-C", Tmp / "o4", Package}, "entry 'QVL2000.dll' holds no compressed file"},
        {{"t", "--compressed", Package}, "entry 'QVL2000.dll' holds no compressed file"},
        {{"t", notPackage}, "plain.txt"},
        {{"a", Tmp / "new.pck", Tmp / "missing"}, "missing"},
        {{"a", "--plain", "--mode", "fast", Tmp / "new.pck", notPackage}, "--mode"},
        {{"a", "--path", "sideways", Tmp / "new.pck", notPackage}, "--path"},
        {{"a", "--volume-size", "20", Tmp / "new.pck", notPackage}, "too small"},
        {{"a", Tmp / "new.pck"}, "ITEM"},
        {{"l"}, "PACKAGE"},
        {{"x", "--plain", "-C"}, "-C"},
    };
    // Each case is a separate run; only the exit status and one substring of standard error are
    // checked, so the rest of the wording is free to change.
    for (const Case& c : cases) {
        TRun run = Pck(Tmp, c.args);
        EXPECT_EQ(run.Status, 1) << c.args[0] << " " << c.mention;
        EXPECT_NE(run.Err.find(c.mention), std::string::npos) << c.mention << "\n" << run.Err;
    }
    // No failing run may leave output behind: nothing escaped to Tmp, no "a" case created new.pck,
    // and the --compressed extraction wrote nothing.
    EXPECT_FALSE(fs::exists(Tmp / "escape.txt"));
    EXPECT_FALSE(fs::exists(Tmp / "new.pck"));
    EXPECT_FALSE(fs::exists(Tmp / "o4/QVL2000.dll"));
}

TEST_F(PckTool, ProgressBarOnlyOnATerminal) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a terminal whose output the test can read: script(1) gives one on POSIX; a Windows "
                    "console cannot be caught from a test program";
#else
    // script(1) gives the tool a terminal for standard error.
    auto onTerminal = [&](const std::string& options, const std::string& dest) {
        std::string inner = std::string("'") + PCK_EXE + "' " + options + " x --plain -C '" + dest + "' '" + Package + "'";
        // script runs the command on a pseudo-terminal, and its whole output, both streams
        // included, lands in Tmp/tty; with -e its exit status is pck's own.
        std::string command = "script -qec \"" + inner + "\" /dev/null </dev/null >'" + (Tmp / "tty") + "' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return ReadFile(Tmp / "tty");
    };
    std::string shown = onTerminal("", Tmp / "d1");
    // "100%" shows the bar was drawn to its end, and the entry name shows it names the file being
    // extracted.
    EXPECT_NE(shown.find("100%"), std::string::npos) << shown;
    EXPECT_NE(shown.find("QVL2000.dll"), std::string::npos) << shown;
    // With --quiet, no '%' appears at all, yet the next check shows the extraction still happened.
    EXPECT_EQ(onTerminal("--quiet", Tmp / "d2").find('%'), std::string::npos);
    EXPECT_EQ(ReadFile(Tmp / "d2/Uninst.exe"), P.Entries[2].Data);
#endif
}

namespace {

// A tree of sources with what a round trip must restore: sub-folders, an empty file, a long name (the
// longest a package stores, 255 characters, where the system allows it), sizes at the block sizes of
// the engine and the codecs, several megabytes, odd seconds in the times, a read-only file.
struct TTree {
    // Time is a DOS date-time value, as EncodeDosDateTime builds it; ReadOnly has the write bits
    // removed after the file is written.
    struct File {
        std::string Name, Data;
        uint32_t Time;
        bool ReadOnly;
    };
    std::vector<File> Files;
    // longName counts only the 'L's after "sub/".
    explicit TTree(size_t longName) {
        std::string text;
        // The text grows until it reaches at least 3 * 1024 * 1024 = 3145728 bytes, so it spans
        // several megabytes and its size starts with 3145.
        for (int i = 0; text.size() < 3 * 1024 * 1024; ++i)
            text += "line " + std::to_string(i * 7919 % 100003) + " of a text that repeats itself a little\n";
        Files = {
            {"empty", "", EncodeDosDateTime(2001, 2, 3, 4, 5, 6), false},
            {"sub/" + std::string(longName, 'L'), "long name", EncodeDosDateTime(1999, 6, 14, 2, 13, 2), false},
            {"sub/block.bin", Pattern(8192, 3), EncodeDosDateTime(2010, 12, 31, 23, 59, 58), true},
            {"sub/deeper/chunk.bin", Pattern(32768, 4), EncodeDosDateTime(1985, 1, 1, 0, 0, 0), false},
            {"sub/deeper/text.txt", text, EncodeDosDateTime(2020, 7, 8, 9, 10, 12), false},
            {"big.bin", Pattern(2 * 1024 * 1024 + 17, 5), EncodeDosDateTime(2024, 2, 29, 12, 0, 30), true},
        };
    }
    void Write(const std::string& root) const {
        for (const File& f : Files) {
            fs::path path = fs::path(root) / f.Name;
            fs::create_directories(path.parent_path());
            WriteFile(path, f.Data);
            // One second later than the DOS value: the package keeps 2-second steps.
            time_t t;
            DosDateTimeToTimeT(f.Time, t);
            fs::last_write_time(path, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(t + 1)));
            // The write bits go last, after the contents and the time are set, so writing to the
            // file is never refused.
            if (f.ReadOnly) fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                                            fs::perm_options::remove);
        }
    }
};

// Each test gets its own scratch folder and temporary folder, and both end with the test.
struct PckBuild : ::testing::Test {
    ScratchFolder Tmp;
    std::string Temp = Tmp / "tmp";
    TTmpDirScope TmpScope{Temp};  // the tool inherits it
};

}  // namespace

TEST_F(PckBuild, RoundTripInEveryMode) {
#ifdef _WIN32
    // A Windows program's paths hold at most 259 characters (MAX_PATH with the end): the long name is
    // as long as that allows in the deepest folder it goes to.
    TTree tree(259 - Native(Tmp / "extracted/plain/sub/").size());
#else
    TTree tree(251);  // 255 characters stored with "sub/"
#endif
    tree.Write(Tmp / "src/tree");
    for (const char* mode : {"good", "fast", "auto", "plain"}) {
        SCOPED_TRACE(mode);
        std::string package = Tmp / (std::string(mode) + ".pck");
        std::vector<std::string> add = {"a", "-C", Tmp / "src", package, "tree"};
        // The plain mode takes --plain and no --mode; every other mode is named through --mode.
        if (std::string(mode) == "plain") add.insert(add.begin() + 1, "--plain");
        else add.insert(add.begin() + 1, {"--mode", mode});
        // The source path of the 255-character name is only short enough relative to the tree.
        TRun built = Pck(Tmp, add, Tmp / "src/tree");
        ASSERT_EQ(built.Status, 0) << built.Err;

        // Without -C into the current folder, the only way a stored name of 255 characters fits.
        std::string dest = Tmp / (std::string("extracted/") + mode);
        fs::create_directories(dest);
        std::vector<std::string> x = {"x", package};
        if (std::string(mode) == "plain") x.insert(x.begin() + 1, "--plain");
        TRun extracted = Pck(Tmp, x, dest);
        ASSERT_EQ(extracted.Status, 0) << extracted.Err;
        for (const TTree::File& f : tree.Files) {
            std::string path = dest + "/" + f.Name;
            EXPECT_EQ(ReadFile(path), f.Data) << f.Name.substr(0, 40);
            // The extra second written by Write is lost in the package's 2-second steps, so a file
            // written at 23:59:59 comes back at 23:59:58, the DOS value itself.
            EXPECT_EQ(FileGetDate(path), f.Time) << f.Name.substr(0, 40);
            EXPECT_EQ((FileGetAttr(path) & faReadOnly) != 0, f.ReadOnly) << f.Name.substr(0, 40);
        }
        EXPECT_TRUE(Listing(Temp).empty()) << "a PCK*.TMP file stayed";
    }

    // The listing shows the codec and the size before compression.
    TRun fast = Pck(Tmp, {"l", Tmp / "fast.pck"});
    ASSERT_EQ(fast.Status, 0) << fast.Err;
    // In fast mode, even the 32768-byte block and the empty file are listed with the Fast codec
    // and their size before compression.
    EXPECT_NE(fast.Out.find(Native("Fast         32768  sub/deeper/chunk.bin\n")), std::string::npos) << fast.Out;
    EXPECT_NE(fast.Out.find("Fast             0  empty\n"), std::string::npos) << fast.Out;
    TRun good = Pck(Tmp, {"l", Tmp / "good.pck"});
    // "3145" is the start of the text file's size before compression, which is 3145728 bytes or a
    // little more.
    EXPECT_NE(good.Out.find("Good       3145" ), std::string::npos) << good.Out;
    EXPECT_NE(good.Out.find(Native("  R--A  2010-12-31 23:59:58  Good          8192  sub/block.bin\n")), std::string::npos) << good.Out;
    TRun automatic = Pck(Tmp, {"l", Tmp / "auto.pck"});
    EXPECT_NE(automatic.Out.find("Fast"), std::string::npos) << "the repetitive text is coded Fast";
    EXPECT_NE(automatic.Out.find("Good"), std::string::npos) << "small files are always coded Good";
    TRun tested = Pck(Tmp, {"t", Tmp / "auto.pck"});
    EXPECT_EQ(tested.Status, 0) << tested.Err;
    // All six TTree files must be counted as sound.
    EXPECT_NE(tested.Out.find("6 entries tested, all sound"), std::string::npos) << tested.Out;
}

// pck t finds the first damaged entry without writing anything but its own temporary files.
TEST_F(PckBuild, TestReportsTheFirstDamagedEntry) {
    fs::create_directories(Tmp / "src");
    WriteFile(Tmp / "src/a.txt", Pattern(5000, 1));
    // b.txt is long enough that bytes 40 to 60 after its name lie inside its compressed body.
    WriteFile(Tmp / "src/b.txt", std::string(50000, 'b') + Pattern(5000, 2));
    WriteFile(Tmp / "src/c.txt", Pattern(5000, 3));
    std::string package = Tmp / "set.pck";
    for (const char* mode : {"good", "fast"}) {
        ASSERT_EQ(Pck(Tmp, {"a", "--mode", mode, "-C", Tmp / "src", package, "."}).Status, 0);
        std::string bytes = ReadFile(package);
        // The first "b.txt" in the package is b's stored name, and its data follows the name, so
        // the damage starts 40 bytes into that data.
        size_t b = bytes.find("b.txt");
        ASSERT_NE(b, std::string::npos);
        // Damage the middle of b.txt's compressed body.
        for (size_t i = b + 5 + 40; i < b + 5 + 60; ++i) bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
        WriteFile(package, bytes);
        // The test runs with Tmp as its working folder, so any file t wrote by name would show up
        // at Tmp/a.txt or Tmp/b.txt.
        TRun run = Pck(Tmp, {"t", package}, Tmp.Path());
        EXPECT_EQ(run.Status, 1) << mode;
        // The message names the damaged entry and the codec that failed, and a.txt before it must
        // not be reported.
        EXPECT_NE(run.Err.find("entry 'b.txt' is damaged: Lzrw1"), std::string::npos) << run.Err;
        // Extraction gives the codec's own message, naming the entry.
        TRun x = Pck(Tmp, {"x", "-C", Tmp / "extracted", package});
        EXPECT_EQ(x.Status, 1) << mode;
        EXPECT_NE(x.Err.find("entry 'b.txt': Lzrw1"), std::string::npos) << x.Err;
        EXPECT_NE(x.Err.find("Corruption"), std::string::npos) << x.Err;
        EXPECT_FALSE(fs::exists(Tmp / "a.txt"));
        EXPECT_FALSE(fs::exists(Tmp / "b.txt"));
        EXPECT_TRUE(Listing(Temp).empty());
    }
}

TEST_F(PckBuild, HeaderDataPathOptionsAndExcludes) {
    fs::create_directories(Tmp / "src/sub");
    WriteFile(Tmp / "src/a.txt", "a");
    WriteFile(Tmp / "src/sub/b.txt", "b");
    WriteFile(Tmp / "src/sub/c.bak", "c");
    WriteFile(Tmp / "header.bin", "0123456789");
    std::string package = Tmp / "set.pck";
    // --header stores header.bin in the volume header, --path none drops folders so sub/b.txt is
    // stored as b.txt, and the --exclude after the items still applies to them.
    TRun run = Pck(Tmp, {"a", "--plain", "--header", Tmp / "header.bin", "--path", "none", "-C", Tmp / "src", package,
                         ".", "--exclude", "*.bak"});
    ASSERT_EQ(run.Status, 0) << run.Err;
    std::string bytes = ReadFile(package);
    // The header is a two-byte little-endian length, here 10 stored as 0A 00, followed by the
    // bytes themselves, at the same offset StoredRanges reads it from.
    EXPECT_EQ(bytes.substr(VolumeField::HeaderSize.Offset, 12), std::string("\x0A\x00", 2) + "0123456789");
    TRun list = Pck(Tmp, {"l", "--plain", package});
    EXPECT_NE(list.Out.find("  a.txt\n"), std::string::npos) << list.Out;
    EXPECT_NE(list.Out.find("  b.txt\n"), std::string::npos) << list.Out;
    EXPECT_EQ(list.Out.find("c.bak"), std::string::npos) << list.Out;
    // Only a.txt and b.txt are stored; c.bak is kept out by the exclude.
    EXPECT_NE(list.Out.find("2 entries"), std::string::npos) << list.Out;

    // Two files that would share a stored name are refused, naming both.
    WriteFile(Tmp / "src/b.txt", "top b");
    // With folders dropped, src/b.txt and src/sub/b.txt would both be stored as b.txt, so the
    // build stops before the package is created.
    TRun clash = Pck(Tmp, {"a", "--path", "none", "-C", Tmp / "src", Tmp / "clash.pck", "."});
    EXPECT_EQ(clash.Status, 1);
    EXPECT_NE(clash.Err.find(Native("sub/b.txt")), std::string::npos) << clash.Err;
    EXPECT_FALSE(fs::exists(Tmp / "clash.pck"));
}
