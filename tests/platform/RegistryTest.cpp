/*
 * Checks the POSIX file-backed registry store itself rather than only the TRegistry interface: the
 * text it writes, the standard values a new store starts with, names it refuses, and how it
 * behaves under concurrent writers, killed writers, links, planted files, and damaged or
 * unwritable stores. Each fixture test points XDG_DATA_HOME at its own scratch folder, so the
 * store lands at <scratch>/pcksetup/registry.reg, and the fixture restores the variable
 * afterwards. Tests whose writes could hang, die or change process limits run those writes in
 * forked children and judge them by exit status from the parent. The RegistryText tests call the
 * parse and format functions on in-memory strings only.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <filesystem>

#include "platform/os/Environment.h"
#include "platform/registry/Registry.h"
#include "tests/support/Files.h"
#include "tests/support/ScratchFolder.h"

using namespace pck;
using pck::test::ReadFile;
using pck::test::ScratchFolder;
using pck::test::WriteFile;

namespace {

// A fresh store already answers for this key, with ProgramFilesPath and an Uninstall subkey; the
// leading backslash makes the path start at the root key.
const char* const kCurrentVersion = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
const char* const kUninstallKey = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quenvale 2000";

// Points the current user's store into a scratch folder for the length of a test.
class RegistryTest : public ::testing::Test {
protected:
    // The old value is kept so TearDown can put it back, or unset the variable if there was none.
    void SetUp() override {
        const char* old = std::getenv("XDG_DATA_HOME");
        hadOld_ = old != nullptr;
        if (hadOld_) old_ = old;
        pck::SetEnvironment("XDG_DATA_HOME", scratch_.Path().c_str());
        // Tests read, damage and plant files at this path, so it must match where the store ends
        // up under XDG_DATA_HOME.
        storeFile_ = scratch_.Path() + "/pcksetup/registry.reg";
    }
    void TearDown() override {
        if (hadOld_)
            pck::SetEnvironment("XDG_DATA_HOME", old_.c_str());
        else
            pck::SetEnvironment("XDG_DATA_HOME", std::nullopt);
    }

    // Writes values the way the setup run does: open with creation, write texts.
    void WriteValues(const std::string& key, const std::vector<std::pair<std::string, std::string>>& values) {
        // A failed ASSERT here returns only from this helper, so the calling test goes on and
        // fails at its own checks.
        TRegistry reg(KEY_ALL_ACCESS);
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(key, true));
        for (const auto& [name, value] : values) reg.WriteString(name, value);
        // Closing before returning means callers can read the store file right after this helper.
        reg.CloseKey();
    }

    // Its destructor removes the folder and the store in it, so every test starts with no store
    // file.
    ScratchFolder scratch_;
    std::string storeFile_;
    bool hadOld_ = false;
    std::string old_;
};

// The store is the readable export format: escaped backslashes and quotes, bytes kept as bytes. (What
// reading gives back is in RegistryApiTest.cpp.)
TEST_F(RegistryTest, StoreIsTheReadableExportFormat) {
    // The values cover a doubled backslash, the default (empty) name, bytes above 0x7f, and CR, LF
    // and NUL inside a text.
    WriteValues(kUninstallKey, {
                                   {"UNINSTALLSTRING", "C:\\Program Files\\QUENVALE 2000\\\\Uninst.exe"},
                                   {"", "the default value"},
                                   {"NonAscii\xe9", "caf\xe9 \xff\x80 \xc3\xa9"},
                                   {"Lines", std::string("one\r\ntwo\nthree\0four", 19)},
                               });
    std::string text = ReadFile(storeFile_);
    EXPECT_EQ(text.rfind("REGEDIT4\n", 0), 0u);
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quenvale 2000]\n"),
              std::string::npos);
    // Every backslash is doubled in the file, so the two in the middle of the value become four.
    EXPECT_NE(text.find("\"UNINSTALLSTRING\"=\"C:\\\\Program Files\\\\QUENVALE 2000\\\\\\\\Uninst.exe\"\n"),
              std::string::npos);
    // Bytes above 0x7f go into the file as they are, without escapes.
    EXPECT_NE(text.find("\"NonAscii\xe9\"=\"caf\xe9 \xff\x80 \xc3\xa9\"\n"), std::string::npos);
    // The empty value name is written as @.
    EXPECT_NE(text.find("@=\"the default value\"\n"), std::string::npos);
    // A text holding line breaks or a NUL cannot sit on one quoted line, so it is written as hex
    // bytes tagged with type 1.
    EXPECT_NE(text.find("\"Lines\"=hex(1):"), std::string::npos);
}

TEST_F(RegistryTest, NewStoreHasTheStandardValues) {
    // For example, a non-root user with HOME=/home/ann expects /home/ann/.local/opt.
    const std::string expected = geteuid() == 0 ? std::string("/opt") : std::string(std::getenv("HOME")) + "/.local/opt";
    {
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        // Opening without creation succeeds before any file exists, because the standard values
        // are supplied when the store is missing.
        ASSERT_TRUE(reg.OpenKey(kCurrentVersion, false));
        EXPECT_EQ(reg.ReadString("ProgramFilesPath"), expected);
        EXPECT_TRUE(reg.KeyExists("Uninstall"));
    }
    // Reading alone creates nothing; the first write stores the standard values with the change.
    EXPECT_FALSE(std::filesystem::exists(storeFile_));
    WriteValues(kUninstallKey, {{"DISPLAYNAME", "Quenvale 2000 Version 1.0"}});
    // Parsing the file directly shows the standard values were written to disk, not only supplied
    // on reading.
    TRegistryData data = ParseRegistryText(ReadFile(storeFile_), storeFile_);
    const TRegKeyData* key = data.FindKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion");
    ASSERT_NE(key, nullptr);
    ASSERT_NE(key->FindValue("ProgramFilesPath"), nullptr);
    EXPECT_EQ(key->FindValue("ProgramFilesPath")->Data, expected);

    // Both kinds of user.
    auto programFiles = [](const TRegistryData& d) {
        return d.FindKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion")
            ->FindValue("ProgramFilesPath")
            ->Data;
    };
    // With true as the first argument the home folder is not used; the last call shows that a
    // trailing slash on the home folder gives no doubled separator.
    EXPECT_EQ(programFiles(StandardRegistryData(true, "/root")), "/opt");
    EXPECT_EQ(programFiles(StandardRegistryData(false, "/home/ann")), "/home/ann/.local/opt");
    EXPECT_EQ(programFiles(StandardRegistryData(false, "/home/ann/")), "/home/ann/.local/opt");
}

// Names that one line of the store cannot hold. (Opening, writing and deleting are in
// RegistryApiTest.cpp.)
TEST_F(RegistryTest, NamesTheStoreCannotHoldAreRefused) {
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    // A doubled backslash would make an empty key name, which a section line cannot hold.
    EXPECT_FALSE(reg.OpenKey("\\SOFTWARE\\\\Double", true));
    EXPECT_FALSE(reg.OpenKey(std::string("\\SOFTWARE\\Line\nBreak"), true));
    // The refused key is not created as a side effect.
    EXPECT_FALSE(reg.KeyExists("\\SOFTWARE\\Line\nBreak"));
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Maker", true));
    // Bad value names are caught when writing, by an exception, rather than by a failed open.
    EXPECT_THROW(reg.WriteString(std::string("Line\nBreak"), "x"), ERegistryException);
    // The length 11 keeps the NUL and the text after it in the name.
    EXPECT_THROW(reg.WriteString(std::string("Nul\0Inside", 11), "x"), ERegistryException);
    EXPECT_FALSE(reg.ValueExists(std::string("Line\nBreak")));
}

// Two forked processes each write 40 distinctly named values to one key; a writer that rewrote the
// file from a copy missing the other process's latest values would drop them.
TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kPerProcess = 40;
    pid_t children[2];
    for (int child = 0; child < 2; ++child) {
        children[child] = fork();
        ASSERT_GE(children[child], 0);
        // In the child, exit status 2 means an open failed and 3 means an exception was thrown.
        if (children[child] == 0) {
            int status = 0;
            try {
                TRegistry reg;
                reg.SetRootKey(HKEY_LOCAL_MACHINE);
                for (int i = 0; i < kPerProcess; ++i) {
                    // Reopening each time also races the creation of the key itself.
                    if (!reg.OpenKey(kUninstallKey, true)) status = 2;
                    reg.WriteString("P" + std::to_string(child) + "_" + std::to_string(i), std::to_string(i));
                }
            } catch (...) {
                status = 3;
            }
            // _exit keeps the child from running the rest of the test program and its teardown,
            // which would remove the scratch folder the parent still uses.
            _exit(status);
        }
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A child killed by a signal is not WIFEXITED, so a crash fails here instead of passing as
        // exit code 0.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(kUninstallKey, false));
    for (int child = 0; child < 2; ++child)
        for (int i = 0; i < kPerProcess; ++i)
            EXPECT_EQ(reg.ReadString("P" + std::to_string(child) + "_" + std::to_string(i)), std::to_string(i));
}

// Each round kills a writer in the middle of its endless rewrites after 20, 27, 34, 41 and 48 ms,
// then checks that the earlier value still reads and that new writes go through.
TEST_F(RegistryTest, WriterKilledMidWriteLeavesAReadableStore) {
    WriteValues(kUninstallKey, {{"DISPLAYNAME", "Quenvale 2000 Version 1.0"}});
    for (int round = 0; round < 5; ++round) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            try {
                TRegistry reg;
                reg.SetRootKey(HKEY_LOCAL_MACHINE);
                reg.OpenKey(kUninstallKey, true);
                // Lengths cycle from 1000 to 5999 bytes, so the file size keeps changing from one
                // write to the next; only the kill or an exception ends this loop.
                for (int i = 0;; ++i) reg.WriteString("Busy", std::string(static_cast<size_t>(1000 + i % 5000), 'x'));
            } catch (...) {
            }
            _exit(1);
        }
        usleep(static_cast<useconds_t>(20000 + round * 7000));
        kill(pid, SIGKILL);
        int status = 0;
        // Reaping the child makes sure it is gone before the parent opens the store.
        waitpid(pid, &status, 0);

        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(kUninstallKey, false));
        // The value written before the rounds must survive each interrupted rewrite.
        EXPECT_EQ(reg.ReadString("DISPLAYNAME"), "Quenvale 2000 Version 1.0");
        // The killed writer's lock went with it.
        reg.WriteString("After", std::to_string(round));
        EXPECT_EQ(reg.ReadString("After"), std::to_string(round));
    }
}

// A store kept elsewhere behind a link: writes reach the target, and the link stays a link.
TEST_F(RegistryTest, LinkedStoreIsWrittenThroughToItsTarget) {
    std::filesystem::create_directories(scratch_.Path() + "/elsewhere");
    std::filesystem::create_directories(scratch_.Path() + "/pcksetup");
    // The link target is relative to the pcksetup folder, so it points at
    // scratch/elsewhere/settings.reg, a file that does not exist until the first write.
    ASSERT_EQ(symlink("../elsewhere/settings.reg", storeFile_.c_str()), 0);
    WriteValues(kUninstallKey, {{"DISPLAYNAME", "first"}});
    // The second write replaces content that already exists at the target.
    WriteValues(kUninstallKey, {{"DISPLAYNAME", "second"}});
    // Renaming a new file over the store's path would have replaced the link with a plain file.
    EXPECT_TRUE(std::filesystem::is_symlink(storeFile_));
    EXPECT_NE(ReadFile(scratch_.Path() + "/elsewhere/settings.reg").find("second"), std::string::npos);
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(reg.OpenKey(kUninstallKey, false));
    EXPECT_EQ(reg.ReadString("DISPLAYNAME"), "second");
}

// Whatever stands at the store's ".new" name is removed, never opened: a FIFO there would block the
// writer for good, a link would carry the new content elsewhere. Each write runs in a child that a
// hang cannot outlive.
TEST_F(RegistryTest, PlantedNewFileIsReplacedNotOpened) {
    WriteValues(kUninstallKey, {{"DISPLAYNAME", "before"}});
    // The same name is planted again in each case, after the previous write has cleared it.
    const std::string fresh = storeFile_ + ".new";
    const std::string outside = scratch_.Path() + "/outside";
    WriteFile(outside, "outside content");
    struct Case {
        const char* what;
        std::function<int()> plant;
    };
    const Case cases[] = {
        {"fifo", [&] { return mkfifo(fresh.c_str(), 0600); }},
        {"link", [&] { return symlink(outside.c_str(), fresh.c_str()); }},
        {"file", [&] {
             WriteFile(fresh, "a stale file");
             return 0;
         }},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.plant(), 0) << c.what;
        // Stdio buffers are flushed so output waiting in them is not written a second time by the
        // child.
        fflush(nullptr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // If the write blocks on the FIFO, SIGALRM kills the child after 20 seconds, and that
            // death fails the check below.
            alarm(20);
            try {
                TRegistry reg;
                reg.SetRootKey(HKEY_LOCAL_MACHINE);
                reg.OpenKey(kUninstallKey, true);
                reg.WriteString("DISPLAYNAME", c.what);
                // Exit 0 is reached only after WriteString has returned.
                _exit(0);
            } catch (...) {
            }
            _exit(1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what << ": the write failed or hung";
        // symlink_status does not follow links, so a dangling link or a FIFO left at the name
        // still counts as present.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(fresh))) << c.what;
        // The file the planted link pointed at must keep its content.
        EXPECT_EQ(ReadFile(outside), "outside content") << c.what;
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(kUninstallKey, false));
        EXPECT_EQ(reg.ReadString("DISPLAYNAME"), c.what);
    }
}

TEST_F(RegistryTest, TruncatedStoreIsReportedAndKept) {
    WriteValues(kUninstallKey, {{"DISPLAYNAME", "Quenvale 2000 Version 1.0"}, {"UNINSTALLSTRING", "/opt/q\\Uninst.exe"}});
    const std::string full = ReadFile(storeFile_);
    // This finds the newline just before the last key's section line.
    const size_t lastSection = full.rfind("\n[");
    ASSERT_NE(lastSection, std::string::npos);
    // Cut inside a line, exactly at a line boundary before a key, and just before the very end.
    const size_t cuts[] = {0, 5, full.size() / 2, lastSection + 1, full.size() - 1};
    for (size_t cut : cuts) {
        const std::string damaged = full.substr(0, cut);
        WriteFile(storeFile_, damaged);
        TRegistry reg;
        reg.SetRootKey(HKEY_LOCAL_MACHINE);
        try {
            // OpenKey may return false or throw; either way the write below has to throw.
            reg.OpenKey(kUninstallKey, true);
            reg.WriteString("DISPLAYNAME", "replaced");
            FAIL() << "a store cut at " << cut << " was accepted";
        } catch (const ERegistryException& e) {
            EXPECT_NE(std::string(e.what()).find(storeFile_), std::string::npos) << e.what();
        }
        // The damaged file is left exactly as it was for inspection, not replaced by a store
        // rebuilt from it.
        EXPECT_EQ(ReadFile(storeFile_), damaged) << "the damaged store was replaced (cut at " << cut << ")";
    }
}

TEST_F(RegistryTest, StoreThatCannotBeWrittenGivesAClearError) {
    WriteValues(kUninstallKey, {{"DISPLAYNAME", "Quenvale 2000 Version 1.0"}});
    const std::string before = ReadFile(storeFile_);

    // A file that may not grow: the new content cannot be written in full.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the
        // process.
        signal(SIGXFSZ, SIG_IGN);
        // The limit equals the current store size, so content that grows by a 200-byte value
        // cannot be written in full.
        rlimit limit{static_cast<rlim_t>(before.size()), static_cast<rlim_t>(before.size())};
        setrlimit(RLIMIT_FSIZE, &limit);
        try {
            TRegistry reg;
            reg.SetRootKey(HKEY_LOCAL_MACHINE);
            // Exit 2 means the open failed, 3 that the write succeeded, 4 that the message lacked
            // the prefix or the store path.
            if (!reg.OpenKey(kUninstallKey, false)) _exit(2);
            reg.WriteString("UNINSTALLSTRING", std::string(200, 'u'));
            _exit(3);
        } catch (const ERegistryException& e) {
            std::string message = e.what();
            bool clear = message.rfind("Failed to set data for 'UNINSTALLSTRING': ", 0) == 0 &&
                         message.find(storeFile_) != std::string::npos;
            _exit(clear ? 0 : 4);
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadFile(storeFile_), before);
    // The partly written new content must not be left behind at the ".new" name.
    EXPECT_FALSE(std::filesystem::exists(storeFile_ + ".new"));

    // A lock that cannot be taken: the key cannot be created, and the write that follows says why.
    std::filesystem::remove(storeFile_ + ".lock");
    // Any existing lock file is removed first so a folder can take its name and the lock cannot be
    // taken.
    std::filesystem::create_directory(storeFile_ + ".lock");
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(reg.OpenKey("\\SOFTWARE\\Other", true));
    try {
        reg.WriteString("DISPLAYNAME", "x");
        FAIL() << "a write without lock succeeded";
    } catch (const ERegistryException& e) {
        std::string message = e.what();
        EXPECT_EQ(message.rfind("Failed to set data for 'DISPLAYNAME': ", 0), 0u) << message;
        EXPECT_NE(message.find(storeFile_), std::string::npos) << message;
    }
    EXPECT_EQ(ReadFile(storeFile_), before);
}

TEST_F(RegistryTest, UnreadableStoreLocationIsReported) {
    // The store's folder is taken by a plain file.
    WriteFile(scratch_.Path() + "/pcksetup", "not a folder");
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    try {
        reg.OpenKey(kCurrentVersion, false);
        FAIL() << "an unreadable store read as empty";
    } catch (const ERegistryException& e) {
        EXPECT_NE(std::string(e.what()).find(storeFile_), std::string::npos) << e.what();
    }
}

TEST(RegistryText, FormatAndParseAgree) {
    TRegistryData data;
    // Brackets inside a key name must survive the section line's own brackets.
    TRegKeyData& key = data.CreateKey("HKEY_CURRENT_USER\\Software\\A]b[c");
    key.SetValue("Text", REG_SZ, "a\\b\"c");
    key.SetValue("Expand", REG_EXPAND_SZ, "%HOME%/x");
    // The four bytes are little-endian, so they read as 0x8000002a, which the last check expects
    // in the text.
    key.SetValue("Number", REG_DWORD, std::string("\x2a\x00\x00\x80", 4));
    key.SetValue("Blob", REG_BINARY, std::string(60, '\xab'));
    key.SetValue("Empty blob", REG_BINARY, "");
    // Type 7 is passed as a bare number; the round trip must keep it and its data.
    key.SetValue("Multi", 7, std::string("a\0b\0", 4));
    const std::string text = FormatRegistryText(data);
    TRegistryData back = ParseRegistryText(text, "memory");
    // Reading adds the root keys; from then on the text is stable.
    const std::string again = FormatRegistryText(back);
    EXPECT_EQ(FormatRegistryText(ParseRegistryText(again, "memory")), again);
    // Key lookup ignores ASCII case.
    const TRegKeyData* read = back.FindKey("hkey_current_user\\software\\a]B[C");
    ASSERT_NE(read, nullptr);
    for (const char* name : {"Text", "Expand", "Number", "Blob", "Empty blob", "Multi"}) {
        ASSERT_NE(read->FindValue(name), nullptr) << name;
        EXPECT_EQ(read->FindValue(name)->Type, key.FindValue(name)->Type) << name;
        EXPECT_EQ(read->FindValue(name)->Data, key.FindValue(name)->Data) << name;
    }
    EXPECT_NE(text.find("\"Number\"=dword:8000002a\n"), std::string::npos);
}

TEST(RegistryText, AcceptsHandEditedVariants) {
    // The text uses CRLF line ends, a comment, a hex list continued with a trailing backslash and
    // indented digits, hex(2), a short dword, and a second section for the same key.
    const std::string text =
        "REGEDIT4\r\n\r\n; a comment\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\X]\r\n\"A\"=\"1\"\r\n"
        "\"B\"=hex:01, 02,\\\r\n    03\r\n\"C\"=hex(2):41,42,00\r\n\"D\"=dword:2a\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\X]\r\n\"a\"=\"2\"\r\n; end of registry\r\n";
    TRegistryData data = ParseRegistryText(text, "memory");
    const TRegKeyData* key = data.FindKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\X");
    ASSERT_NE(key, nullptr);
    // The second section's "a" replaces "A", since value names ignore case and the later line
    // wins.
    EXPECT_EQ(key->FindValue("A")->Data, "2");
    EXPECT_EQ(key->FindValue("B")->Data, "\x01\x02\x03");
    EXPECT_EQ(key->FindValue("C")->Type, REG_EXPAND_SZ);
    EXPECT_EQ(key->FindValue("C")->Data, "AB");
    // dword:2a is stored as four little-endian bytes.
    EXPECT_EQ(key->FindValue("D")->Data, std::string("\x2a\0\0\0", 4));
    // Parents and the root keys exist even when the file does not list them.
    EXPECT_NE(data.FindKey("HKEY_LOCAL_MACHINE\\SOFTWARE"), nullptr);
    EXPECT_NE(data.FindKey("HKEY_USERS"), nullptr);
}

TEST(RegistryText, DamagedTextsAreRejectedWithFileAndLine) {
    // Texts that do not end with this marker line are reported as incomplete.
    const std::string end = "; end of registry\n";
    struct Case { std::string text; const char* expected; };
    // Among them, the third ends the marker without a newline, dword:123456789 has nine digits,
    // hex:1,02 has a one-digit byte, and the last indents a value line.
    const Case cases[] = {
        {"", "is empty"},
        {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"1\"\n", "incomplete"},
        {"REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"1\"\n; end of registry", "incomplete"},
        {"REGEDIT5\n" + end, "line 1"},
        {"REGEDIT4\n\"x\"=\"1\"\n" + end, "line 2"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A\n" + end, "line 2"},
        {"REGEDIT4\n[NOT_A_ROOT\\A]\n" + end, "line 2"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\\\A]\n" + end, "line 2"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"a\\n\"\n" + end, "line 3"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"open\n" + end, "line 3"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"a\"b\n" + end, "line 3"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"\"1\"\n" + end, "line 3"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=dword:123456789\n" + end, "line 3"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=dword:\n" + end, "line 3"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=hex:1,02\n" + end, "line 3"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=hex:01;02\n" + end, "line 3"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=hex(z):01\n" + end, "line 3"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=hex(1)01\n" + end, "line 3"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=hex:01,\\\n", "incomplete"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=-\n" + end, "line 3"},
        {"REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n  \"x\"=\"1\"\n" + end, "line 3"},
    };
    for (const Case& c : cases) {
        try {
            // The name given here is what the message must contain, together with the line number
            // or the cause.
            ParseRegistryText(c.text, "/some/registry.reg");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const ERegistryException& e) {
            std::string message = e.what();
            EXPECT_NE(message.find("/some/registry.reg"), std::string::npos) << message;
            EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        }
    }
}

}  // namespace
