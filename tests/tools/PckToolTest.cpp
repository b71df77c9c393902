#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>

#include "tests/pack/PackageFixture.h"

using namespace pck::test;
namespace fs = std::filesystem;

namespace {

struct TRun {
    int Status;
    std::string Out;
    std::string Err;
};

// Runs pck with the arguments (none may contain a single quote), standard input from /dev/null.
TRun Pck(const TTempDir& tmp, const std::vector<std::string>& args) {
    std::string command = "'" PCK_EXE "'";
    for (const std::string& arg : args) command += " '" + arg + "'";
    command += " </dev/null >'" + (tmp / "out") + "' 2>'" + (tmp / "err") + "'";
    int raw = std::system(command.c_str());
    TRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(tmp / "out"), ReadFile(tmp / "err")};
    return run;
}

struct PckTool : ::testing::Test {
    TTempDir Tmp;
    std::string Package = Tmp / "set.pck";
    TPackageBytes P;
    void SetUp() override {
        P.Entries = {{"QVL2000.dll", Pattern(20000, 1), 0x20, 0x26CE11A1},
                     {"sub\\notes.txt", "notes", 0x21, 0x26B40ACC},
                     {"Uninst.exe", Pattern(9000, 2), 0x20, 0x26B40ACC}};
        WriteFile(Package, P.Bytes());
    }
};

}  // namespace

TEST_F(PckTool, HelpAndUnknownVerbs) {
    TRun help = Pck(Tmp, {"--help"});
    EXPECT_EQ(help.Status, 0);
    EXPECT_NE(help.Out.find("  l "), std::string::npos);
    EXPECT_NE(help.Out.find("  x "), std::string::npos);
    EXPECT_EQ(Pck(Tmp, {"x", "--help"}).Status, 0);
    EXPECT_EQ(Pck(Tmp, {}).Out, help.Out);
    TRun unknown = Pck(Tmp, {"frobnicate"});
    EXPECT_EQ(unknown.Status, 1);
    EXPECT_NE(unknown.Err.find("frobnicate"), std::string::npos);
}

TEST_F(PckTool, ListShowsEveryEntry) {
    TRun run = Pck(Tmp, {"l", Package});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_NE(run.Out.find("     20000  ---A  1999-06-14 02:13:02  QVL2000.dll\n"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("         5  R--A  1999-05-20 01:22:24  sub\\notes.txt\n"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("      9000  ---A  1999-05-20 01:22:24  Uninst.exe\n"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("3 entries"), std::string::npos);
    EXPECT_EQ(Pck(Tmp, {"l", "--plain", Package}).Out, run.Out);
    EXPECT_TRUE(run.Err.empty());
}

TEST_F(PckTool, ExtractAllOrByPattern) {
    std::string dest = Tmp / "dest";
    TRun some = Pck(Tmp, {"x", "--plain", "-C", dest, Package, "*.exe", "sub\\*.*"});
    ASSERT_EQ(some.Status, 0) << some.Err;
    EXPECT_FALSE(fs::exists(dest + "/QVL2000.dll"));
    EXPECT_EQ(ReadFile(dest + "/Uninst.exe"), P.Entries[2].Data);
    EXPECT_EQ(ReadFile(dest + "/sub/notes.txt"), "notes");

    std::string all = Tmp / "all";
    TRun run = Pck(Tmp, {"--quiet", "x", "--plain", "-C", all, Package});
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_TRUE(run.Err.empty());  // no progress bar when standard error is not a terminal
    for (const TFixtureEntry& e : P.Entries) {
        std::string path = all + "/" + e.Name;
        std::replace(path.begin(), path.end(), '\\', '/');
        EXPECT_EQ(ReadFile(path), e.Data) << e.Name;
    }
}

TEST_F(PckTool, FailuresExitOneAndNameTheFile) {
    std::string notPackage = Tmp / "plain.txt";
    WriteFile(notPackage, "just some text");
    TPackageBytes evil;
    evil.Entries = {{"..\\escape.txt", "x"}};
    std::string evilPackage = Tmp / "evil.pck";
    WriteFile(evilPackage, evil.Bytes());
    std::string cutPackage = Tmp / "cut.pck";
    WriteFile(cutPackage, P.Bytes().substr(0, 100));
    struct Case { std::vector<std::string> args; std::string mention; };
    const Case cases[] = {
        {{"l", Tmp / "missing.pck"}, "missing.pck"},
        {{"x", "--plain", Tmp / "missing.pck"}, "missing.pck"},
        {{"l", notPackage}, "plain.txt"},
        {{"x", "--plain", "-C", Tmp / "o1", notPackage}, "plain.txt"},
        {{"x", "--plain", "-C", Tmp / "o2", evilPackage}, "..\\escape.txt"},
        {{"x", "--plain", "-C", Tmp / "o3", cutPackage}, "cut.pck"},  // the disk prompt reads end of input
        {{"l", cutPackage}, "cut.pck"},
        {{"x", Package}, "--plain"},
        {{"l"}, "PACKAGE"},
        {{"x", "--plain", "-C"}, "-C"},
    };
    for (const Case& c : cases) {
        TRun run = Pck(Tmp, c.args);
        EXPECT_EQ(run.Status, 1) << c.args[0] << " " << c.mention;
        EXPECT_NE(run.Err.find(c.mention), std::string::npos) << run.Err;
    }
    EXPECT_FALSE(fs::exists(Tmp / "escape.txt"));
}

TEST_F(PckTool, ProgressBarOnlyOnATerminal) {
    // script(1) gives the tool a terminal for standard error.
    auto onTerminal = [&](const std::string& options, const std::string& dest) {
        std::string inner = std::string("'") + PCK_EXE + "' " + options + " x --plain -C '" + dest + "' '" + Package + "'";
        std::string command = "script -qec \"" + inner + "\" /dev/null </dev/null >'" + (Tmp / "tty") + "' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return ReadFile(Tmp / "tty");
    };
    std::string shown = onTerminal("", Tmp / "d1");
    EXPECT_NE(shown.find("100%"), std::string::npos) << shown;
    EXPECT_NE(shown.find("QVL2000.dll"), std::string::npos) << shown;
    EXPECT_EQ(onTerminal("--quiet", Tmp / "d2").find('%'), std::string::npos);
    EXPECT_EQ(ReadFile(Tmp / "d2/Uninst.exe"), P.Entries[2].Data);
}
