// Extraction that nothing at the destination can redirect: links swapped in while it runs, hard
// links, FIFOs and devices at an entry's path, an entry named like the package, a package that
// shrinks while it is read. Every case runs with both engines. On Windows the link swapped in is a
// hard link (Wine makes no symbolic links), and FIFOs, devices and the folder exchange are POSIX's.
#include <gtest/gtest.h>
#include <stdio.h>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <filesystem>
#include <thread>

#include "compress/LZRW1.h"
#include "pack/cPackLz.h"
#include "platform/dialogs/MessageBox.h"
#include "tests/pack/PackageFixture.h"
#ifdef _WIN32
// After the platform's headers: some of their constants share names with Win32 macros.
#include <windows.h>
#endif

using namespace pck;
using namespace pck::test;
namespace fs = std::filesystem;

namespace {

// An engine, the form its stored data takes, and how many runs each race gets: enough for the old
// path-based writing to lose in nearly every attempt (the plain engine's windows are narrower).
struct PlainEngine {
    using Engine = TCustomPack;
    static constexpr int LinkRaceRuns = 60;
    static constexpr int FolderRaceRuns = 300;
    static std::string Stored(const std::string& data, const ScratchFolder&) { return data; }
};

struct CompressingEngine {
    using Engine = TPackLz;
    static constexpr int LinkRaceRuns = 30;
    static constexpr int FolderRaceRuns = 100;
    static std::string Stored(const std::string& data, const ScratchFolder& scratch) {
        WriteFile(scratch / "plain.bin", data);
        Tlzrw1 z(nullptr);
        z.InputFile = scratch / "plain.bin";
        z.OutputFile = scratch / "packed.lz";
        z.Compress();
        return ReadFile(scratch / "packed.lz");
    }
};

// What an attack may not change about a file outside the destination: its bytes, its time, and on
// POSIX its inode and mode (Windows has its read-only attribute instead).
struct FileState {
    std::string Content;
    fs::file_time_type Time;
#ifdef _WIN32
    bool ReadOnly = false;
#else
    ino_t Inode = 0;
    mode_t Mode = 0;
#endif
};

FileState StateOf(const std::string& path) {
    FileState state{ReadFile(path), fs::last_write_time(path)};
#ifdef _WIN32
    state.ReadOnly = (GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY) != 0;
#else
    struct stat st {};
    lstat(path.c_str(), &st);
    state.Inode = st.st_ino;
    state.Mode = st.st_mode;
#endif
    return state;
}

void ExpectUntouched(const FileState& before, const std::string& path, const std::string& what) {
    FileState after = StateOf(path);
    EXPECT_EQ(after.Content, before.Content) << what;
    EXPECT_EQ(after.Time, before.Time) << what;
#ifdef _WIN32
    EXPECT_EQ(after.ReadOnly, before.ReadOnly) << what;
#else
    EXPECT_EQ(after.Inode, before.Inode) << what;
    EXPECT_EQ(after.Mode, before.Mode) << what;
#endif
}

// Puts a link to target at path, replacing what stands there: a symbolic link on POSIX, a hard link
// on Windows. False when it cannot be made.
bool PlantLink(const std::string& target, const std::string& path, const std::string& spare) {
    std::error_code ec;
    fs::remove(spare, ec);
#ifdef _WIN32
    if (!CreateHardLinkA(spare.c_str(), target.c_str(), nullptr)) return false;
    return MoveFileExA(spare.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    if (symlink(target.c_str(), spare.c_str()) != 0) return false;
    return rename(spare.c_str(), path.c_str()) == 0;
#endif
}

#ifndef _WIN32

// Runs fn in a child process that is killed after `seconds`; its exit code, or 128 + the signal.
int InChild(const std::function<bool()>& fn, unsigned seconds) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        alarm(seconds);
        bool ok = false;
        try {
            ok = fn();
        } catch (...) {
        }
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}
#endif

template <class T>
struct ExtractionSafety : ::testing::Test {
    ScratchFolder Tmp;
    std::string Dest = Tmp / "dest";
    std::string Outside = Tmp / "outside";
    std::string Package = Tmp / "set.pck";
    TTmpDirScope TmpScope{Tmp / "tmp"};

    ExtractionSafety() {
        fs::create_directories(Dest);
        fs::create_directories(Outside);
    }

