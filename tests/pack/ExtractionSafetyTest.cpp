// Extraction that nothing at the destination can redirect: links swapped in while it runs, hard
// links, FIFOs and devices at an entry's path, an entry named like the package, a package that
// shrinks while it is read. Every case runs with both engines.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "compress/LZRW1.h"
#include "pack/cPackLz.h"
#include "platform/dialogs/MessageBox.h"
#include "tests/pack/PackageFixture.h"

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

struct FileState {
    std::string Content;
    struct stat Stat;
};

FileState StateOf(const std::string& path) {
    FileState state{ReadFile(path), {}};
    lstat(path.c_str(), &state.Stat);
    return state;
}

// What an attack may not change about a file outside the destination.
void ExpectUntouched(const FileState& before, const std::string& path, const std::string& what) {
    FileState after = StateOf(path);
    EXPECT_EQ(after.Content, before.Content) << what;
    EXPECT_EQ(after.Stat.st_ino, before.Stat.st_ino) << what;
    EXPECT_EQ(after.Stat.st_mode, before.Stat.st_mode) << what;
    EXPECT_EQ(after.Stat.st_mtim.tv_sec, before.Stat.st_mtim.tv_sec) << what;
}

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
        chmod(path.c_str(), 0644);
        return path;
    }
};

using Engines = ::testing::Types<PlainEngine, CompressingEngine>;
TYPED_TEST_SUITE(ExtractionSafety, Engines);

// A helper thread keeps renaming a link to the victim over the entries' paths while they are written.
TYPED_TEST(ExtractionSafety, LinkRenamedOverTheEntryPathIsNeverFollowed) {
    std::string victim = this->Victim();
    FileState before = StateOf(victim);
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) names.push_back("f" + std::to_string(i));
    WriteFile(this->Package, this->PackageOf(names));

    std::atomic<bool> stop{false};
    std::thread attacker([&] {
        std::string link = this->Dest + "/.link";
        for (unsigned round = 0; !stop; ++round) {
            unlink(link.c_str());
            if (symlink(victim.c_str(), link.c_str()) != 0) continue;
            rename(link.c_str(), (this->Dest + "/" + names[round % names.size()]).c_str());
        }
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
}

TYPED_TEST(ExtractionSafety, HardLinkAtTheEntryPathIsReplacedNotWrittenThrough) {
    std::string victim = this->Victim();
    FileState before = StateOf(victim);
    ASSERT_EQ(link(victim.c_str(), (this->Dest + "/f").c_str()), 0);
    WriteFile(this->Package, this->PackageOf({"f"}));
    EXPECT_TRUE(this->Unpack(this->Package, this->Dest));
    EXPECT_EQ(ReadFile(this->Dest + "/f"), "content of f");
    before.Stat.st_nlink = 1;  // the link in the destination is gone; the victim itself must be as it was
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
                ASSERT_EQ(truncate(this->Package.c_str(), static_cast<off_t>(firstEnd)), 0);
                cut = true;
            }
        };
    }));
    EXPECT_TRUE(cut);
}

// What stands at an entry's path and is not a regular file fails that entry and stays as it was; the
// run ends at once, never waiting on a FIFO. A device is made only by root.
TYPED_TEST(ExtractionSafety, SpecialFilesAtTheEntryPathFailTheEntry) {
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> make;  // false: cannot be made here
        mode_t type;
    };
    const Case cases[] = {
        {"fifo", [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; }, S_IFIFO},
        {"device", [](const std::string& p) { return geteuid() == 0 && mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
         S_IFCHR},
        {"folder", [](const std::string& p) { return mkdir(p.c_str(), 0755) == 0; }, S_IFDIR},
    };
    for (const Case& c : cases) {
        std::string path = this->Dest + "/" + c.name;
        if (!c.make(path)) {
            std::cout << "[ SKIPPED  ] " << c.name << ": a character device can be made by root only\n";
            continue;
        }
        struct stat before;
        ASSERT_EQ(lstat(path.c_str(), &before), 0);
        WriteFile(this->Package, this->PackageOf({c.name}));
        int status = InChild([&] { return !this->Unpack(this->Package, this->Dest); }, 20);
        EXPECT_EQ(status, 0) << c.name << ": 0 = the entry failed, 1 = it passed, 142 = the run hung";
        struct stat after;
        ASSERT_EQ(lstat(path.c_str(), &after), 0) << c.name;
        EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
        EXPECT_EQ(after.st_mode & S_IFMT, c.type) << c.name;
        EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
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
