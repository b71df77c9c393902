#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "platform/os/Environment.h"
#include "platform/os/FileNames.h"
#include "platform/os/TempFiles.h"
#include "platform/os/TextCompare.h"
#include "tests/support/ScratchFolder.h"

using namespace pck;
using pck::test::ScratchFolder;

namespace {

// Sets or clears TMPDIR for one scope.
class TmpDirSetting {
public:
    explicit TmpDirSetting(const char* value) {
        const char* old = std::getenv(pck::TempFolderVariable);
        hadOld_ = old != nullptr;
        if (hadOld_) old_ = old;
        if (value != nullptr)
            pck::SetEnvironment(pck::TempFolderVariable, value);
        else
            pck::SetEnvironment(pck::TempFolderVariable, std::nullopt);
    }
    ~TmpDirSetting() {
        if (hadOld_)
            pck::SetEnvironment(pck::TempFolderVariable, old_.c_str());
        else
            pck::SetEnvironment(pck::TempFolderVariable, std::nullopt);
    }

private:
    bool hadOld_ = false;
    std::string old_;
};

// The folder comes from TMPDIR on POSIX; on Windows it is the system's GetTempPathA, which takes TMP
// (then TEMP) and gives the full path with backslashes.
TEST(TempFiles, TempPathFromTheVariableWithTrailingDelimiter) {
    struct Case { const char* variable; std::string expected; };
#ifdef _WIN32
    const char* temp = std::getenv("TEMP");
    ASSERT_NE(temp, nullptr);
    const std::string fallback = IncludeTrailingPathDelimiter(temp);
    const std::string root = "C:\\";
    const Case cases[] = {
        {nullptr, fallback}, {"", fallback}, {"C:\\scratch", "C:\\scratch\\"}, {"C:\\scratch\\", "C:\\scratch\\"},
        {"C:/var/scratch", "C:\\var\\scratch\\"},
    };
#else
    const std::string root = "/";
    const Case cases[] = {
        {nullptr, "/tmp/"}, {"", "/tmp/"}, {"/var/scratch", "/var/scratch/"}, {"/var/scratch/", "/var/scratch/"},
    };
#endif
    for (const Case& c : cases) {
        TmpDirSetting setting(c.variable);
        EXPECT_EQ(GetTempPath(256), c.expected) << (c.variable ? c.variable : "(unset)");
    }
    // The caller's room counts the terminating zero, as the Windows call does.
    std::string longFolder = root + std::string(254 - root.size(), 'd');
    TmpDirSetting setting(longFolder.c_str());
    EXPECT_EQ(GetTempPath(256), longFolder + PathDelim);
    EXPECT_EQ(GetTempPath(255), "");
    std::string tooLong = longFolder + "e";
    TmpDirSetting setting2(tooLong.c_str());
    EXPECT_EQ(GetTempPath(256), "");
    EXPECT_EQ(GetTempPath(0), "");
}

// On Windows the names are the system's own (GetTempFileNameA, which makes the file with CREATE_NEW):
// their letters may come in either case, which is the same name there, and the file takes the access
// rules of its folder instead of permission bits.
TEST(TempFiles, CreatesUniquePrivateFilesOfTheExpectedShape) {
    ScratchFolder folder;
    struct Case { std::string path; const char* prefix; const char* shape; };
    const Case cases[] = {
        {folder.Path() + "/", "PCK", "PCK[0-9A-F]{1,4}\\.TMP"},
        {folder.Path(), "_~tmp~.tmp", "_~t[0-9A-F]{1,4}\\.TMP"},
        {folder.Path() + "\\", "", "[0-9A-F]{1,4}\\.TMP"},
    };
#ifdef _WIN32
    const auto syntax = std::regex::ECMAScript | std::regex::icase;
#else
    const auto syntax = std::regex::ECMAScript;
#endif
    for (const Case& c : cases) {
        std::set<std::string> names;
#ifdef _WIN32
        const std::string expectedFolder = IncludeTrailingPathDelimiter(ToNativePath(c.path));
#else
        const std::string expectedFolder = IsPathDelimiter(c.path.back()) ? c.path : c.path + "/";
#endif
        for (int i = 0; i < 200; ++i) {
            std::string name = GetTempFileName(c.path, c.prefix, 0);
            ASSERT_FALSE(name.empty()) << c.path;
            EXPECT_TRUE(names.insert(name).second) << "name given twice: " << name;
            std::string fileName = name.substr(name.find_last_of("/\\") + 1);
            EXPECT_TRUE(std::regex_match(fileName, std::regex(c.shape, syntax))) << name;
            EXPECT_EQ(name.substr(0, name.size() - fileName.size()), expectedFolder);
            const std::string path = folder.Path() + "/" + fileName;
            std::error_code ec;
            EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) << name;
            EXPECT_EQ(std::filesystem::file_size(path, ec), 0u) << name;
#ifndef _WIN32
            struct stat st;
            ASSERT_EQ(stat(path.c_str(), &st), 0) << name;
            EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
#endif
        }
    }
}

