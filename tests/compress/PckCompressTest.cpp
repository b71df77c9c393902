// The pck verbs over the compressed file component: exit status, output and messages.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdio>
#include <filesystem>

#include "tests/compress/TestUtil.h"

namespace pck {
namespace {

using test::Bytes;

struct Result {
    int status = -1;
    std::string out;  // standard output and standard error together
};

Result Pck(const std::string& args) {
    Result r;
    FILE* p = popen((std::string(PCK_EXE) + " " + args + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TEST(CompressPck, CompressDecompressAdvise) {
    test::ScratchFolder dir;
    Bytes data = test::Mixed(120000, 1);
    test::WriteFile(dir / "in", data);
    const std::string in = "'" + (dir / "in") + "'";
    const std::string z = "'" + (dir / "in.z") + "'";
    const std::string back = "'" + (dir / "back") + "'";

    struct Case {
        const char* mode;
        uint8_t identifier;
    };
    for (const Case& c : {Case{"", 0x21}, Case{"--mode good", 0x21}, Case{"--mode fast", 0x57},
                          Case{"--mode=fast", 0x57}}) {
        SCOPED_TRACE(c.mode);
        Result r = Pck(std::string("compress ") + c.mode + " " + in + " " + z);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(test::ReadExistingBytes(dir / "in.z")[0], c.identifier);
        r = Pck("decompress " + z + " " + back);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(test::ReadExistingBytes(dir / "back"), data);
    }

    test::WriteFile(dir / "rep", test::Repeat({'a', 'b', 'c', 'd'}, 40000));
    test::WriteFile(dir / "noise", test::Random(200000, 2));
    EXPECT_EQ(Pck("advise '" + (dir / "rep") + "'").out, "Fast\n");
    EXPECT_EQ(Pck("advise '" + (dir / "noise") + "'").out, "Good\n");
    Result r = Pck("compress --mode auto '" + (dir / "rep") + "' " + z);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(test::ReadExistingBytes(dir / "in.z")[0], 0x57);
}

TEST(CompressPck, FailuresExitWithOneAndAMessage) {
    test::ScratchFolder dir;
    test::WriteFile(dir / "plain", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
    struct Case {
        std::string args;
        std::string message;
    };
    const Case cases[] = {
        {"decompress '" + (dir / "plain") + "' '" + (dir / "out") + "'",
         "pck: Lzrw1 : " + (dir / "plain") + " : NOT A COMPRESSED FILE !\n"},
        {"compress '" + (dir / "missing") + "' '" + (dir / "out") + "'",
         "pck: Lzrw1 : Cannot obtain size of " + (dir / "missing") + "\n"},
        {"advise '" + (dir / "missing") + "'", "pck: Lzrw1 : Cannot obtain size of " + (dir / "missing") + "\n"},
        {"compress --mode best a b", "pck compress: unknown mode 'best' (good, fast or auto)\nusage: pck compress [--mode good|fast|auto] IN OUT\n"},
        {"decompress onlyone", "pck decompress: IN and OUT expected\nusage: pck decompress IN OUT\n"},
    };
    for (const Case& c : cases) {
        Result r = Pck(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.out, c.message);
    }
    EXPECT_FALSE(test::Exists(dir / "out"));
}

// A compression or decompression stopped by a signal while it writes leaves no temporary file beside
// its output, and no output.
TEST(CompressPck, InterruptedRunLeavesNoTemporaryFile) {
    test::ScratchFolder dir;
    std::filesystem::create_directories(dir / "out");
    // Noise codes slowly in mode Good both ways.
    test::WriteFile(dir / "noise", test::Random(8 * 1024 * 1024, 3));
    ASSERT_EQ(Pck("compress '" + (dir / "noise") + "' '" + (dir / "noise.z") + "'").status, 0);
    for (const char* verb : {"compress", "decompress"})
        for (int signal : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(std::string(verb) + ", signal " + std::to_string(signal));
            const std::string input = dir / (std::string(verb) == "compress" ? "noise" : "noise.z");
            // The signal comes once the temporary file exists.
            std::string command = std::string("'") + PCK_EXE + "' " + verb + " '" + input + "' '" + (dir / "out/result") +
                                  "' </dev/null >/dev/null 2>&1 & pid=$!; i=0; while [ -z \"$(find '" + (dir / "out") +
                                  "' -name '.pck*.tmp' -print -quit)\" ] && kill -0 $pid 2>/dev/null && [ $i -lt 6000 ]; "
                                  "do sleep 0.005; i=$((i+1)); done; kill -" + std::to_string(signal) +
                                  " $pid; wait $pid; echo $? >'" + (dir / "status") + "'";
            std::system(command.c_str());
            Bytes status = test::ReadExistingBytes(dir / "status");
            EXPECT_EQ(std::stoi(std::string(status.begin(), status.end())), 128 + signal) << "the run ended before the signal";
            EXPECT_TRUE(std::filesystem::is_empty(dir / "out")) << std::filesystem::directory_iterator(dir / "out")->path();
        }
}

}  // namespace
}  // namespace pck
