// The pck verbs over the compressed file component: exit status, output and messages.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "tests/compress/TestUtil.h"
#include "tests/tools/PckRun.h"

namespace pck {
namespace {

using test::Bytes;

// The status starts at -1, so a Result that no run has filled never reads as success.
struct Result {
    int status = -1;
    std::string out;  // standard output, then standard error
};

// The child's outputs are caught in a folder of their own, apart from the files the test names.
Result PckBoth(const std::vector<std::string>& args) {
    // The folder is deleted on return, so the captured output and error text are joined into the
    // Result before that.
    test::ScratchFolder io;
    test::TRun run = test::Pck(io, args);
    return Result{run.Status, run.Out + run.Err};
}

// The default mode and "good" both write identifier byte 0x21, and "fast" writes 0x57 in either
// spelling. The decompress call gets no mode, so it has to work out the codec from the file
// itself. After that, advise must name Fast for a repeated pattern and Good for noise, and auto
// must follow that advice.
TEST(CompressPck, CompressDecompressAdvise) {
    test::ScratchFolder dir;
    Bytes data = test::Mixed(120000, 1);
    test::WriteFile(dir / "in", data);
    const std::string in = dir / "in", z = dir / "in.z", back = dir / "back";

    struct Case {
        std::vector<std::string> mode;
        uint8_t identifier;
    };
    for (const Case& c : {Case{{}, 0x21}, Case{{"--mode", "good"}, 0x21}, Case{{"--mode", "fast"}, 0x57},
                          Case{{"--mode=fast"}, 0x57}}) {
        // Failures are labelled with the last mode word, or nothing for the default.
        SCOPED_TRACE(c.mode.empty() ? "" : c.mode.back());
        std::vector<std::string> args{"compress"};
        args.insert(args.end(), c.mode.begin(), c.mode.end());
        // This builds, for example, compress --mode fast IN OUT.
        args.insert(args.end(), {in, z});
        Result r = PckBoth(args);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(test::ReadExistingBytes(dir / "in.z")[0], c.identifier);
        r = PckBoth({"decompress", z, back});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(test::ReadExistingBytes(dir / "back"), data);
    }

    // This is 160000 bytes of "abcd" repeated, then 200000 bytes of seeded noise.
    test::WriteFile(dir / "rep", test::Repeat({'a', 'b', 'c', 'd'}, 40000));
    test::WriteFile(dir / "noise", test::Random(200000, 2));
    EXPECT_EQ(PckBoth({"advise", dir / "rep"}).out, "Fast\n");
    EXPECT_EQ(PckBoth({"advise", dir / "noise"}).out, "Good\n");
    // z is still dir/in.z, so the byte read below is this run's output.
    Result r = PckBoth({"compress", "--mode", "auto", dir / "rep", z});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(test::ReadExistingBytes(dir / "in.z")[0], 0x57);
}

// Every case must exit with 1 and print exactly its message. A bad mode or argument count also
// prints the usage line.
TEST(CompressPck, FailuresExitWithOneAndAMessage) {
    test::ScratchFolder dir;
    test::WriteFile(dir / "plain", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"decompress", dir / "plain", dir / "out"}, "pck: Lzrw1 : " + (dir / "plain") + " : NOT A COMPRESSED FILE !\n"},
        {{"compress", dir / "missing", dir / "out"}, "pck: Lzrw1 : Cannot obtain size of " + (dir / "missing") + "\n"},
        {{"advise", dir / "missing"}, "pck: Lzrw1 : Cannot obtain size of " + (dir / "missing") + "\n"},
        {{"compress", "--mode", "best", "a", "b"}, "pck compress: unknown mode 'best' (good, fast or auto)\nusage: pck compress [--mode good|fast|auto] IN OUT\n"},
        {{"decompress", "onlyone"}, "pck decompress: IN and OUT expected\nusage: pck decompress IN OUT\n"},
    };
    for (const Case& c : cases) {
        Result r = PckBoth(c.args);
        EXPECT_EQ(r.status, 1) << c.args.front();
        EXPECT_EQ(r.out, c.message);
    }
    // No case may create out, and that includes the rejected decompress of a plain file.
    EXPECT_FALSE(test::Exists(dir / "out"));
}

// A compression or decompression stopped by a signal while it writes leaves no temporary file beside
// its output, and no output.
TEST(CompressPck, InterruptedRunLeavesNoTemporaryFile) {
    test::ScratchFolder dir;
    // out gets a folder of its own, so any file the child creates there, temporary or final, shows
    // up in is_empty.
    std::filesystem::create_directories(dir / "out");
    // Noise codes slowly in mode Good both ways.
    test::WriteFile(dir / "noise", test::Random(8 * 1024 * 1024, 3));
    // noise.z is made once here as input for the decompress runs.
    ASSERT_EQ(PckBoth({"compress", dir / "noise", dir / "noise.z"}).status, 0);
#ifdef _WIN32
    if (test::RunningUnderWine())
        GTEST_SKIP() << "Wine's console delivers no Ctrl-Break to another process, so pck.exe cannot be interrupted here";
#endif
    for (const char* verb : {"compress", "decompress"})
        for (const test::TChildInterrupt& interrupt : test::ChildInterrupts()) {
            SCOPED_TRACE(std::string(verb) + ", " + interrupt.Name);
            const std::string input = dir / (std::string(verb) == "compress" ? "noise" : "noise.z");
            test::TRunningChild run(test::PckProgram(), {verb, input, dir / "out/result"},
                                    test::TChildOptions{"", "", dir / "stdout", dir / "stderr", dir / "stdin"});
            // The interrupt comes once the temporary file exists (or after a minute, when it never does).
            for (int i = 0; i < 12000 && std::filesystem::is_empty(dir / "out"); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Send is a member pointer of the running child, picked for each kind of interrupt.
            EXPECT_TRUE((run.*interrupt.Send)());
            // Another status means the child ended on its own before the interrupt arrived.
            EXPECT_EQ(run.Wait(), interrupt.Status) << "the run ended before the interrupt";
            // On failure, the message names the first leftover entry.
            EXPECT_TRUE(std::filesystem::is_empty(dir / "out")) << std::filesystem::directory_iterator(dir / "out")->path();
        }
}

}  // namespace
}  // namespace pck
