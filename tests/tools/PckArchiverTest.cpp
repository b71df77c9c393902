// pck as users of other archivers expect it, run as they would run it: checksums that catch damage,
// builds that leave nothing behind when they fail, a adding and c creating, numbered volumes, the
// engine chosen by content, patterns, warnings and messages with the system's reason.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "platform/os/Environment.h"
#include "platform/os/Exceptions.h"
#include "platform/os/FileTimes.h"
#include "pack/cPack.h"
#include "tests/pack/PackageFixture.h"
#include "tests/tools/PckRun.h"

using namespace pck;
using namespace pck::test;
namespace fs = std::filesystem;

namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// What the system says of a file that is not there, in its own words (as pck repeats them).
std::string MissingFileReason(const std::string& path) {
    (void)FileGetAttr(path);
    return LastOSErrorText();
}

struct PckArchiver : ::testing::Test {
    ScratchFolder Tmp;
    std::string Temp = Tmp / "tmp";
    TTmpDirScope TmpScope{Temp};
    std::string Src = Tmp / "src";

    // a.txt, sub/b.txt (compressible), sub/deep/c.TXT, d.bin (random).
    void WriteSources() {
        fs::create_directories(Src + "/sub/deep");
        WriteFile(Src + "/a.txt", "alpha\n");
        std::string text;
        for (int i = 0; text.size() < 40000; ++i) text += "line " + std::to_string(i * 31 % 977) + " again\n";
        WriteFile(Src + "/sub/b.txt", text);
        WriteFile(Src + "/sub/deep/c.TXT", Pattern(3000, 7));
        WriteFile(Src + "/d.bin", Pattern(20000, 8));
    }
    std::string Source(const std::string& name) const { return ReadFile(Src + "/" + name); }
};

}  // namespace

// Every byte flip inside stored data is either caught by t and x (naming an entry, exit 1, no damaged
// file left) or changes nothing that is extracted.
TEST_F(PckArchiver, FlippedBytesAreCaught) {
    WriteSources();
    std::mt19937 random(20261216);
    for (const char* mode : {"good", "fast", "plain"}) {
        SCOPED_TRACE(mode);
        std::string package = Tmp / (std::string(mode) + ".pck");
        std::vector<std::string> c = {"c", "--mode", mode, "-C", Src, package, "."};
        if (std::string(mode) == "plain") c = {"c", "--plain", "-C", Src, package, "."};
        ASSERT_EQ(Pck(Tmp, c).Status, 0);
        const std::string original = ReadFile(package);
        auto ranges = StoredRanges(original);
        ASSERT_EQ(ranges.size(), 4u);
        int caught = 0, harmless = 0;
        const int flips = 40;
        for (int n = 0; n < flips; ++n) {
            const auto& [start, length] = ranges[random() % ranges.size()];
            if (length == 0) continue;
            std::string bytes = original;
            size_t at = start + random() % length;
            bytes[at] = static_cast<char>(bytes[at] ^ (1 + random() % 255));
            std::string damaged = Tmp / "damaged.pck";
            WriteFile(damaged, bytes);
            TRun test = Pck(Tmp, {"t", damaged});
            std::string dest = Tmp / "x";
            fs::remove_all(dest);
            TRun extract = Pck(Tmp, {"x", "-C", dest, damaged});
            if (extract.Status == 0) {
                // Not caught: then nothing extracted may differ from the sources.
                EXPECT_EQ(test.Status, 0) << at;
                for (const char* name : {"a.txt", "sub/b.txt", "sub/deep/c.TXT", "d.bin"})
                    EXPECT_EQ(ReadFile(dest + "/" + name), Source(name)) << "flip at " << at << " went unnoticed in " << name;
                ++harmless;
                continue;
            }
            ++caught;
            EXPECT_EQ(extract.Status, 1);
            EXPECT_EQ(test.Status, 1) << at << extract.Err;
            EXPECT_TRUE(Has(extract.Err, "entry '")) << extract.Err;
            EXPECT_TRUE(Has(test.Err, "entry '")) << test.Err;
            // The damaged entry's file is not left behind; only entries before it are.
            for (const char* name : {"a.txt", "sub/b.txt", "sub/deep/c.TXT", "d.bin"})
                if (fs::exists(dest + "/" + name)) {
                    EXPECT_EQ(ReadFile(dest + "/" + name), Source(name)) << at;
                }
        }
        std::printf("[ %s: %d flips caught, %d without effect on the output ]\n", mode, caught, harmless);
        EXPECT_GT(caught, flips / 2);
        EXPECT_TRUE(Listing(Temp).empty()) << "scratch files stayed";
    }
}

