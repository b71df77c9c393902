/*
 * Exercises the package unpacker TCustomPack end to end. Each test builds package bytes with the
 * TPackageBytes fixture, writes them to a scratch file and runs Unpack, then checks the files
 * written under Directory and the ordered event log kept by TRecordedPack. The free helpers
 * CombinePath, MatchName and IsSelected are checked first, since destination paths and entry
 * selection rest on them. Later groups cover cancelling from the progress handler, restoring times
 * and attributes, multi-volume sets whose disk prompts a scripted TDiskChanger answers, entry
 * names that would lead out of Directory, and damaged input. Within one test the fixture's engine
 * serves every Unpack call, so state left by one run (Cancel, HeaderData, handlers) is part of
 * what is checked.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <filesystem>
#include <memory>

#include "pack/cPack.h"
#include "platform/os/ErrorMode.h"
#include "platform/os/Exceptions.h"
#include "platform/os/FileNames.h"
#include "platform/os/FileTimes.h"
#include "tests/pack/PackageFixture.h"

using namespace pck;
using namespace pck::test;
namespace fs = std::filesystem;

namespace {

// An engine with every event recorded in order, as "progress NAME PERCENT", "open PATH",
// "error PATH", "close PATH".
class TRecordedPack {
public:
    // Each handler records its event before acting on it, so the log shows the event even when the
    // handler then cancels or redirects.
    TRecordedPack() {
        // These checks confirm that the engine passes itself as sender and hands out its own
        // Cancel field, so setting cancel in a handler is setting Pack.Cancel.
        Pack.OnProgress = [this](TComponent* sender, const ShortString& name, int percent, bool& cancel) {
            EXPECT_EQ(sender, &Pack);
            EXPECT_EQ(&cancel, &Pack.Cancel);
            // The percentage is dropped when Percents is false, except for an empty name. The
            // final event has no name, so it is always logged as "progress  100" with two spaces,
            // which lets tests pick it out.
            Log.push_back("progress " + name.str() + (Percents || name.empty() ? " " + std::to_string(percent) : ""));
            // Progresses counts calls from 1 upward, so CancelAt 0 never matches and CancelAt 3
            // sets cancel on the third call.
            if (CancelAt == ++Progresses) cancel = true;
        };
        Pack.OnOpen = [this](TComponent*, ShortString& path) {
            Log.push_back("open " + path.str());
            // Overwriting the path passed by reference changes where the engine writes the entry.
            if (!Redirect.empty()) path = Redirect;
        };
        Pack.OnError = [this](TComponent*, const ShortString& path) { Log.push_back("error " + path.str()); };
        Pack.OnClose = [this](TComponent*, ShortString& path) { Log.push_back("close " + path.str()); };
    }
    TCustomPack Pack{nullptr};
    std::vector<std::string> Log;
    int Progresses = 0;
    int CancelAt = 0;  // the n-th OnProgress sets Cancel (0 = never)
    bool Percents = true;  // record the percentages of entry progress
    // When not empty, every opened entry is sent to this one path.
    std::string Redirect;
};

using Log = std::vector<std::string>;

// Gives each test a fresh scratch folder with a package path and a destination inside it, plus one
// recorded engine that serves every Unpack call in that test.
struct PackTest : ::testing::Test {
    ScratchFolder Tmp;
    std::string Package = Tmp / "set.pck";
    std::string Dest = Tmp / "dest";
    TRecordedPack R;

    // Rewrites the package file and runs the same engine again, so handlers, lists, Cancel and
    // held header data carry over from earlier calls.
    bool Unpack(const std::string& bytes) {
        WriteFile(Package, bytes);
        R.Pack.PackFileName = Package;
        R.Pack.Directory = Dest;
        return R.Pack.Unpack();
    }
    // Where the engine puts an entry: the destination and the name joined by the system's delimiter.
    std::string At(const std::string& name) const { return Dest + PathDelim + name; }
};

}  // namespace

// One leading delimiter of the name is dropped, a delimiter is inserted only when the folder lacks
// one at its end (either slash counts there), and an empty folder yields the name alone.
TEST(CombinePath, JoinsOnceAndCutsAt255) {
    // Joined with the system's delimiter when the folder has none at its end.
    const std::string d(1, PathDelim);
    struct Case { const char* folder; const char* name; std::string joined; };
    const Case cases[] = {
        {"C:\\Dest", "\\sub\\a.txt", "C:\\Dest" + d + "sub\\a.txt"},
        {"C:\\Dest\\", "a.txt", "C:\\Dest\\a.txt"},
        {"", "a.txt", "a.txt"},
        {"", "\\a.txt", "a.txt"},
        {"/d/", "\\\\a", "/d/\\a"},  // only one leading delimiter is dropped
        {"/d", "../x", "/d" + d + "../x"},   // no other change
        {"/d", "", "/d" + d},
    };
    for (const Case& c : cases) EXPECT_EQ(CombinePath(c.folder, c.name).str(), c.joined) << c.folder << " + " << c.name;
    // 200 folder characters, one delimiter and 100 name characters make 301. CombinePath keeps
    // only the first 255; CombinePathFull returns all 301.
    std::string folder(200, 'f'), name(100, 'n');
    EXPECT_EQ(CombinePath(folder, name).size(), 255u);
    EXPECT_EQ(CombinePathFull(folder, name).size(), 301u);
}

// Matching ignores case within the file name, but the folder part must match exactly, as sub
// against Sub shows. A star never crosses a folder delimiter, and a bare star matches only names
// without an extension.
TEST(MatchName, DosWildcards) {
    struct Case { const char* pattern; const char* path; bool match; };
    const Case cases[] = {
        {"*.dll", "QVL2000.dll", true},
        {"*.dll", "setup.DLL", true},
        {"*.dll", "sub\\a.dll", false},
        {"*.*", "readme", true},
        {"*.*", "a.txt", true},
        {"*", "readme", true},
        {"*", "a.txt", false},
        {"sub\\*.*", "sub\\a.txt", true},
        {"sub\\*.*", "Sub\\a.txt", false},
        {"sub\\*.*", "a.txt", false},
        {"sub/*.*", "sub\\a.txt", true},  // either delimiter separates folders
        {"abcdefgh.txt", "abcdefghij.txt", true},
        {"a*z.txt", "apple.txt", true},
        {"a*z.txt", "banana.txt", false},
        {"ab?", "ab", true},
        {"ab?", "abc", true},
        {"ab?", "abcd", false},
        {"a.b.c", "A.B.C", true},
        {"a.txt", "a.txt.bak", false},
        {"", "", true},
    };
    // The cases also expect a name that agrees in its first eight characters to match, and ? to
    // match one character or none. The streamed pattern and path name each failing pair.
    for (const Case& c : cases) EXPECT_EQ(MatchName(c.pattern, c.path), c.match) << c.pattern << " vs " << c.path;
    // Only the first 80 characters of the folder parts take part.
    std::string longFolder(90, 'd');
    // The two folder names differ only at character 91, past the 80 compared, so they match.
    EXPECT_TRUE(MatchName(longFolder + "X\\a.txt", longFolder + "Y\\a.txt"));
}

// An empty Items list selects every entry, and an exclude match wins over an item match. Because a
// star does not cross folders, the exclude "*.tmp" leaves "sub\a.tmp" selected.
TEST(IsSelected, ItemsSelectExcludesKeepOut) {
    struct Case { std::vector<std::string> items, excludes; const char* name; bool selected; };
    const Case cases[] = {
        {{}, {}, "anything\\at.all", true},
        {{"*.dll"}, {}, "QVL2000.dll", true},
        {{"*.dll"}, {}, "Uninst.exe", false},
        {{"*.exe", "*.dll"}, {}, "QVL2000.dll", true},
        {{"*.*"}, {"*.tmp"}, "a.tmp", false},
        {{"*.*"}, {"*.tmp"}, "a.txt", true},
        {{}, {"*.tmp"}, "a.tmp", false},
        {{}, {"*.tmp"}, "sub\\a.tmp", true},
        {{"sub\\*.*"}, {"sub\\b.*"}, "sub\\b.txt", false},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh engine, since Items and Excludes only grow through Add.
        TCustomPack pack(nullptr);
        pack.Directory = "/dest";
        for (const auto& line : c.items) pack.Items().Add(line);
        for (const auto& line : c.excludes) pack.Excludes().Add(line);
        // IsSelected takes no argument and reads the current entry's name from Entry, so the name
        // is set directly here.
        pack.Entry.Name = c.name;
        EXPECT_EQ(pack.IsSelected(), c.selected) << c.name;
    }
    // Assigning the lists copies them.
    TCustomPack pack(nullptr);
    TStringList lines{"*.dll"};
    pack.SetItems(lines);
    lines.Clear();
    EXPECT_EQ(pack.Items().Count(), 1);
}

// A package without entries gives only the final, nameless progress event, and Dest is never
// created because no entry needs it.
TEST_F(PackTest, EmptyPackageIsSeventeenBytesAndGivesOneProgress) {
    TPackageBytes p;
    ASSERT_EQ(p.Bytes().size(), 17u);
    EXPECT_TRUE(Unpack(p.Bytes()));
    EXPECT_EQ(R.Log, Log({"progress  100"}));
    EXPECT_FALSE(fs::exists(Dest));
}

// For each entry the engine reports progress 0 after reading the record, opens the joined path,
// writes the data and reports 100. No close event appears on success, and the final nameless event
// ends the run. 253099 minus 253060 leaves 39 bytes for the package header and the entry record.
TEST_F(PackTest, OneEntryEventOrderAndContent) {
    TPackageBytes p;
    p.Entries = {{"QVL2000.dll", Pattern(253060)}};
    ASSERT_EQ(p.Bytes().size(), 253099u);  // the size of the setup's first package
    EXPECT_TRUE(Unpack(p.Bytes()));
    EXPECT_EQ(R.Log, Log({"progress QVL2000.dll 0", "open " + At("QVL2000.dll"), "progress QVL2000.dll 100",
                          "progress  100"}));
    EXPECT_EQ(ReadFile(At("QVL2000.dll")), p.Entries[0].Data);
}

// Sizes lie on and around 8192 and 16384 to reach the block boundaries. The list includes an empty
// entry, and a nested name follows.
TEST_F(PackTest, BlockBoundariesAndSeveralEntries) {
    TPackageBytes p;
    for (size_t size : {0, 1, 8191, 8192, 8193, 16384, 16385, 40000})
        p.Entries.push_back({"f" + std::to_string(size) + ".bin", Pattern(size, static_cast<unsigned>(size))});
    p.Entries.push_back({"sub\\deeper\\x.txt", "x"});
    EXPECT_TRUE(Unpack(p.Bytes()));
    for (const TFixtureEntry& e : p.Entries) {
        std::string path = At(e.Name);
        // Backslashes in entry names become folders on disk. The file is read back through forward
        // slashes, which every platform accepts.
        std::replace(path.begin(), path.end(), '\\', '/');
        EXPECT_EQ(ReadFile(path), e.Data) << e.Name;
    }
    // Each entry logs two progress events and one open, and the run adds the final event: 28
    // events for these nine entries. Even the 40000-byte entry reports only one data progress.
    EXPECT_EQ(R.Log.size(), 2 * p.Entries.size() * 1 + p.Entries.size() + 1);
}

TEST_F(PackTest, HeaderDataIsKeptAndLengthMismatchRaises) {
    TPackageBytes p;
    p.HeaderData = "0123456789";
    p.Entries = {{"a.txt", "A"}};
    // The first entry record starts right after the fixed header and the 10 bytes of header data.
    ASSERT_EQ(p.DataOffset(0), PackFirstHeaderSize + 10u + PackRecordLength(5));  // the record behind the header data
    EXPECT_TRUE(Unpack(p.Bytes()));
    ASSERT_EQ(R.Pack.HeaderSize, 10);
    // After the first run the engine holds and owns its own buffer for the header data.
    ASSERT_TRUE(R.Pack.OwnsHeaderData);
    void* held = R.Pack.HeaderData;
    EXPECT_EQ(std::string(static_cast<char*>(held), 10), "0123456789");

    // Same length: the same buffer takes the new bytes. No header data: the held data stays.
    p.HeaderData = "abcdefghij";
    EXPECT_TRUE(Unpack(p.Bytes()));
    EXPECT_EQ(R.Pack.HeaderData, held);
    EXPECT_EQ(std::string(static_cast<char*>(held), 10), "abcdefghij");
    p.HeaderData = "";
    EXPECT_TRUE(Unpack(p.Bytes()));
    EXPECT_EQ(R.Pack.HeaderSize, 10);

    // Another length: the exception leaves Unpack after the closing steps.
    p.HeaderData = "xyz";
    // A known error mode is set first. SetErrorMode returns the previous value, so the check at
    // the end shows that Unpack put back whatever mode it changed.
    uint32_t before = SetErrorMode(0x8000);
    R.Log.clear();
    // The catch checks the message and rethrows, so EXPECT_THROW still sees the exception.
    EXPECT_THROW(
        {
            try {
                Unpack(p.Bytes());
            } catch (const Exception& e) {
                EXPECT_STREQ(e.what(), "Pack Header size mismatch");
                throw;
            }
        },
        Exception);
    // The mismatch is raised before any entry is read, yet the final progress event still fires.
    EXPECT_EQ(R.Log, Log({"progress  100"}));
    // The package file is closed even though Unpack was left by an exception.
    EXPECT_FALSE(R.Pack.PackFile.IsOpen());
    EXPECT_EQ(SetErrorMode(before), 0x8000u);
}

// Each broken first volume makes Unpack return false rather than throw, and only the final event
// is logged.
TEST_F(PackTest, FirstVolumeRejected) {
    TPackageBytes good;
    good.HeaderData = "hd";
    std::string bytes = good.Bytes();
    std::string badSignature = bytes;
    // Offset 4 lies inside the signature that this case is named for.
    badSignature[4] = '1';
    // A volume header numbered 2 in front of an otherwise valid body is refused as the first
    // volume.
    std::string secondDisk = VolumeHeader(good.Date, 2) + bytes.substr(PackVolumeHeaderSize);
    struct Case { const char* what; std::string bytes; };
    // The cut lengths stop inside the fixed header and inside the two bytes of header data.
    const Case cases[] = {
        {"empty file", ""},
        {"shorter than a header", bytes.substr(0, 14)},
        {"no header size", bytes.substr(0, 16)},
        {"header data cut", bytes.substr(0, 18)},
        {"signature", badSignature},
        {"disk 2", secondDisk},
    };
    for (const Case& c : cases) {
        R.Log.clear();
        EXPECT_FALSE(Unpack(c.bytes)) << c.what;
        EXPECT_EQ(R.Log, Log({"progress  100"})) << c.what;
        // Header data of a rejected volume does not bind the engine to its length.
        EXPECT_EQ(R.Pack.HeaderData, nullptr) << c.what;
    }
    // A missing package and a folder standing in for the package are both refused with false.
    fs::remove(Package);
    R.Pack.PackFileName = Package;
    EXPECT_FALSE(R.Pack.Unpack());
    R.Pack.PackFileName = Tmp.Path();  // a folder
    EXPECT_FALSE(R.Pack.Unpack());
}

TEST_F(PackTest, DamagedEntryRecordsEndTheRun) {
    TPackageBytes p;
    p.Entries = {{"a.txt", "AAAA"}};
    std::string bytes = p.Bytes();
    // The fixed header alone (this package has no header data), followed by a record whose size is
    // -1.
    std::string negative = bytes.substr(0, 17) + EntryRecord(-1, 0x20, 0, "b.txt");
    struct Case { const char* what; std::string bytes; };
    // A record cut in its fixed part, a record cut inside its name and a negative size each end
    // the run with false, after the final event.
    const Case cases[] = {
        {"fixed part cut", bytes + EntryRecord(1, 0, 0, "b").substr(0, 7)},
        {"name cut", bytes + EntryRecord(1, 0, 0, "bbbb").substr(0, 13)},
        {"negative size", negative},
    };
    for (const Case& c : cases) {
        R.Log.clear();
        EXPECT_FALSE(Unpack(c.bytes)) << c.what;
        EXPECT_EQ(R.Log.back(), "progress  100") << c.what;
    }
    // A name of 255 characters and one of length 0 are read whole.
    TPackageBytes names;
    // With Items holding only "z", the long entry and the nameless entry are read past but not
    // written, so their records must be parsed exactly for "z" to come out right.
    names.Entries = {{std::string(255, 'n'), "long"}, {"", "nameless"}, {"z", "after"}};
    R.Log.clear();
    R.Percents = false;
    R.Pack.Items().Add("z");
    EXPECT_TRUE(Unpack(names.Bytes()));
    // Skipped entries still log both progress events but no open, so index 2 holds the nameless
    // entry's first event. With Percents off, an empty name still gets its percentage, hence the
    // "progress  " prefix.
    EXPECT_EQ(R.Log[0], "progress " + std::string(255, 'n'));
    EXPECT_EQ(R.Log[2].rfind("progress  ", 0), 0u);  // the nameless entry
    EXPECT_EQ(ReadFile(At("z")), "after");
}

TEST_F(PackTest, CancelInEachProgress) {
    TPackageBytes p;
    p.Entries = {{"a.txt", Pattern(20000, 1)}, {"b.txt", Pattern(300, 2)}};
    // Progress calls: 1 a (record), 2 a (data), 3 b (record), 4 b (data), 5 final.
    struct Case { int cancelAt; bool aWritten; bool bWritten; size_t events; };
    // Cancelling at a record's progress stops before that entry is opened. At a data progress the
    // entry is already complete. Counting the final event, this gives 2, 4, 5 and 7 events.
    const Case cases[] = {
        {1, false, false, 2},
        {2, true, false, 4},
        {3, true, false, 5},
        {4, true, true, 7},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, so files from an earlier case do not count.
        ScratchFolder dest;
        R.Log.clear();
        R.Progresses = 0;
        R.CancelAt = c.cancelAt;
        WriteFile(Package, p.Bytes());
        R.Pack.PackFileName = Package;
        R.Pack.Directory = dest.Path();
        EXPECT_FALSE(R.Pack.Unpack()) << c.cancelAt;
        // The flag stays set after Unpack returns.
        EXPECT_TRUE(R.Pack.Cancel);
        EXPECT_EQ(fs::exists(dest / "a.txt"), c.aWritten) << c.cancelAt;
        EXPECT_EQ(fs::exists(dest / "b.txt"), c.bWritten) << c.cancelAt;
        if (c.bWritten) {
            EXPECT_EQ(ReadFile(dest / "b.txt"), p.Entries[1].Data);
        }
        EXPECT_EQ(R.Log.size(), c.events) << c.cancelAt;
        EXPECT_EQ(R.Log.back(), "progress  100");
    }
    // The next run starts with a clear flag.
    R.CancelAt = 0;
    EXPECT_TRUE(Unpack(p.Bytes()));
}

// The time stored with each entry comes back unchanged from FileGetDate, and each entry's
// attribute value is what FileGetAttr reports for the written file.
TEST_F(PackTest, RestoresTimeAndAttributes) {
    uint32_t time = EncodeDosDateTime(1999, 6, 14, 2, 13, 2);
    TPackageBytes p;
    p.Entries = {{"rw.txt", "rw", 0x20, time}, {"ro.txt", "ro", 0x21, EncodeDosDateTime(2001, 2, 3, 4, 5, 6)},
                 {"run.sh", "#!/bin/sh\n", 0x20, time}};
    ASSERT_TRUE(Unpack(p.Bytes()));
    EXPECT_EQ(FileGetDate(At("rw.txt")), time);
    EXPECT_EQ(FileGetDate(At("ro.txt")), EncodeDosDateTime(2001, 2, 3, 4, 5, 6));
    EXPECT_EQ(FileGetAttr(At("rw.txt")), faArchive);
    EXPECT_EQ(FileGetAttr(At("ro.txt")), faArchive | faReadOnly);
#ifndef _WIN32
    // A script keeps its execute bits (Windows tells a program by its name).
    struct stat st;
    ASSERT_EQ(stat(At("run.sh").c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
#endif
}

// There are two runs. The first moves the entry through OnOpen; the second points it below a plain
// file, so the folder cannot be made.
TEST_F(PackTest, OnOpenMovesTheDestination) {
    TPackageBytes p;
    p.Entries = {{"a.txt", "moved"}};
    R.Redirect = Tmp / "elsewhere/b.txt";
    EXPECT_TRUE(Unpack(p.Bytes()));
    EXPECT_EQ(ReadFile(R.Redirect), "moved");
    // The redirected entry leaves nothing at its original path.
    EXPECT_FALSE(fs::exists(At("a.txt")));

    // A failure then names the new path.
    WriteFile(Tmp / "blocker", "");
    R.Redirect = Tmp / "blocker/c.txt";
    R.Log.clear();
    R.Percents = false;
    EXPECT_FALSE(Unpack(p.Bytes()));
    // Error and close carry the redirected path. The data progress still follows the failed entry,
    // and the run ends there with the final event.
    EXPECT_EQ(R.Log, Log({"progress a.txt", "open " + At("a.txt"), "error " + R.Redirect, "close " + R.Redirect,
                          "progress a.txt", "progress  100"}));
}

// OnOpen receives the bare name. Only a is attempted and the log never names b, so one failed
// entry ends the whole run.
TEST_F(PackTest, EntryFailuresStopTheRun) {
    TPackageBytes p;
    p.Entries = {{"a.txt", "A"}, {"b.txt", "B"}};
    // Directory empty and no folder in the name: no folder part to create.
    WriteFile(Package, p.Bytes());
    R.Pack.PackFileName = Package;
    R.Pack.Directory = "";
    R.Percents = false;
    EXPECT_FALSE(R.Pack.Unpack());
    EXPECT_EQ(R.Log, Log({"progress a.txt", "open a.txt", "error a.txt", "close a.txt", "progress a.txt",
                          "progress  100"}));
}

// A failed write ends the entry with error and close, and the run returns false.
TEST_F(PackTest, WriteErrorStopsTheCopy) {
#ifdef _WIN32
    GTEST_SKIP() << "a write is made to fail by a file-size limit, which Windows does not have";
#else
    TPackageBytes p;
    p.Entries = {{"big.bin", Pattern(50000)}};
    WriteFile(Package, p.Bytes());
    R.Pack.PackFileName = Package;
    R.Pack.Directory = Dest;
    // A file size limit makes the write fail as a full disk would.
    rlimit old;
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Files may then grow only to 20000 bytes, well below the 50000-byte entry.
    small.rlim_cur = 20000;
    // Going past the limit raises SIGXFSZ, which would end the process by default. Ignoring the
    // signal makes the write return an error instead.
    auto previous = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    bool result = R.Pack.Unpack();
    // The limit and the signal handler are put back before any check, so later tests write
    // normally.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, previous);
    EXPECT_FALSE(result);
    // The copy stopped at the failed write: the data after it was not read.
    EXPECT_EQ(R.Log, Log({"progress big.bin 0", "open " + At("big.bin"), "error " + At("big.bin"),
                          "close " + At("big.bin"), "progress big.bin 49", "progress  100"}));
#endif
}

// One engine unpacks two packages in turn. Disk and PackDate reflect the second run, and the first
// run's file is left in place.
TEST_F(PackTest, TwoRunsOnOneEngine) {
    TPackageBytes first, second;
    first.Entries = {{"QVL2000.dll", Pattern(1000, 1)}};
    second.Entries = {{"Uninst.exe", Pattern(2000, 2)}};
    // This date differs from the first package's, so PackDate shows which run set it.
    second.Date = 36333.013173148145;
    EXPECT_TRUE(Unpack(first.Bytes()));
    EXPECT_TRUE(Unpack(second.Bytes()));
    EXPECT_EQ(R.Pack.Disk, 1);
    EXPECT_EQ(R.Pack.PackDate, second.Date);
    EXPECT_EQ(ReadFile(At("QVL2000.dll")), first.Entries[0].Data);
    EXPECT_EQ(ReadFile(At("Uninst.exe")), second.Entries[0].Data);
}

// Multi-volume sets: every volume lies at the same path, so the disk prompt's answer swaps the file.
struct VolumeTest : PackTest {
    TPackageBytes P;
    std::vector<std::string> Volumes;
    // The changer holds the package path. Each answered prompt writes the next queued volume
    // there.
    std::shared_ptr<TDiskChanger> Disks = std::make_shared<TDiskChanger>(Package);
    // The scope routes message boxes to the changer for the test's lifetime.
    TMessageBoxScope Scope{Disks};

    // Two entries; the first volume ends `into` bytes inside the stored data of entry `entry`.
    void Make(size_t entry, size_t into) {
        P.Entries = {{"a.bin", Pattern(20000, 3)}, {"b.bin", Pattern(9000, 4)}};
        // A single cut gives two volumes, each with a volume header that carries the set's date.
        Volumes = SplitVolumes(P.Bytes(), {P.DataOffset(entry) + into}, P.Date);
    }
};

TEST_F(VolumeTest, StoredDataContinuesOnTheNextDisk) {
    // The cut falls at the first data byte, one byte in, on a block boundary, mid-block, and
    // before the last byte.
    for (size_t into : {size_t(0), size_t(1), size_t(8192), size_t(12345), size_t(19999)}) {
        ScratchFolder dest;
        Make(0, into);
        // Texts gathers across rounds, so it is cleared each time. Then queues the second volume
        // for the one prompt expected.
        Disks->Texts.clear();
        Disks->Then(Volumes[1]);
        R.Log.clear();
        WriteFile(Package, Volumes[0]);
        R.Pack.PackFileName = Package;
        R.Pack.Directory = dest.Path();
        EXPECT_TRUE(R.Pack.Unpack()) << into;
        EXPECT_EQ(Disks->Texts, std::vector<std::string>({"Please, insert next disk [2]"})) << into;
        EXPECT_EQ(Disks->Flags.back(), MB_OKCANCEL | MB_ICONINFORMATION);
        EXPECT_EQ(ReadFile(dest / "a.bin"), P.Entries[0].Data) << into;
        EXPECT_EQ(ReadFile(dest / "b.bin"), P.Entries[1].Data) << into;
        EXPECT_EQ(R.Pack.Disk, 2);
        // The percentage starts again on the second volume.
        EXPECT_EQ(R.Log.back(), "progress  100");
        EXPECT_EQ(R.Log[R.Log.size() - 2], "progress b.bin 100");
    }
}

TEST_F(VolumeTest, SkippedDataContinuesOnTheNextDisk) {
    Make(0, 5000);
    Disks->Then(Volumes[1]);
    R.Pack.Items().Add("b.bin");
    EXPECT_TRUE(Unpack(Volumes[0]));
    EXPECT_EQ(Disks->Texts.size(), 1u);
    EXPECT_FALSE(fs::exists(At("a.bin")));
    EXPECT_EQ(ReadFile(At("b.bin")), P.Entries[1].Data);
}

// Each wrong answer is refused and the same prompt is shown again: the first volume again, a set
// whose date differs by 1e-9, a volume numbered 3, and a four-byte file.
TEST_F(VolumeTest, WrongDisksAreRefusedUntilTheRightOne) {
    Make(1, 4000);
    // The same bytes are split at the same place, but the date differs by 1e-9, so this second
    // volume belongs to another set.
    std::string otherSet = SplitVolumes(P.Bytes(), {P.DataOffset(1) + 4000}, P.Date + 1e-9)[1];
    std::string thirdDisk = VolumeHeader(P.Date, 3) + Volumes[1].substr(PackVolumeHeaderSize);
    Disks->Then("");  // the first disk is still in the drive
    Disks->Then(otherSet);
    Disks->Then(thirdDisk);
    Disks->Then("PCK1");
    Disks->Then(Volumes[1]);
    EXPECT_TRUE(Unpack(Volumes[0]));
    // Five prompts: four refusals, then the right disk.
    EXPECT_EQ(Disks->Texts, std::vector<std::string>(5, "Please, insert next disk [2]"));
    EXPECT_EQ(ReadFile(At("b.bin")), P.Entries[1].Data);
}

// Cancelling the prompt sets Cancel and ends the run. The tail of the log shows whether the entry
// failed or was only skipped.
TEST_F(VolumeTest, CancelledDiskPrompt) {
    struct Case { size_t entry, into; bool selected; Log tail; };
    Make(0, 0);
    std::string a = At("a.bin");
    const Case cases[] = {
        // A full block is still due after the cut: the copy stops.
        {0, 100, true, {"error " + a, "close " + a, "progress a.bin 0", "progress  100"}},
        // The cut lies in the last part: the entry is incomplete and fails all the same.
        {0, 19000, true, {"error " + a, "close " + a, "progress a.bin 0", "progress  100"}},
        // Skipped data.
        {0, 100, false, {"progress a.bin 0", "progress  100"}},
    };
    for (const Case& c : cases) {
        Make(c.entry, c.into);
        R.Log.clear();
        R.Pack.Items().Clear();
        // Selecting only b.bin turns a.bin into skipped data.
        if (!c.selected) R.Pack.Items().Add("b.bin");
        // The prompt is answered with IDCANCEL and no new volume.
        Disks->Then("", IDCANCEL);
        EXPECT_FALSE(Unpack(Volumes[0])) << c.into;
        EXPECT_TRUE(R.Pack.Cancel);
        ASSERT_GE(R.Log.size(), c.tail.size());
        // Only the last events are compared.
        EXPECT_EQ(Log(R.Log.end() - static_cast<long>(c.tail.size()), R.Log.end()), c.tail) << c.into;
        // b.bin lies wholly after the cut, so it is never reached.
        EXPECT_FALSE(fs::exists(At("b.bin")));
    }
}

// The cut falls exactly after a.bin's data. The first volume then reads as a complete package, so
// no prompt is shown and b.bin is never unpacked.
TEST_F(VolumeTest, VolumeEndingAtAnEntryBoundaryEndsThePackage) {
    P.Entries = {{"a.bin", Pattern(100, 5)}, {"b.bin", Pattern(100, 6)}};
    std::string bytes = P.Bytes();
    size_t boundary = P.DataOffset(0) + 100;
    std::vector<std::string> volumes = SplitVolumes(bytes, {boundary}, P.Date);
    Disks->Then(volumes[1]);
    EXPECT_TRUE(Unpack(volumes[0]));
    EXPECT_TRUE(Disks->Texts.empty());
    EXPECT_TRUE(fs::exists(At("a.bin")));
    EXPECT_FALSE(fs::exists(At("b.bin")));
}

// Two cuts make three volumes, so the prompts ask for disks 2 and 3. The error mode set before the
// run must be back afterwards.
TEST_F(VolumeTest, ErrorModeIsBackAfterDiskChanges) {
    P.Entries = {{"a.bin", Pattern(30000, 7)}};
    Volumes = SplitVolumes(P.Bytes(), {P.DataOffset(0) + 100, P.DataOffset(0) + 200}, P.Date);
    // Queues every later volume in order.
    for (size_t i = 1; i < Volumes.size(); ++i) Disks->Then(Volumes[i]);
    uint32_t before = SetErrorMode(0x8000);
    EXPECT_TRUE(Unpack(Volumes[0]));
    EXPECT_EQ(Disks->Texts.back(), "Please, insert next disk [3]");
    EXPECT_EQ(SetErrorMode(before), 0x8000u);
    EXPECT_EQ(ReadFile(At("a.bin")), P.Entries[0].Data);
}

// Entries that would lead out of Directory or write through a link: each fails, and nothing appears
// outside Directory.
struct PathSafetyTest : PackTest {
    std::string Outside = Tmp / "outside";
    // Outside and Dest are made up front. The link tests point links at Outside, and is_empty on
    // Dest needs the folder to exist.
    void SetUp() override { fs::create_directories(Outside); fs::create_directories(Dest); }
    // Walks the whole scratch tree and fails on the first path that is not the package, something
    // under Dest, Outside itself or Outside/keep.txt.
    bool OutsideUntouched() {
        // Compared in one spelling: the iterator writes the system's delimiter.
        auto same = [](const fs::path& a) { return fs::path(a).lexically_normal().string(); };
        // By default recursive_directory_iterator does not descend through links to folders, so a
        // link under Dest pointing at Outside does not list Outside's contents twice.
        for (auto& item : fs::recursive_directory_iterator(Tmp.Path())) {
            std::string p = same(item.path());
            if (p == same(Package) || p.rfind(same(Dest), 0) == 0 || p == same(Outside)) continue;
            if (p == same(Outside + "/keep.txt")) continue;
            ADD_FAILURE() << "created outside: " << p;
            return false;
        }
        return true;
    }
};

// Each name fails with an error event straight after the record's progress, before any open, and
// nothing lands in Dest or outside it.
TEST_F(PathSafetyTest, TwoDotSegmentsInEveryPosition) {
    const char* names[] = {
        "..",          "..\\x.dll",      "../x.dll",        "sub\\..\\..\\x.dll", "sub/../../x.dll",
        "sub\\../x",   "sub/..\\..\\x",  "sub\\..",         "\\..\\x.dll",        "/../x.dll",
        "a\\b\\..",    "..\\outside\\x", "\\\\etc\\passwd", "//tmp/x",
    };
    for (const char* name : names) {
        TPackageBytes p;
        p.Entries = {{name, "evil"}};
        R.Log.clear();
        EXPECT_FALSE(Unpack(p.Bytes())) << name;
        ASSERT_GE(R.Log.size(), 3u);
        EXPECT_EQ(R.Log[1].substr(0, 6), "error ") << name;
        EXPECT_EQ(R.Log[2].substr(0, 6), "close ") << name;
    }
    TPackageBytes nul;
    // The name has an embedded NUL. All 11 bytes go into the package, and the part after the NUL
    // holds the two-dot segments.
    nul.Entries = {{std::string("ok\0/../../x", 11), "evil"}};
    EXPECT_FALSE(Unpack(nul.Bytes()));
    EXPECT_TRUE(OutsideUntouched());
    EXPECT_TRUE(fs::is_empty(Dest));
    // Names that only look odd stay inside and are written. (Windows refuses a name that ends in a
    // dot; the hostile tests hold those.)
    TPackageBytes fine;
#ifdef _WIN32
    const char* odd = "..a\\b..c\\c..d";
    const char* oddPath = "..a/b..c/c..d";
#else
    const char* odd = "..a\\b..\\c..d";
    const char* oddPath = "..a/b../c..d";
#endif
    // A leading delimiter is dropped as in CombinePath, and a single dot segment stays inside
    // Dest, so all three entries land under Dest.
    fine.Entries = {{odd, "1"}, {"\\lead.txt", "2"}, {".\\dot.txt", "3"}};
    EXPECT_TRUE(Unpack(fine.Bytes()));
    EXPECT_EQ(ReadFile(At(oddPath)), "1");
    EXPECT_EQ(ReadFile(At("lead.txt")), "2");
    EXPECT_EQ(ReadFile(At("dot.txt")), "3");
}

// Folder links under Dest point at Outside. Writing through them must fail, whether the link is
// the first folder of the name or a deeper one.
TEST_F(PathSafetyTest, PlantedLinkToAFolderOutside) {
    std::error_code made;
    fs::create_directory_symlink(Outside, At("sub"), made);
    if (made) GTEST_SKIP() << "no link to a folder can be made here: " << made.message();
    fs::create_directories(At("real"));
    fs::create_directory_symlink(Outside, At("real/inner"));
    for (const char* name : {"sub\\x.dll", "sub/deeper/x.dll", "real\\inner\\x.dll"}) {
        TPackageBytes p;
        p.Entries = {{name, "evil"}};
        R.Log.clear();
        EXPECT_FALSE(Unpack(p.Bytes())) << name;
        // Index 2 follows the record progress and the open, so here the failure comes after
        // OnOpen, unlike the two-dot names.
        EXPECT_EQ(R.Log[2].substr(0, 6), "error ") << name;
    }
    EXPECT_TRUE(fs::is_empty(Outside));
    EXPECT_TRUE(OutsideUntouched());
    // A link outside that stands where the entry would land through the planted folder link is not
    // removed either.
    fs::create_symlink("keep.txt", Outside + "/x.dll");
    TPackageBytes p;
    p.Entries = {{"sub\\x.dll", "evil"}};
    EXPECT_FALSE(Unpack(p.Bytes()));
    EXPECT_TRUE(fs::is_symlink(Outside + "/x.dll"));
}

// A link standing at an entry's own path, whether to an existing file or a missing one, is
// replaced by a regular file, and the linked file keeps its content.
TEST_F(PathSafetyTest, PlantedLinkAtTheFilePathIsReplaced) {
    WriteFile(Outside + "/keep.txt", "precious");
    std::error_code made;
    fs::create_symlink(Outside + "/keep.txt", At("a.txt"), made);
    if (made) GTEST_SKIP() << "no link to a file can be made here: " << made.message();
    fs::create_symlink(Outside + "/new.txt", At("dangling.txt"));
    TPackageBytes p;
    p.Entries = {{"a.txt", "entry"}, {"dangling.txt", "entry2"}};
    EXPECT_TRUE(Unpack(p.Bytes()));
    EXPECT_EQ(ReadFile(Outside + "/keep.txt"), "precious");
    EXPECT_FALSE(fs::is_symlink(At("a.txt")));
    EXPECT_EQ(ReadFile(At("a.txt")), "entry");
    EXPECT_FALSE(fs::is_symlink(At("dangling.txt")));
    EXPECT_TRUE(OutsideUntouched());
}

// A destination one character over 255 fails with an error rather than being written to a
// shortened path.
TEST_F(PathSafetyTest, DestinationLongerThan255Fails) {
    std::string name(255 - Dest.size(), 'n');  // joined: Dest, a delimiter and name = 256 characters
    TPackageBytes p;
    p.Entries = {{name, "cut"}};
    R.Percents = false;
    EXPECT_FALSE(Unpack(p.Bytes()));
    // The error and close events carry the path cut to 255 characters, and no open event is
    // logged.
    std::string cut = At(name).substr(0, 255);
    EXPECT_EQ(R.Log, Log({"progress " + name, "error " + cut, "close " + cut, "progress " + name, "progress  100"}));
    EXPECT_TRUE(fs::is_empty(Dest));
    // 255 characters exactly is fine.
    p.Entries[0].Name.pop_back();
    EXPECT_TRUE(Unpack(p.Bytes()));
}

// An exception thrown from a handler, or a second Unpack started inside one, leaves Unpack with
// the error mode restored and the package file closed.
TEST_F(PackTest, HandlerExceptionsLeaveAfterTheClosingSteps) {
    TPackageBytes p;
    p.Entries = {{"a.txt", "A"}};
    struct Case { const char* what; std::function<void()> act; };
    const Case cases[] = {
        {"throwing handler", [] { throw Exception("handler failed"); }},
        {"entering again", [this] { R.Pack.Unpack(); }},
    };
    for (const Case& c : cases) {
        int calls = 0;
        R.Log.clear();
        // The recorder is wrapped, so the log keeps its form, and it is restored after each case.
        auto record = R.Pack.OnProgress;
        R.Pack.OnProgress = [&](TComponent* sender, const ShortString& name, int percent, bool& cancel) {
            record(sender, name, percent, cancel);
            // Only the first progress call acts. The final event, which comes from the closing
            // steps, passes through untouched.
            if (++calls == 1) c.act();
        };
        uint32_t before = SetErrorMode(0x8000);
        EXPECT_THROW(Unpack(p.Bytes()), Exception) << c.what;
        EXPECT_EQ(SetErrorMode(before), 0x8000u) << c.what;
        // Only the record progress and the final event appear: the exception leaves before the
        // entry is opened, and the nested Unpack adds no events of its own.
        EXPECT_EQ(R.Log, Log({"progress a.txt 97", "progress  100"})) << c.what;
        EXPECT_FALSE(R.Pack.PackFile.IsOpen());
        R.Pack.OnProgress = record;
        EXPECT_TRUE(Unpack(p.Bytes())) << c.what;  // the engine is usable again
    }
}

// Damaged packages (random bytes changed, cut anywhere) may fail but never crash, never read or write
// outside their buffers (checked under the sanitizers) and never create anything outside Directory.
TEST_F(PackTest, DamagedPackagesStayInside) {
    TPackageBytes p;
    p.HeaderData = "hd";
    p.Entries = {{"a\\b.txt", Pattern(9000, 1)}, {"c.txt", Pattern(20, 2)}, {"d\\e\\f.bin", Pattern(300, 3)}};
    std::string good = p.Bytes();
    auto disks = std::make_shared<TScriptedMessageBox>();  // every disk prompt is cancelled
    TMessageBoxScope scope(disks);
    // A xorshift generator with a fixed seed, so every run damages the bytes the same way and a
    // failing round can be reproduced.
    uint32_t x = 2463534242u;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    for (int round = 0; round < 300; ++round) {
        std::string bytes = good;
        // One to four bytes are set to random values.
        for (uint32_t k = next() % 4 + 1; k > 0; --k) bytes[next() % bytes.size()] = static_cast<char>(next());
        // Every third round is also cut to a random length shorter than the package.
        if (round % 3 == 0) bytes.resize(next() % bytes.size());
        // A fresh engine each round, so one damaged package cannot affect the next.
        TCustomPack pack(nullptr);
        WriteFile(Package, bytes);
        pack.PackFileName = Package;
        pack.Directory = Dest;
        try {
            pack.Unpack();
        } catch (const Exception&) {
            // "Pack Header size mismatch" cannot happen on a fresh engine; I/O errors may.
        }
    }
    // Only the top level of the scratch folder is listed, and besides the package only Dest may
    // exist there.
    for (auto& item : fs::directory_iterator(Tmp.Path())) {
        const fs::path& path = item.path();
        EXPECT_TRUE(path == fs::path(Package) || path == fs::path(Dest)) << path;
    }
}
