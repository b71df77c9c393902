// pck on several threads: a package built with any number of threads is the one a single thread
// builds, and a build stopped while its workers run leaves nothing behind; extracting and testing on
// several threads give the files, the messages and the first failure of a run on one thread.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <thread>

#include "pack/PackFormat.h"
#include "tests/pack/PackageFixture.h"
#include "tests/tools/PckRun.h"

using namespace pck;
using namespace pck::test;
namespace fs = std::filesystem;

namespace {

// Every file below folder with its bytes, permission bits and modification time.
std::map<std::string, std::string> Tree(const std::string& folder) {
    std::map<std::string, std::string> files;
    if (!fs::exists(folder)) return files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        files[fs::relative(e.path(), folder).string()] =
            std::to_string(static_cast<unsigned>(fs::status(e.path()).permissions())) + " " +
            std::to_string(fs::last_write_time(e.path()).time_since_epoch().count()) + " " + ReadFile(e.path());
    }
    return files;
}

// The package without its set date, which is the moment of the build.
std::string WithoutDate(std::string bytes) {
    const auto& date = VolumeField::Date;
    if (bytes.size() >= static_cast<size_t>(date.End())) std::fill_n(bytes.begin() + date.Offset, date.Size, '\0');
    return bytes;
}

// Text that codes well in both codecs, different for every seed.
std::string Text(size_t length, unsigned seed) {
    std::string out;
    for (unsigned i = 0; out.size() < length; ++i) out += "record " + std::to_string((i * 7919u + seed) % 1013u) + " of the list\n";
    out.resize(length);
    return out;
}

struct PckParallel : ::testing::Test {
    ScratchFolder Tmp;
    std::string Temp = Tmp / "tmp";
    TTmpDirScope TmpScope{Temp};
    std::string Src = Tmp / "src";

    // Many entries of every size class, in several folders: empty, tiny, a block or so, several
    // blocks of text and of noise, and a few of more than a megabyte, interleaved so that small
    // entries finish while large ones before them are still being compressed.
    void WriteSources() {
        for (int i = 0; i < 48; ++i) {
            std::string folder = Src + "/d" + std::to_string(i % 5);
            fs::create_directories(folder);
            unsigned seed = static_cast<unsigned>(i);
            std::string bytes;
            switch (i % 8) {
                case 0: bytes = ""; break;
                case 1: bytes = Text(17, seed); break;
                case 2: bytes = Pattern(700, seed); break;
                case 3: bytes = Text(33000, seed); break;
                case 4: bytes = Pattern(130000, seed); break;
                case 5: bytes = Text(260000, seed) + Pattern(70000, seed); break;
                case 6: bytes = i % 3 == 0 ? Text(1500000, seed) : Text(5000, seed); break;
                default: bytes = Pattern(1 + i * 37, seed) + Text(100000, seed); break;
            }
            WriteFile(folder + "/f" + std::to_string(i), bytes);
        }
    }
};

}  // namespace

TEST_F(PckParallel, AnyNumberOfThreadsBuildsTheSamePackage) {
    WriteSources();
    for (const char* mode : {"good", "fast", "auto"}) {
        SCOPED_TRACE(mode);
        std::string one = Tmp / (std::string(mode) + ".j1.pck");
        TRun single = Pck(Tmp, {"c", "-q", "-j", "1", "--mode", mode, "-C", Src, one, "."});
        ASSERT_EQ(single.Status, 0) << single.Err;
        for (const char* threads : {"2", "5"}) {
            SCOPED_TRACE(threads);
            std::string many = Tmp / (std::string(mode) + ".j" + threads + ".pck");
            TRun run = Pck(Tmp, {"c", "-q", "-j", threads, "--mode", mode, "-C", Src, many, "."});
            ASSERT_EQ(run.Status, 0) << run.Err;
            EXPECT_EQ(run.Out, single.Out);
            EXPECT_TRUE(WithoutDate(ReadFile(many)) == WithoutDate(ReadFile(one))) << "the packages differ";
        }
    }
    EXPECT_TRUE(Listing(Temp).empty());
}