// Windows' own service spells the folder natively and may write the name in lower case, which is the
// same name there.
TEST(TempFiles, GivenNumberNamesWithoutCreating) {
    ScratchFolder folder;
#ifdef _WIN32
    const std::string in = IncludeTrailingPathDelimiter(ToNativePath(folder.Path()));
    EXPECT_TRUE(SameText(GetTempFileName(folder.Path(), "PCK", 0x11A2B), in + "PCK1A2B.TMP"));
    EXPECT_TRUE(SameText(GetTempFileName(folder.Path(), "PCK", 7), in + "PCK7.TMP"));
#else
    EXPECT_EQ(GetTempFileName(folder.Path(), "PCK", 0x11A2B), folder / "PCK1A2B.TMP");
    EXPECT_EQ(GetTempFileName(folder.Path(), "PCK", 7), folder / "PCK7.TMP");
#endif
    EXPECT_FALSE(std::filesystem::exists(folder / "PCK1A2B.TMP"));
}

TEST(TempFiles, FailuresGiveNoName) {
    ScratchFolder folder;
    EXPECT_EQ(GetTempFileName(folder / "missing", "PCK", 0), "");
    EXPECT_EQ(GetTempFileName("", "PCK", 0), "");
    // A prefix must not lead out of the folder.
    EXPECT_EQ(GetTempFileName(folder.Path(), "a/b", 0), "");
    EXPECT_EQ(GetTempFileName(folder.Path(), "..\\", 0), "");
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

TEST(TempFiles, NeverWritesThroughExistingNamesOrLinks) {
#ifdef _WIN32
    GTEST_SKIP() << "on Windows the names are the system's GetTempFileNameA's, which creates with CREATE_NEW";
#else
    ScratchFolder folder;
    const std::string victim = folder / "victim";
    std::ofstream(victim) << "precious";
    const std::string tmp = folder / "t";
    std::filesystem::create_directory(tmp);
    // Every possible name but one is taken by a link to the victim.
    char name[32];
    for (unsigned number = 1; number <= 0xFFFF; ++number) {
        if (number == 0xBEE) continue;
        std::snprintf(name, sizeof name, "/PCK%X.TMP", number);
        ASSERT_EQ(symlink(victim.c_str(), (tmp + name).c_str()), 0);
    }
    EXPECT_EQ(GetTempFileName(tmp, "PCK", 0), tmp + "/PCKBEE.TMP");
    // Now all are taken: no name, and the links' target is untouched.
    EXPECT_EQ(GetTempFileName(tmp, "PCK", 0), "");
    std::ifstream in(victim);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "precious");
    EXPECT_EQ(std::filesystem::file_size(victim), 8u);
#endif
}

}  // namespace
