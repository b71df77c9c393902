// TRegistry as the programs use it, on every system: over the file-backed store on POSIX (kept in a
// scratch folder for each test) and over the system's registry on Windows (below a key of each
// test's own under HKEY_LOCAL_MACHINE\SOFTWARE, removed again at the end).
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/Environment.h"
#include "platform/registry/Registry.h"
#include "tests/support/ScratchFolder.h"

using namespace pck;
using pck::test::ScratchFolder;

namespace {

class RegistryApi : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef _WIN32
        const char* old = std::getenv("XDG_DATA_HOME");
        hadOld_ = old != nullptr;
        if (hadOld_) old_ = old;
        pck::SetEnvironment("XDG_DATA_HOME", scratch_.Path().c_str());
#endif
        std::random_device seed;
        base_ = "\\SOFTWARE\\PckRegistryTest-" + std::to_string(seed() % 1000000000);
    }
    void TearDown() override {
#ifdef _WIN32
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        reg.DeleteKey(base_);
#else
        if (hadOld_)
            pck::SetEnvironment("XDG_DATA_HOME", old_.c_str());
        else
            pck::SetEnvironment("XDG_DATA_HOME", std::nullopt);
#endif
    }

    // A key below this test's own.
    std::string Key(const std::string& below) const { return base_ + "\\" + below; }

    std::string base_;
    ScratchFolder scratch_;
    bool hadOld_ = false;
    std::string old_;
};

TEST_F(RegistryApi, TextsRoundTrip) {
    struct Case {
        std::string name, value;
        std::string read;  // what reading gives back
    };
    const std::string lines("one\r\ntwo\nthree\0four", 19);
    const std::vector<Case> cases = {
        {"UNINSTALLSTRING", "C:\\Program Files\\QUENVALE 2000\\\\Uninst.exe", "C:\\Program Files\\QUENVALE 2000\\\\Uninst.exe"},
        {"Quoted \"name\" \\ here", "say \"hi\" \\\" end\\", "say \"hi\" \\\" end\\"},
        {"", "the default value", "the default value"},
        {"NonAscii\xe9", "caf\xe9 \xff\x80 \xc3\xa9", "caf\xe9 \xff\x80 \xc3\xa9"},
        {"Empty", "", ""},
        {"Semicolon", "; not a comment ][", "; not a comment ]["},
#ifdef _WIN32
        // A text value of the system ends at its first NUL, as every reader of the registry takes it.
        {"Lines", lines, "one\r\ntwo\nthree"},
        {"EndsWithNul", std::string("x\0", 2), "x"},
#else
        // The store keeps every byte.
        {"Lines", lines, lines},
        {"EndsWithNul", std::string("x\0", 2), std::string("x\0", 2)},
#endif
    };
    {
        TRegistry reg(KEY_ALL_ACCESS);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(Key("Uninstall\\Quenvale 2000"), true));
        for (const Case& c : cases) reg.WriteString(c.name, c.value);
    }
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // Key and value names ignore ASCII case.
    std::string upper = Key("UNINSTALL\\quenvale 2000");
    ASSERT_TRUE(reg.OpenKey(upper, false));
    for (const Case& c : cases) {
        EXPECT_TRUE(reg.ValueExists(c.name)) << c.name;
        EXPECT_EQ(reg.GetDataType(c.name), REG_SZ) << c.name;
        EXPECT_EQ(reg.ReadString(c.name), c.read) << c.name;
    }
    EXPECT_EQ(reg.ReadString("uninstallstring"), cases[0].read);
    EXPECT_FALSE(reg.ValueExists("Missing"));
    EXPECT_EQ(reg.GetDataType("Missing"), REG_NONE);
}

