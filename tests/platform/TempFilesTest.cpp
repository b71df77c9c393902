#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "platform/os/Environment.h"
#include "platform/os/TempFiles.h"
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

TEST(TempFiles, TempPathFromTmpDirWithTrailingDelimiter) {
    struct Case { const char* tmpdir; const char* expected; };
    const Case cases[] = {
        {nullptr, "/tmp/"}, {"", "/tmp/"}, {"/var/scratch", "/var/scratch/"}, {"/var/scratch/", "/var/scratch/"},
    };
    for (const Case& c : cases) {
        TmpDirSetting setting(c.tmpdir);
        EXPECT_EQ(GetTempPath(256), c.expected) << (c.tmpdir ? c.tmpdir : "(unset)");
    }
    // The caller's room counts the terminating zero, as the Windows call does.
    std::string longFolder = "/" + std::string(253, 'd');
    TmpDirSetting setting(longFolder.c_str());
    EXPECT_EQ(GetTempPath(256), longFolder + "/");
    EXPECT_EQ(GetTempPath(255), "");
    std::string tooLong = longFolder + "e";
    TmpDirSetting setting2(tooLong.c_str());
    EXPECT_EQ(GetTempPath(256), "");
    EXPECT_EQ(GetTempPath(0), "");
}

TEST(TempFiles, CreatesUniquePrivateFilesOfTheExpectedShape) {
    ScratchFolder folder;
    struct Case { std::string path; const char* prefix; const char* shape; };
    const Case cases[] = {
        {folder.Path() + "/", "PCK", "PCK[0-9A-F]{1,4}\\.TMP"},
        {folder.Path(), "_~tmp~.tmp", "_~t[0-9A-F]{1,4}\\.TMP"},
        {folder.Path() + "\\", "", "[0-9A-F]{1,4}\\.TMP"},
    };
    for (const Case& c : cases) {
        std::set<std::string> names;
        for (int i = 0; i < 200; ++i) {
            std::string name = GetTempFileName(c.path, c.prefix, 0);
            ASSERT_FALSE(name.empty()) << c.path;
            EXPECT_TRUE(names.insert(name).second) << "name given twice: " << name;
            std::string fileName = name.substr(name.find_last_of("/\\") + 1);
            EXPECT_TRUE(std::regex_match(fileName, std::regex(c.shape))) << name;
            EXPECT_EQ(name.substr(0, name.size() - fileName.size()), c.path.back() == '/' || c.path.back() == '\\'
                                                                         ? c.path
                                                                         : c.path + "/");
            struct stat st;
            ASSERT_EQ(stat((folder.Path() + "/" + fileName).c_str(), &st), 0) << name;
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_size, 0);
            EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
        }
    }
}

TEST(TempFiles, GivenNumberNamesWithoutCreating) {
    ScratchFolder folder;
    EXPECT_EQ(GetTempFileName(folder.Path(), "PCK", 0x11A2B), folder / "PCK1A2B.TMP");
    EXPECT_EQ(GetTempFileName(folder.Path(), "PCK", 7), folder / "PCK7.TMP");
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