// Adding to a package keeps the old entries' stored data and compresses only the new and the replaced
// ones; the workers must take exactly those, in the engine's order.
TEST_F(PckParallel, AddingWithThreadsGivesTheSamePackage) {
    WriteSources();
    std::string more = Tmp / "more";
    fs::create_directories(more + "/d1");
    WriteFile(more + "/d1/f1", Text(90000, 99));  // replaces an entry
    WriteFile(more + "/new", Pattern(200000, 98));
    for (const char* threads : {"1", "3"}) {
        std::string package = Tmp / (std::string("add.j") + threads + ".pck");
        ASSERT_EQ(Pck(Tmp, {"c", "-q", "-j", "1", "-C", Src, package, "."}).Status, 0);
        TRun add = Pck(Tmp, {"a", "-q", "-j", threads, "-C", more, package, "."});
        ASSERT_EQ(add.Status, 0) << add.Err;
    }
    EXPECT_TRUE(WithoutDate(ReadFile(Tmp / "add.j1.pck")) == WithoutDate(ReadFile(Tmp / "add.j3.pck")));
    fs::create_directories(Tmp / "unpacked");
    ASSERT_EQ(Pck(Tmp, {"x", "-q", "-C", Tmp / "unpacked", Tmp / "add.j3.pck"}).Status, 0);
    EXPECT_EQ(ReadFile(Tmp / "unpacked/d1/f1"), Text(90000, 99));
    EXPECT_EQ(ReadFile(Tmp / "unpacked/new"), Pattern(200000, 98));
    EXPECT_EQ(ReadFile(Tmp / "unpacked/d2/f2"), ReadFile(Src + "/d2/f2"));
}

TEST_F(PckParallel, ThreadCountMustBeANumber) {
    WriteSources();
    for (const char* bad : {"0", "x", "257", "2k", "-1"}) {
        SCOPED_TRACE(bad);
        TRun run = Pck(Tmp, {"c", "-j", bad, Tmp / "bad.pck", Src});
        EXPECT_EQ(run.Status, 1);
        EXPECT_NE(run.Err.find("-j needs a number of threads"), std::string::npos) << run.Err;
        EXPECT_FALSE(fs::exists(Tmp / "bad.pck"));
    }
}

// Extraction and test of a sound package and of packages with one damaged entry, which a run on one
// thread stops at: files, output and messages are the same whatever the number of threads.
TEST_F(PckParallel, ExtractingAndTestingWithThreadsAsOnOneThread) {
    WriteSources();
    std::string package = Tmp / "set.pck";
    ASSERT_EQ(Pck(Tmp, {"c", "-q", "--mode", "auto", "-C", Src, package, "."}).Status, 0);
    const std::string sound = ReadFile(package);
    auto ranges = StoredRanges(sound);
    ASSERT_EQ(ranges.size(), 48u);
    struct Case {
        const char* name;
        size_t entry;  // the damaged entry; ranges.size() for none
    };
    const Case cases[] = {{"sound", ranges.size()}, {"first entry", 0}, {"middle entry", 21}, {"last entry", 47}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = sound;
        if (c.entry < ranges.size()) {
            auto [at, size] = ranges[c.entry];
            if (size < 12) continue;  // an empty entry has nothing to damage
            bytes[at + size / 2 + 4] = static_cast<char>(bytes[at + size / 2 + 4] ^ 0x40);
        }
        WriteFile(package, bytes);
        std::vector<TRun> extracted, tested;
        std::vector<std::map<std::string, std::string>> trees;
        for (const char* threads : {"1", "4"}) {
            std::string dest = Tmp / (std::string("x") + threads);
            fs::remove_all(dest);
            fs::create_directories(dest + "/d2");
            // A file of a damaged entry's name stays as it was.
            WriteFile(dest + "/d2/f2", "an older file");
            fs::last_write_time(dest + "/d2/f2", std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(946684800)));
            extracted.push_back(Pck(Tmp, {"x", "-q", "-j", threads, "-C", dest, package}));
            trees.push_back(Tree(dest));
            tested.push_back(Pck(Tmp, {"t", "-q", "-j", threads, package}));
        }
        EXPECT_EQ(extracted[0].Status, c.entry < ranges.size() ? 1 : 0) << extracted[0].Err;
        EXPECT_EQ(extracted[1].Status, extracted[0].Status);
        EXPECT_EQ(extracted[1].Out, extracted[0].Out);
        EXPECT_EQ(extracted[1].Err, extracted[0].Err);
        for (const auto& [name, file] : trees[0])
            EXPECT_TRUE(trees[1].count(name) && trees[1][name] == file)
                << name << " differs: " << trees[1][name].substr(0, 40) << " against " << file.substr(0, 40);
        EXPECT_EQ(trees[1].size(), trees[0].size());
        EXPECT_EQ(tested[1].Status, tested[0].Status);
        EXPECT_EQ(tested[1].Out, tested[0].Out);
        EXPECT_EQ(tested[1].Err, tested[0].Err);
        if (c.entry < ranges.size()) {
            EXPECT_NE(extracted[1].Err.find("entry '"), std::string::npos) << extracted[1].Err;
            EXPECT_NE(tested[1].Err.find("is damaged"), std::string::npos) << tested[1].Err;
        } else {
            EXPECT_EQ(trees[1].size(), 48u);
        }
        EXPECT_TRUE(Listing(Temp).empty());
    }
}