TEST_F(RegistryApi, OpeningWritingAndDeletingKeys) {
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // A missing key is not created without permission; writing then fails with the platform's text.
    EXPECT_FALSE(reg.OpenKey(Key("Nobody"), false));
    EXPECT_FALSE(reg.KeyExists(Key("Nobody")));
    EXPECT_EQ(reg.ReadString("X"), "");
    try {
        reg.WriteString("DISPLAYNAME", "x");
        FAIL() << "writing without an open key succeeded";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Failed to set data for 'DISPLAYNAME'", 0), 0u) << e.what();
    }

    // Relative names continue from the open key.
    ASSERT_TRUE(reg.OpenKey(Key("Maker"), true));
    ASSERT_TRUE(reg.OpenKey("Product\\1.0", true));
    EXPECT_EQ(reg.CurrentPath(), Key("Maker\\Product\\1.0").substr(1));
    reg.WriteString("Name", "value");
    reg.WriteInteger("Count", -42);
    EXPECT_EQ(reg.ReadInteger("Count"), -42);
    EXPECT_EQ(reg.GetDataType("Count"), REG_DWORD);
    try {
        reg.ReadString("Count");
        FAIL() << "a number read as a text";
    } catch (const ERegistryException& e) {
        EXPECT_STREQ(e.what(), "Invalid data type for 'Count'");
    }
    EXPECT_THROW(reg.ReadInteger("Name"), ERegistryException);
    try {
        reg.ReadInteger("Missing");
        FAIL() << "a missing number was read";
    } catch (const ERegistryException& e) {
        EXPECT_STREQ(e.what(), "Failed to get data for 'Missing'");
    }

    EXPECT_TRUE(reg.DeleteValue("name"));
    EXPECT_FALSE(reg.DeleteValue("Name"));
    EXPECT_FALSE(reg.ValueExists("Name"));

    // Deleting a key takes its subkeys; the open key below it then refuses writes.
    EXPECT_TRUE(reg.DeleteKey(Key("Maker")));
    EXPECT_FALSE(reg.KeyExists(Key("Maker\\Product")));
    EXPECT_FALSE(reg.KeyExists(Key("Maker")));
    EXPECT_FALSE(reg.DeleteKey(Key("Maker")));
    EXPECT_THROW(reg.WriteString("Name", "value"), ERegistryException);
    EXPECT_FALSE(reg.DeleteKey("\\"));
    EXPECT_TRUE(reg.KeyExists("\\SOFTWARE"));
}

TEST_F(RegistryApi, WithoutWriteAccessNothingChanges) {
    {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(Key("Kept"), true));
        reg.WriteString("ProgramFilesPath", "here");
    }
    TRegistry readOnly(KEY_READ);
    readOnly.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(readOnly.OpenKey(Key("New"), true));
    EXPECT_FALSE(readOnly.KeyExists(Key("New")));
    ASSERT_TRUE(readOnly.OpenKey(Key("Kept"), false));
    try {
        readOnly.WriteString("ProgramFilesPath", "elsewhere");
        FAIL() << "a read-only registry object wrote";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Failed to set data for 'ProgramFilesPath': ", 0), 0u) << e.what();
    }
    EXPECT_FALSE(readOnly.DeleteValue("ProgramFilesPath"));
    EXPECT_FALSE(readOnly.DeleteKey(Key("Kept")));
    EXPECT_EQ(readOnly.ReadString("ProgramFilesPath"), "here");
}

// Several writers at once, each with a registry object of its own: no value is lost, also while the
// key itself is being created by all of them.
TEST_F(RegistryApi, WritersAtOnceLoseNothing) {
    constexpr int kWriters = 4;
    constexpr int kEach = 25;
    std::vector<int> failures(kWriters, 0);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            try {
                TRegistry reg;
                reg.SetRootKey(HKEY_LOCAL_MACHINE);
                for (int i = 0; i < kEach; ++i) {
                    if (!reg.OpenKey(Key("Shared"), true)) ++failures[static_cast<size_t>(w)];
                    reg.WriteString("W" + std::to_string(w) + "_" + std::to_string(i), std::to_string(i));
                }
            } catch (const std::exception&) {
                ++failures[static_cast<size_t>(w)];
            }
        });
    for (std::thread& t : writers) t.join();
    EXPECT_EQ(failures, std::vector<int>(kWriters, 0));
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(Key("Shared"), false));
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kEach; ++i)
            EXPECT_EQ(reg.ReadString("W" + std::to_string(w) + "_" + std::to_string(i)), std::to_string(i));
}

#ifdef _WIN32
// The system keeps folders such as ProgramFilesPath as expandable texts ("%ProgramFiles%"): they read
// as the folder they name. The POSIX store has no environment references in its values.
TEST_F(RegistryApi, ExpandableTextsReadAsTheFolderTheyName) {
    const char* root = std::getenv("SystemRoot");
    ASSERT_NE(root, nullptr);
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(Key("CurrentVersion"), true));
    reg.WriteExpandString("ProgramFilesPath", "%SystemRoot%\\Programs");
    reg.WriteExpandString("Unknown", "%PckNoSuchVariable%\\x");
    EXPECT_EQ(reg.GetDataType("ProgramFilesPath"), REG_EXPAND_SZ);
    EXPECT_EQ(reg.ReadString("ProgramFilesPath"), std::string(root) + "\\Programs");
    // A name the environment does not know stays as written.
    EXPECT_EQ(reg.ReadString("Unknown"), "%PckNoSuchVariable%\\x");
}
#endif

}  // namespace