    // A package of the given entries, each holding its own name as content, read-only, and dated
    // 14 June 1999 so that a changed date or mode shows.
    std::string PackageOf(const std::vector<std::string>& names) {
        TPackageBytes p;
        for (const std::string& name : names) p.Entries.push_back({name, T::Stored("content of " + name, Tmp), 0x21});
        return p.Bytes();
    }

    bool Unpack(const std::string& package, const std::string& directory,
                std::function<void(TCustomPack&)> setup = {}) {
        typename T::Engine engine(nullptr);
        engine.PackFileName = package;
        engine.Directory = directory;
        if (setup) setup(engine);
        return engine.Unpack();
    }

    // A file outside the destination that an attack aims at.
    std::string Victim() {
        std::string path = Outside + "/victim";
        WriteFile(path, "outside content");
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
        fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(24 * 400));
        return path;
    }
};

using Engines = ::testing::Types<PlainEngine, CompressingEngine>;
TYPED_TEST_SUITE(ExtractionSafety, Engines);

// A helper thread keeps renaming a link to the victim over the entries' paths while they are written.
// The engine's files must replace the link, never write through it.
TYPED_TEST(ExtractionSafety, LinkRenamedOverTheEntryPathIsNeverFollowed) {
    std::string victim = this->Victim();
    FileState before = StateOf(victim);
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) names.push_back("f" + std::to_string(i));
    WriteFile(this->Package, this->PackageOf(names));

    std::atomic<bool> stop{false};
    std::thread attacker([&] {
        std::string link = this->Dest + "/.link";
        for (unsigned round = 0; !stop; ++round) PlantLink(victim, this->Dest + "/" + names[round % names.size()], link);
    });
    for (int run = 0; run < TypeParam::LinkRaceRuns; ++run) this->Unpack(this->Package, this->Dest);
    stop = true;
    attacker.join();
    ExpectUntouched(before, victim, "the victim of the link race");
}

// A helper thread keeps exchanging the entries' folder with a link to a folder outside. The
// destination lies deep, so that every lookup by path takes long while the helper works through a
// descriptor of its own.
TYPED_TEST(ExtractionSafety, FolderExchangedForALinkIsNeverPassedThrough) {
#ifdef _WIN32
    GTEST_SKIP() << "an exchange of two names in one step and links to folders are POSIX's; on Windows the "
                    "engine holds each folder open without delete sharing, so it cannot be renamed while used";
#else
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) names.push_back("sub\\f" + std::to_string(i));
    WriteFile(this->Package, this->PackageOf(names));
    std::string dest = this->Tmp.Path();
    while (dest.size() < 200) dest += "/d";
    fs::create_directories(dest + "/sub");
    int destFolder = open(dest.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(destFolder, 0);
    ASSERT_EQ(symlinkat(this->Outside.c_str(), destFolder, "link"), 0);

    std::atomic<bool> stop{false};
    std::thread attacker([&] {
        while (!stop) renameat2(destFolder, "sub", destFolder, "link", RENAME_EXCHANGE);
    });
    for (int run = 0; run < TypeParam::FolderRaceRuns; ++run) this->Unpack(this->Package, dest);
    stop = true;
    attacker.join();
    close(destFolder);
    EXPECT_TRUE(fs::is_empty(this->Outside)) << "an entry was written outside the destination";
#endif
}

TYPED_TEST(ExtractionSafety, HardLinkAtTheEntryPathIsReplacedNotWrittenThrough) {
    std::string victim = this->Victim();
    FileState before = StateOf(victim);
    fs::create_hard_link(victim, this->Dest + "/f");
    WriteFile(this->Package, this->PackageOf({"f"}));
    EXPECT_TRUE(this->Unpack(this->Package, this->Dest));
    EXPECT_EQ(ReadFile(this->Dest + "/f"), "content of f");
    EXPECT_EQ(fs::hard_link_count(victim), 1u);
    ExpectUntouched(before, victim, "the hard-linked victim");
}