// A package that holds one name twice (pck never writes one; others may): the later entry replaces the
// earlier one, or with -k is kept out by it, exactly as on one thread.
TEST_F(PckParallel, OneNameTwiceAsOnOneThread) {
    fs::create_directories(Src);
    WriteFile(Src + "/one", Text(50000, 1));
    WriteFile(Src + "/two", Pattern(40000, 2));
    ASSERT_EQ(Pck(Tmp, {"compress", Src + "/one", Tmp / "one.lz"}).Status, 0);
    ASSERT_EQ(Pck(Tmp, {"compress", "--mode", "fast", Src + "/two", Tmp / "two.lz"}).Status, 0);
    TPackageBytes bytes;
    // The first "a" is read-only, the second is not.
    bytes.Entries = {{"a", ReadFile(Tmp / "one.lz"), 0x21}, {"b", ReadFile(Tmp / "two.lz")}, {"a", ReadFile(Tmp / "two.lz")}};
    std::string package = Tmp / "twice.pck";
    WriteFile(package, bytes.Bytes());
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep ? "-k" : "replacing");
        std::vector<TRun> runs;
        std::vector<std::map<std::string, std::string>> trees;
        for (const char* threads : {"1", "4"}) {
            std::string dest = Tmp / (std::string("dest") + threads);
            fs::remove_all(dest);
            std::vector<std::string> args = {"x", "-q", "-j", threads, "-C", dest, package};
            if (keep) args.insert(args.begin() + 1, "-k");
            runs.push_back(Pck(Tmp, args));
            trees.push_back(Tree(dest));
        }
        EXPECT_EQ(runs[0].Status, 0) << runs[0].Err;
        EXPECT_EQ(runs[1].Status, runs[0].Status);
        EXPECT_EQ(runs[1].Out, runs[0].Out);
        EXPECT_TRUE(trees[1] == trees[0]);
        EXPECT_EQ(ReadFile(Tmp / "dest4/a"), keep ? Text(50000, 1) : Pattern(40000, 2));
    }
}