// A package cut at an entry boundary passes as whole without checksums; the record's count finds it.
TEST_F(PckArchiver, CutAtAnEntryBoundaryAndDamagedRecord) {
    WriteSources();
    std::string package = Tmp / "set.pck";
    ASSERT_EQ(Pck(Tmp, {"c", "-C", Src, package, "."}).Status, 0);
    std::string bytes = ReadFile(package);
    auto ranges = StoredRanges(bytes);
    WriteFile(package, bytes.substr(0, ranges[2].first + ranges[2].second));
    TRun t = Pck(Tmp, {"t", package});
    EXPECT_EQ(t.Status, 1);
    EXPECT_TRUE(Has(t.Err, "holds 3 entries but its checksum record lists 4")) << t.Err;
    EXPECT_EQ(Pck(Tmp, {"x", "-C", Tmp / "x", package}).Status, 1);

    bytes[PackFirstHeaderSize + 10] ^= 1;  // inside the checksum record (the header data)
    WriteFile(package, bytes);
    TRun damaged = Pck(Tmp, {"t", package});
    EXPECT_EQ(damaged.Status, 1);
    EXPECT_TRUE(Has(damaged.Err, "checksum record is damaged")) << damaged.Err;
    EXPECT_TRUE(Has(Pck(Tmp, {"l", package}).Out, "with a damaged checksum record"));
}