TYPED_TEST(ExtractionSafety, EntryNamedLikeThePackageFailsAndLeavesThePackage) {
    std::string package = this->Dest + "/set.pck";
    std::string bytes = this->PackageOf({"first", "set.pck", "after"});
    WriteFile(package, bytes);
    EXPECT_FALSE(this->Unpack(package, this->Dest));
    EXPECT_EQ(ReadFile(package), bytes);
    EXPECT_EQ(ReadFile(this->Dest + "/first"), "content of first");
    EXPECT_FALSE(fs::exists(this->Dest + "/after"));
}

TYPED_TEST(ExtractionSafety, PackageThatShrinksWhileReadIsDamaged) {
    TPackageBytes p;
    p.Entries = {{"first", TypeParam::Stored("content of first", this->Tmp)},
                 {"second", TypeParam::Stored("content of second", this->Tmp)}};
    WriteFile(this->Package, p.Bytes());
    // Cut behind the first entry once it is written: the run must not pass for whole.
    size_t firstEnd = p.DataOffset(1) - static_cast<size_t>(PackRecordLength(p.Entries[1].Name.size()));
    bool cut = false;
    EXPECT_FALSE(this->Unpack(this->Package, this->Dest, [&](TCustomPack& engine) {
        engine.OnProgress = [&](TComponent*, const ShortString& name, int, bool&) {
            if (!cut && name.str() == "first" && fs::exists(this->Dest + "/first")) {
                std::error_code ec;
                fs::resize_file(this->Package, firstEnd, ec);
                ASSERT_FALSE(ec) << ec.message();
                cut = true;
            }
        };
    }));
    EXPECT_TRUE(cut);
}

// What stands at an entry's path and is not a regular file fails that entry and stays as it was; the
// run ends at once, never waiting on a FIFO. A device is made only by root. FIFOs and devices are
// POSIX's (Windows keeps its devices out of the file system; their names are refused as entries).
TYPED_TEST(ExtractionSafety, SpecialFilesAtTheEntryPathFailTheEntry) {
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> make;  // false: cannot be made here
        fs::file_type type;
    };
    const Case cases[] = {
#ifndef _WIN32
        {"fifo", [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; }, fs::file_type::fifo},
        {"device", [](const std::string& p) { return geteuid() == 0 && mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
         fs::file_type::character},
#endif
        {"folder", [](const std::string& p) { return fs::create_directory(p); }, fs::file_type::directory},
    };
    for (const Case& c : cases) {
        std::string path = this->Dest + "/" + c.name;
        if (!c.make(path)) {
            std::cout << "[ SKIPPED  ] " << c.name << ": a character device can be made by root only\n";
            continue;
        }
        const fs::file_time_type beforeTime = fs::last_write_time(path);
#ifndef _WIN32
        struct stat before;
        ASSERT_EQ(lstat(path.c_str(), &before), 0);
#endif
        WriteFile(this->Package, this->PackageOf({c.name}));
#ifdef _WIN32
        // Nothing on Windows can block the run, so it needs no child to time it out.
        EXPECT_FALSE(this->Unpack(this->Package, this->Dest)) << c.name;
#else
        int status = InChild([&] { return !this->Unpack(this->Package, this->Dest); }, 20);
        EXPECT_EQ(status, 0) << c.name << ": 0 = the entry failed, 1 = it passed, 142 = the run hung";
#endif
        EXPECT_EQ(fs::symlink_status(path).type(), c.type) << c.name;
        EXPECT_EQ(fs::last_write_time(path), beforeTime) << c.name;
#ifndef _WIN32
        struct stat after;
        ASSERT_EQ(lstat(path.c_str(), &after), 0) << c.name;
        EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
        EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
#endif
    }
}

// A failed entry leaves an older file of its name as it was, and nothing of its own.
TYPED_TEST(ExtractionSafety, FailedEntryKeepsTheOlderFile) {
    TPackageBytes p;
    std::string good = TypeParam::Stored(Pattern(20000), this->Tmp);
    p.Entries = {{"kept", good}};
    std::string bytes = p.Bytes();
    WriteFile(this->Package, bytes.substr(0, bytes.size() - 100));  // cut inside the stored data
    WriteFile(this->Dest + "/kept", "an older file");
    TMessageBoxScope noNextDisk(std::make_shared<TDiskChanger>(this->Package));
    EXPECT_FALSE(this->Unpack(this->Package, this->Dest));
    EXPECT_EQ(ReadFile(this->Dest + "/kept"), "an older file");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(this->Dest)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"kept"});
}

}  // namespace