// Files that replace others keep the replaced files' permission bits (less write with the read-only
// attribute), new names get the usual ones, on every thread count alike: the workers give a file its
// permissions before the engine gives it its name.
TEST_F(PckParallel, ReplacedFilesKeepTheirModes) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows files have no permission bits to keep";
#else
    fs::create_directories(Src);
    WriteFile(Src + "/one", Text(30000, 3));
    ASSERT_EQ(Pck(Tmp, {"compress", Src + "/one", Tmp / "one.lz"}).Status, 0);
    const std::string coded = ReadFile(Tmp / "one.lz");
    struct Case {
        const char* name;
        uint16_t attr;
        int before;  // the mode of the file that stands at the name; -1 for none
        unsigned after;  // 0: the mode of a new file
    };
    const Case cases[] = {
        {"private", 0x20, 0600, 0600},   {"program", 0x20, 0755, 0755}, {"group", 0x20, 0640, 0640},
        {"read-only", 0x21, 0755, 0555}, {"new", 0x20, -1, 0},          {"new read-only", 0x21, -1, 0},
    };
    TPackageBytes bytes;
    for (const Case& c : cases) bytes.Entries.push_back({std::string("d\\") + c.name, coded, c.attr});
    const std::string package = Tmp / "modes.pck";
    WriteFile(package, bytes.Bytes());
    const mode_t mask = umask(022);
    umask(mask);
    std::vector<std::map<std::string, std::string>> trees;
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::string(threads) + " threads");
        const std::string dest = Tmp / (std::string("dest") + threads);
        fs::create_directories(dest + "/d");
        for (const Case& c : cases) {
            if (c.before < 0) continue;
            WriteFile(dest + "/d/" + c.name, "older");
            fs::permissions(dest + "/d/" + c.name, static_cast<fs::perms>(c.before));
        }
        TRun run = Pck(Tmp, {"x", "-q", "-j", threads, "-C", dest, package});
        EXPECT_EQ(run.Status, 0) << run.Err;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string path = dest + "/d/" + c.name;
            unsigned expected = c.after != 0 ? c.after : (0666u & ~static_cast<unsigned>(mask)) & ((c.attr & 1) ? ~0222u : ~0u);
            EXPECT_EQ(static_cast<unsigned>(fs::status(path).permissions()), expected);
            EXPECT_EQ(ReadFile(path), Text(30000, 3));
        }
        trees.push_back(Tree(dest));
    }
    EXPECT_TRUE(trees[1] == trees[0]);
#endif
}

// Extraction stopped by a signal while its files are being written, on one thread and while several
// workers each fill a new file: no temporary file stays in the destination, and the files already in
// place are whole.
TEST_F(PckParallel, InterruptedExtractionLeavesNoTemporaryFile) {
    fs::create_directories(Src);
    // Noise codes slowly in mode Good, so that every entry takes a while to decode.
    const std::string original = Pattern(2 * 1024 * 1024, 5);
    WriteFile(Src + "/noise", original);
    ASSERT_EQ(Pck(Tmp, {"compress", Src + "/noise", Tmp / "noise.lz"}).Status, 0);
    TPackageBytes bytes;
    const std::string coded = ReadFile(Tmp / "noise.lz");
    for (int i = 0; i < 24; ++i) bytes.Entries.push_back({"d" + std::to_string(i % 3) + "\\e" + std::to_string(i), coded});
    const std::string package = Tmp / "large.pck";
    WriteFile(package, bytes.Bytes());

    auto temporaries = [](const std::string& folder) {
        std::vector<std::string> found;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.path().filename().string().rfind(".pck", 0) == 0) found.push_back(e.path().string());
        return found;
    };
#ifdef _WIN32
    if (RunningUnderWine())
        GTEST_SKIP() << "Wine's console delivers no Ctrl-Break to another process, so pck.exe cannot be interrupted here";
#endif
    for (const char* threads : {"1", "4"})
        for (const TChildInterrupt& interrupt : ChildInterrupts()) {
            SCOPED_TRACE(std::string(threads) + " threads, " + interrupt.Name);
            const std::string dest = Tmp / "dest";
            fs::remove_all(dest);
            fs::create_directories(dest);
            TRunningChild run(PckProgram(), {"x", "-q", "-j", threads, "-C", dest, package},
                              TChildOptions{"", "", Tmp / "out", Tmp / "err", Tmp / "in"});
            // The interrupt comes once the first temporary file exists (or after a minute, when none does).
            for (int i = 0; i < 12000 && temporaries(dest).empty(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_TRUE((run.*interrupt.Send)());
            EXPECT_EQ(run.Wait(), interrupt.Status) << "the extraction ended before the interrupt";
            std::vector<std::string> left = temporaries(dest);
            EXPECT_TRUE(Listing(Temp).empty());
            if (!left.empty()) {
                ADD_FAILURE() << left.size() << " temporary files left, among them " << left.front();
                continue;
            }
            for (const auto& e : fs::recursive_directory_iterator(dest)) {
                if (e.is_regular_file()) {
                    EXPECT_TRUE(ReadFile(e.path().string()) == original) << e.path() << " is not whole";
                }
            }
        }
}