// A build stopped by SIGINT or SIGTERM (on Windows by Ctrl-Break) leaves neither a package nor its
// private folder nor scratch files, on one thread and while several workers hold snapshots and
// compressed files; so does a failed build.
TEST_F(PckArchiver, InterruptedBuildLeavesNothing) {
    fs::create_directories(Src);
    // Enough work for the interrupt to arrive while the build runs.
    for (int i = 0; i < 6; ++i) WriteFile(Src + "/part" + std::to_string(i), Pattern(6 * 1024 * 1024, static_cast<unsigned>(i)));
    fs::create_directories(Tmp / "dest");
    // A failed build: a volume size too small for the records.
    TRun failed = Pck(Tmp, {"c", "--volume-size", "20", Tmp / "dest/set.pck", Src});
    EXPECT_EQ(failed.Status, 1);
    EXPECT_TRUE(Has(failed.Err, "too small")) << failed.Err;
    EXPECT_TRUE(Listing(Tmp / "dest").empty());
    EXPECT_TRUE(Listing(Temp).empty());

#ifdef _WIN32
    if (RunningUnderWine())
        GTEST_SKIP() << "Wine's console delivers no Ctrl-Break to another process, so pck.exe cannot be interrupted here";
#endif
    for (const char* threads : {"1", "4"})
        for (const TChildInterrupt& interrupt : ChildInterrupts()) {
            SCOPED_TRACE(std::string(threads) + " threads, " + interrupt.Name);
            TRunningChild build(PckProgram(), {"c", "-j", threads, "--volume-size", "4m", Tmp / "dest/set.pck", Src},
                                TChildOptions{"", "", Tmp / "out", Tmp / "err", Tmp / "in"});
            // The interrupt comes once the first volume is being written in the build's private folder
            // beside the package, with sources compressed ahead (or after a minute, when that never
            // happens): a fixed wait could end before a loaded machine began.
            auto storing = [&] {
                std::error_code ec;
                for (const auto& file : fs::recursive_directory_iterator(Tmp / "dest", ec))
                    if (file.is_regular_file(ec) && file.file_size(ec) > 64 * 1024) return true;
                return false;
            };
            for (int i = 0; i < 12000 && !storing(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_TRUE((build.*interrupt.Send)());
            EXPECT_EQ(build.Wait(), interrupt.Status) << "the build ended before the interrupt";
            EXPECT_TRUE(Listing(Tmp / "dest").empty()) << Listing(Tmp / "dest").front();
            EXPECT_TRUE(Listing(Temp).empty()) << Listing(Temp).front();
        }
}

// A volume name held by something that is not a package volume (a folder, a file of the user's) is
// refused before any volume moves: the old set stays whole and what stands there stays as it was.
// Without the look beforehand the file was overwritten, and a folder stopped the moves halfway, leaving
// new volumes beside old ones.
TEST_F(PckArchiver, VolumeNameHeldByAnotherFileIsLeftAndTheOldSetKept) {
    fs::create_directories(Src);
    fs::create_directories(Tmp / "dest");
    const std::string package = Tmp / "dest/set.pck";
    struct Case {
        const char* name;
        int volume;
        bool folder;
    };
    for (const Case& c : {Case{"a folder at volume 2", 2, true}, Case{"a file of the user's at volume 3", 3, false}}) {
        SCOPED_TRACE(c.name);
        for (const auto& old : fs::directory_iterator(Tmp / "dest")) fs::remove_all(old.path());
        WriteFile(Src + "/data", Pattern(100000, 3));
        ASSERT_EQ(Pck(Tmp, {"c", "--mode", "fast", "--volume-size", "40k", package, Src}).Status, 0);
        const std::string held = Tmp / ("dest/set.pck.00" + std::to_string(c.volume));
        fs::remove(held);
        if (c.folder)
            fs::create_directory(held);
        else
            WriteFile(held, "my own notes");
        std::map<std::string, std::string> before;
        for (const std::string& name : Listing(Tmp / "dest"))
            if (fs::is_regular_file(Tmp / ("dest/" + name))) before[name] = ReadFile(Tmp / ("dest/" + name));

        WriteFile(Src + "/data", Pattern(100000, 4));
        TRun build = Pck(Tmp, {"c", "--mode", "fast", "--volume-size", "40k", package, Src});
        EXPECT_EQ(build.Status, 1);
        EXPECT_TRUE(Has(build.Err, Native("set.pck.00" + std::to_string(c.volume)) + ": exists and is not a package volume")) << build.Err;
        std::map<std::string, std::string> after;
        for (const std::string& name : Listing(Tmp / "dest"))
            if (fs::is_regular_file(Tmp / ("dest/" + name))) after[name] = ReadFile(Tmp / ("dest/" + name));
        EXPECT_TRUE(after == before) << "the old set or the file at the volume's name changed";
        EXPECT_EQ(fs::is_directory(held), c.folder);
        EXPECT_EQ(Listing(Tmp / "dest").size(), 3u) << "a private folder or a new volume stayed";
    }
}

// The volumes move into place one by one once they are whole, the first one last. A stop among those
// moves would leave a set that is neither the old nor the new one (later volumes of the new set beside
// the old first volume); the build finishes placing them instead. Thousands of small volumes make the
// moves last long enough for the stop to land among them.
TEST_F(PckArchiver, InterruptWhileVolumesArePlacedLeavesNoHalfSet) {
#ifdef _WIN32
    if (RunningUnderWine())
        GTEST_SKIP() << "Wine's console delivers no Ctrl-Break to another process, so pck.exe cannot be interrupted here";
#endif
    fs::create_directories(Src);
    WriteFile(Src + "/noise", Pattern(2 * 1024 * 1024, 5));
    fs::create_directories(Tmp / "dest");
    const std::string package = Tmp / "dest/set.pck";
    for (const TChildInterrupt& interrupt : ChildInterrupts()) {
        SCOPED_TRACE(interrupt.Name);
        for (const auto& old : fs::directory_iterator(Tmp / "dest")) fs::remove_all(old.path());
        TRunningChild build(PckProgram(), {"c", "--mode", "fast", "--volume-size", "1k", package, Src},
                            TChildOptions{"", "", Tmp / "out", Tmp / "err", Tmp / "in"});
        // The last volume is the first to be placed.
        auto placing = [&] {
            std::error_code ec;
            for (const auto& file : fs::directory_iterator(Tmp / "dest", ec))
                if (file.path().filename().string().rfind("set.pck.", 0) == 0) return true;
            return false;
        };
        for (int i = 0; i < 60000 && !placing(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE((build.*interrupt.Send)());
        int status = build.Wait();
        std::vector<std::string> left = Listing(Tmp / "dest");
        if (left.empty()) continue;  // stopped before the first move
        // Placing had begun: the stop came to a whole set, which reads back.
        EXPECT_EQ(status, interrupt.Status);
        ASSERT_EQ(left.front(), "set.pck");
        EXPECT_GT(left.size(), 1000u);
        EXPECT_EQ(Pck(Tmp, {"t", package}).Status, 0);
        EXPECT_EQ(Pck(Tmp, {"x", "-C", Tmp / "x", package}).Status, 0);
        EXPECT_EQ(ReadFile(Tmp / "x/noise"), ReadFile(Src + "/noise"));
    }
    EXPECT_TRUE(Listing(Temp).empty());
}

TEST_F(PckArchiver, AddKeepsAddsAndReplacesCreateStartsAnew) {
    WriteSources();
    std::string package = Tmp / "set.pck";
    ASSERT_EQ(Pck(Tmp, {"c", "--mode", "fast", "-C", Src, package, "."}).Status, 0);
    const std::string before = ReadFile(package);
    auto oldRanges = StoredRanges(before);

    WriteFile(Tmp / "new.txt", "brand new");
    fs::create_directories(Tmp / "repl/sub");
    WriteFile(Tmp / "repl/sub/b.txt", "replaced b");
    ASSERT_EQ(Pck(Tmp, {"a", "--mode", "fast", "-C", Tmp / "repl", package, "."}).Status, 0);
    TRun add = Pck(Tmp, {"a", "--path", "none", package, Tmp / "new.txt"});
    ASSERT_EQ(add.Status, 0) << add.Err;

    TRun list = Pck(Tmp, {"l", package});
    // In place of the old entry, others in their order, the new one at the end.
    size_t a = list.Out.find(" a.txt\n"), d = list.Out.find(" d.bin\n"), b = list.Out.find(Native(" sub/b.txt\n")),
           c = list.Out.find(Native(" sub/deep/c.TXT\n")), n = list.Out.find(" new.txt\n");
    ASSERT_TRUE(a != std::string::npos && b != std::string::npos && c != std::string::npos && d != std::string::npos &&
                n != std::string::npos)
        << list.Out;
    EXPECT_TRUE(a < d && d < b && b < c && c < n) << list.Out;
    EXPECT_TRUE(Has(list.Out, "5 entries"));
    EXPECT_TRUE(Has(list.Out, "a CRC-32 for every entry"));
    // Kept entries keep their stored bytes.
    const std::string after = ReadFile(package);
    auto newRanges = StoredRanges(after);
    EXPECT_EQ(after.substr(newRanges[0].first, newRanges[0].second), before.substr(oldRanges[0].first, oldRanges[0].second));
    EXPECT_EQ(after.substr(newRanges[3].first, newRanges[3].second), before.substr(oldRanges[3].first, oldRanges[3].second));

    std::string dest = Tmp / "x";
    ASSERT_EQ(Pck(Tmp, {"x", "-C", dest, package}).Status, 0);
    EXPECT_EQ(ReadFile(dest + "/sub/b.txt"), "replaced b");
    EXPECT_EQ(ReadFile(dest + "/new.txt"), "brand new");
    EXPECT_EQ(ReadFile(dest + "/d.bin"), Source("d.bin"));
    EXPECT_EQ(Pck(Tmp, {"t", package}).Status, 0);

    // c starts anew; adding to a compressed package with --plain is refused.
    ASSERT_EQ(Pck(Tmp, {"c", "--path", "none", package, Tmp / "new.txt"}).Status, 0);
    EXPECT_TRUE(Has(Pck(Tmp, {"l", package}).Out, "1 entry"));
    TRun mixed = Pck(Tmp, {"a", "--plain", package, Tmp / "new.txt"});
    EXPECT_EQ(mixed.Status, 1);
    EXPECT_TRUE(Has(mixed.Err, "--plain cannot add to it")) << mixed.Err;

    // Neither writes over a file that is not a package.
    std::string notes = Tmp / "notes.txt";
    WriteFile(notes, "precious");
    for (const char* verb : {"a", "c"}) {
        TRun run = Pck(Tmp, {verb, notes, Tmp / "new.txt"});
        EXPECT_EQ(run.Status, 1) << verb;
        EXPECT_TRUE(Has(run.Err, "notes.txt: exists and is not a package")) << run.Err;
        EXPECT_EQ(ReadFile(notes), "precious");
    }
    EXPECT_EQ(Listing(Tmp.Path()), (std::vector<std::string>{"err", "new.txt", "notes.txt", "out", "repl", "set.pck",
                                                                        "src", "tmp", "x"}));
}

// Volumes are numbered files beside the package, written and read without a prompt, whatever the
// standard input holds; a missing volume is named.
TEST_F(PckArchiver, NumberedVolumesWithoutPrompt) {
    WriteSources();
    WriteFile(Src + "/e.bin", Pattern(30000, 9));
    std::string package = Tmp / "v/set.pck";
    fs::create_directories(Tmp / "v");
    std::string yes, o;
    for (int i = 0; i < 4096; ++i) yes += "y\n", o += "o\n";
    for (const std::string& input : {std::string(), yes, o}) {
        SCOPED_TRACE(input.substr(0, 1));
        fs::remove_all(Tmp / "v");
        fs::create_directories(Tmp / "v");
        TRun built = Pck(Tmp, {"c", "--plain", "--volume-size", "40k", "-C", Src, package, "."}, "", input);
        ASSERT_EQ(built.Status, 0) << built.Err;
        EXPECT_EQ(Listing(Tmp / "v"), (std::vector<std::string>{"set.pck", "set.pck.002", "set.pck.003"}));
        for (const std::string& volume : Listing(Tmp / "v")) EXPECT_LE(fs::file_size(Tmp / ("v/" + volume)), 40u * 1024);
        EXPECT_EQ(Pck(Tmp, {"t", package}, "", input).Status, 0);
        std::string dest = Tmp / "x";
        fs::remove_all(dest);
        TRun x = Pck(Tmp, {"x", "-C", dest, package}, "", input);
        ASSERT_EQ(x.Status, 0) << x.Err;
        EXPECT_EQ(ReadFile(dest + "/e.bin"), Source("e.bin"));
        EXPECT_EQ(ReadFile(dest + "/sub/b.txt"), Source("sub/b.txt"));
    }
    fs::remove(package + ".003");
    for (const char* verb : {"l", "t", "x"}) {
        TRun run = Pck(Tmp, {verb, package}, Tmp / "x");
        EXPECT_EQ(run.Status, 1) << verb;
        EXPECT_TRUE(Has(run.Err, "set.pck.003: " + MissingFileReason(Tmp / "v/set.pck.003"))) << run.Err;
    }
    // The prompt is for removable media on a terminal only.
    TRun prompt = Pck(Tmp, {"x", "--prompt", package}, "", o);
    EXPECT_EQ(prompt.Status, 1);
    EXPECT_TRUE(Has(prompt.Err, "standard input or error is not one")) << prompt.Err;
}

TEST_F(PckArchiver, PatternsAndKeepingFiles) {
    WriteSources();
    std::string package = Tmp / "set.pck";
    ASSERT_EQ(Pck(Tmp, {"c", "-C", Src, package, "."}).Status, 0);
    struct Case {
        std::vector<std::string> patterns;
        std::vector<std::string> extracted;
        int status;
        std::string err;
    };
    const std::vector<std::string> all = {"a.txt", "d.bin", "sub/b.txt", "sub/deep/c.TXT"};
    const Case cases[] = {
        {{}, all, 0, ""},
        {{"*.txt"}, {"a.txt", "sub/b.txt", "sub/deep/c.TXT"}, 0, ""},  // any depth, case ignored
        {{"sub/*.txt"}, {"sub/b.txt"}, 0, ""},                          // a folder part: the whole name
        {{"sub\\*"}, {"sub/b.txt"}, 0, ""},                             // either delimiter
        {{"?.bin"}, {"d.bin"}, 0, ""},
        {{"sub/deep/C.txt"}, {"sub/deep/c.TXT"}, 0, ""},
        {{"*"}, all, 0, ""},
        {{"nothing*", "d.bin"}, {"d.bin"}, 1, "nothing*: no entry of"},  // the others still extracted
        {{"sub"}, {}, 1, "sub: no entry of"},                                // not a folder selection
    };
    for (const Case& c : cases) {
        std::string dest = Tmp / "x";
        fs::remove_all(dest);
        std::vector<std::string> args = {"x", "-C", dest, package};
        args.insert(args.end(), c.patterns.begin(), c.patterns.end());
        TRun run = Pck(Tmp, args);
        std::string trace = c.patterns.empty() ? "(none)" : c.patterns[0];
        EXPECT_EQ(run.Status, c.status) << trace << run.Err;
        if (!c.err.empty()) {
            EXPECT_TRUE(Has(run.Err, c.err)) << run.Err;
        }
        std::vector<std::string> found;
        if (fs::exists(dest))
            for (const auto& e : fs::recursive_directory_iterator(dest))
                if (e.is_regular_file()) found.push_back(e.path().lexically_relative(dest).string());
        std::sort(found.begin(), found.end());
        std::vector<std::string> expected;
        for (const std::string& name : c.extracted) expected.push_back(Native(name));
        EXPECT_EQ(found, expected) << trace;
    }

    // -k keeps what is there; without it, files are replaced.
    std::string dest = Tmp / "x";
    fs::create_directories(dest);
    WriteFile(dest + "/a.txt", "mine");
    TRun keep = Pck(Tmp, {"x", "-k", "-C", dest, package});
    EXPECT_EQ(keep.Status, 0) << keep.Err;
    EXPECT_EQ(ReadFile(dest + "/a.txt"), "mine");
    EXPECT_TRUE(Has(keep.Out, "1 existing file kept")) << keep.Out;
    EXPECT_EQ(ReadFile(dest + "/d.bin"), Source("d.bin"));
    ASSERT_EQ(Pck(Tmp, {"x", "-C", dest, package}).Status, 0);
    EXPECT_EQ(ReadFile(dest + "/a.txt"), "alpha\n");
}

// The engine is chosen by the stored data; a forced one that the package contradicts is an error that
// writes nothing.
TEST_F(PckArchiver, PlainAndCompressedByContent) {
    WriteSources();
    std::string compressed = Tmp / "lz.pck", plain = Tmp / "plain.pck";
    ASSERT_EQ(Pck(Tmp, {"c", "-C", Src, compressed, "."}).Status, 0);
    ASSERT_EQ(Pck(Tmp, {"c", "--plain", "-C", Src, plain, "."}).Status, 0);
    for (const std::string& package : {compressed, plain}) {
        std::string dest = Tmp / "x";
        fs::remove_all(dest);
        TRun x = Pck(Tmp, {"x", "-C", dest, package});
        ASSERT_EQ(x.Status, 0) << x.Err;
        EXPECT_TRUE(Has(x.Out, package == plain ? "plain package" : "compressed package")) << x.Out;
        EXPECT_EQ(ReadFile(dest + "/sub/b.txt"), Source("sub/b.txt"));
    }
    struct Case { std::vector<std::string> args; std::string err; };
    const Case cases[] = {
        {{"x", "--plain", "-C", Tmp / "y", compressed}, "--plain would write them still compressed"},
        {{"t", "--plain", compressed}, "--plain would write them still compressed"},
        {{"x", "--compressed", "-C", Tmp / "y", plain}, "holds no compressed file"},
        {{"t", "--compressed", plain}, "holds no compressed file"},
    };
    for (const Case& c : cases) {
        TRun run = Pck(Tmp, c.args);
        EXPECT_EQ(run.Status, 1) << c.args[0];
        EXPECT_TRUE(Has(run.Err, c.err)) << run.Err;
    }
    EXPECT_FALSE(fs::exists(Tmp / "y"));
}

TEST_F(PckArchiver, WarnsAboutWhatCannotBeStored) {
    WriteSources();
    fs::create_directories(Src + "/empty");
    std::vector<std::string> warnings = {"empty: an empty folder, not stored"};
#ifndef _WIN32
    // Windows names hold neither '\' nor control characters, and it has no FIFOs or device files among
    // the files; a link to a folder cannot be made under Wine.
    fs::create_directory_symlink(Tmp / "src/sub", Src + "/linked");
    ASSERT_EQ(mkfifo((Src + "/fifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/null", Src + "/device");
    WriteFile(Src + "/back\\slash.txt", "x");
    WriteFile(Src + "/bell\a.txt", "x");
    warnings.insert(warnings.end(), {"linked: a link to a folder, not followed", "fifo: a FIFO, not stored",
                                     "device: a device, not stored", "back\\slash.txt: not stored: its name holds '\\'",
                                     "bell?.txt: not stored: its name holds a control character"});
#endif
    TRun run = Pck(Tmp, {"c", "-C", Src, Tmp / "set.pck", "."});
    ASSERT_EQ(run.Status, 0) << run.Err;
    warnings.push_back(std::to_string(warnings.size()) + (warnings.size() == 1 ? " warning:" : " warnings:"));
    for (const std::string& warning : warnings) EXPECT_TRUE(Has(run.Err, warning)) << warning << "\n" << run.Err;
    TRun list = Pck(Tmp, {"l", Tmp / "set.pck"});
    EXPECT_TRUE(Has(list.Out, "4 entries")) << list.Out;
}

TEST_F(PckArchiver, VersionAndHelp) {
    TRun version = Pck(Tmp, {"--version"});
    EXPECT_EQ(version.Status, 0);
    EXPECT_TRUE(Has(version.Out, "pck ")) << version.Out;
    TRun help = Pck(Tmp, {"c", "--help"});
    EXPECT_EQ(help.Status, 0);
    for (const char* option : {"--plain", "--mode", "--volume-size", "--prompt", "--header", "-C", "--path", "--exclude"})
        EXPECT_TRUE(Has(help.Out, "\n  " + std::string(option))) << option;
    TRun x = Pck(Tmp, {"x", "--help"});
    for (const char* option : {"-C", "-k", "PATTERN", "--plain", "--compressed", "--prompt"})
        EXPECT_TRUE(Has(x.Out, "\n  " + std::string(option))) << option;
}

// The progress line stays within a narrow terminal.
TEST_F(PckArchiver, ProgressFitsTheTerminal) {
#ifdef _WIN32
    GTEST_SKIP() << "needs a terminal of a chosen width whose output the test can read: script(1) and stty give one "
                    "on POSIX; a Windows console cannot be caught from a test program";
#else
    WriteSources();
    std::string inner = std::string("stty cols 40; '") + PCK_EXE + "' c '" + (Tmp / "set.pck") + "' '" + Src + "'";
    std::string command = "script -qec \"" + inner + "\" /dev/null </dev/null >'" + (Tmp / "tty") + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string shown = ReadFile(Tmp / "tty");
    EXPECT_TRUE(Has(shown, "100%")) << shown;
    size_t start = 0;
    for (size_t i = 0; i <= shown.size(); ++i)
        if (i == shown.size() || shown[i] == '\r' || shown[i] == '\n') {
            EXPECT_LE(i - start, 39u) << shown.substr(start, i - start);
            start = i + 1;
        }
#endif
}

#ifndef _WIN32
namespace {

// A small file system of its own, so that a full disk and a read-only one can be had; needs root.
class TSmallDisk {
public:
    TSmallDisk(const std::string& path, const char* options) : path_(path) {
        fs::create_directories(path);
        mounted_ = mount("pcktest", path.c_str(), "tmpfs", 0, options) == 0;
    }
    ~TSmallDisk() {
        if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    void ReadOnly() { mounted_ = mount("pcktest", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) == 0 && mounted_; }

private:
    std::string path_;
    bool mounted_ = false;
};

}  // namespace
#endif

TEST_F(PckArchiver, MessagesNameTheFileAndTheReason) {
#ifdef _WIN32
    GTEST_SKIP() << "a full and a read-only file system are small tmpfs mounts here; Windows mounts no volume "
                    "for a test";
#else
    fs::create_directories(Src);
    WriteFile(Src + "/big.bin", Pattern(3 * 1024 * 1024, 1));
    TSmallDisk disk(Tmp / "disk", "size=1m");
    if (!disk.Mounted()) GTEST_SKIP() << "mounting a tmpfs needs root: " << std::strerror(errno);

    // A full destination: the package's folder is named, nothing is left there.
    TRun full = Pck(Tmp, {"c", "--plain", Tmp / "disk/set.pck", Src});
    EXPECT_EQ(full.Status, 1);
    EXPECT_TRUE(Has(full.Err, Tmp / "disk/.set.pck.part-")) << full.Err;
    EXPECT_TRUE(Has(full.Err, "No space left on device")) << full.Err;
    EXPECT_TRUE(Listing(Tmp / "disk").empty());

    // A full temporary folder: the temporary folder is named, not the destination.
    pck::SetEnvironment(pck::TempFolderVariable, (Tmp / "disk").c_str());
    TRun temp = Pck(Tmp, {"c", Tmp / "set.pck", Src});
    EXPECT_EQ(temp.Status, 1);
    EXPECT_TRUE(Has(temp.Err, Tmp / "disk/pck-")) << temp.Err;
    EXPECT_TRUE(Has(temp.Err, "No space left on device")) << temp.Err;
    EXPECT_FALSE(fs::exists(Tmp / "set.pck"));
    EXPECT_TRUE(Listing(Tmp / "disk").empty());
    pck::SetEnvironment(pck::TempFolderVariable, Temp.c_str());

    // A full destination while extracting, and a read-only one.
    WriteFile(Src + "/big.bin", std::string(3 * 1024 * 1024, 'z'));
    ASSERT_EQ(Pck(Tmp, {"c", Tmp / "set.pck", Src}).Status, 0);
    TRun x = Pck(Tmp, {"x", "-C", Tmp / "disk/out", Tmp / "set.pck"});
    EXPECT_EQ(x.Status, 1);
    EXPECT_TRUE(Has(x.Err, "entry 'big.bin'")) << x.Err;
    EXPECT_TRUE(Has(x.Err, Tmp / "disk/out/big.bin")) << x.Err;
    EXPECT_TRUE(Has(x.Err, "No space left on device")) << x.Err;
    fs::remove_all(Tmp / "disk/out");
    disk.ReadOnly();
    TRun ro = Pck(Tmp, {"x", "-C", Tmp / "disk/out", Tmp / "set.pck"});
    EXPECT_EQ(ro.Status, 1);
    EXPECT_TRUE(Has(ro.Err, Tmp / "disk/out")) << ro.Err;
    EXPECT_TRUE(Has(ro.Err, "Read-only file system")) << ro.Err;
#endif
}
