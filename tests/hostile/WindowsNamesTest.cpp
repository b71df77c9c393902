// Entry names that Windows reads as something else than a file in the destination — a drive, a share,
// the prefix that switches name parsing off, an alternate data stream, a device, a name the system
// trims — and a link at a folder below the destination. Extraction refuses the entry and writes
// nothing for it, anywhere. POSIX takes those names as plain names, so the cases about them run on
// Windows only; the link at a folder is refused on every system.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pack/cPack.h"
#include "platform/os/FileNames.h"
#include "tests/pack/PackageFixture.h"

using namespace pck;
using namespace pck::test;
namespace fs = std::filesystem;

namespace {

constexpr bool WindowsNames = PathDelim == '\\';
constexpr const char* PosixReason = "Windows' own name rules: POSIX takes these names as plain file names";

struct THostileName {
    const char* Name;
    const char* What;
};

const THostileName HostileNames[] = {
    {"C:evil.dll", "a drive and a name relative to its current folder"},
    {"C:\\evil.dll", "the root of a drive"},
    {"\\\\server\\share\\evil.dll", "a share"},
    {"\\\\?\\C:\\evil.dll", "the prefix that switches name parsing off"},
    {"\\\\.\\C:\\evil.dll", "the device namespace"},
    {"readme.txt:hidden", "an alternate data stream"},
    {"sub\\readme.txt::$DATA", "a stream type"},
    {"CON", "the console"},
    {"nul.txt", "the null device, with an extension"},
    {"sub\\COM1", "a serial port, below a folder"},
    {"lpt9.log", "a printer port"},
    {"AUX ", "a device with a trailing space"},
    {"evil.", "a trailing dot, which the system drops"},
    {"evil ", "a trailing space, which the system drops"},
    {"sub.\\evil.dll", "a folder with a trailing dot"},
    {"a<b>.txt", "a character Windows names cannot hold"},
};

// Names that only look like the ones above.
const char* const PlainNames[] = {"CONFIG.SYS", "COM10", "console.txt", "nul_device.txt", "a..b.txt", "sub\\file.dll",
                                  ".hidden"};

struct WindowsNamesTest : ::testing::Test {
    ScratchFolder Tmp;
    std::string Dest = Tmp / "dest";
    std::string Outside = Tmp / "outside";
    std::string Package = Tmp / "set.pck";
    TTmpDirScope TmpScope{Tmp / "tmp"};

    WindowsNamesTest() {
        fs::create_directories(Dest);
        fs::create_directories(Outside);
        fs::create_directories(Tmp / "tmp");
    }

    // A package with a plain entry before and after the one under test. Extraction stops at a refused
    // entry, so the one after it must not appear either.
    bool Extract(const std::string& name) {
        TPackageBytes p;
        for (const std::string& n : {std::string("first.txt"), name, std::string("last.txt")})
            p.Entries.push_back({n, "content of " + n});
        WriteFile(Package, p.Bytes());
        TCustomPack engine(nullptr);
        engine.PackFileName = Package;
        engine.Directory = Dest;
        return engine.Unpack();
    }

    std::vector<std::string> DestinationFiles() const {
        std::vector<std::string> files;
        for (const auto& item : fs::recursive_directory_iterator(Dest)) files.push_back(fs::relative(item.path(), Dest).string());
        return files;
    }
};

TEST_F(WindowsNamesTest, HostileNamesAreUnsafeAndPlainOnesAreNot) {
    if (!WindowsNames) GTEST_SKIP() << PosixReason;
    for (const THostileName& c : HostileNames) EXPECT_TRUE(IsUnsafeEntryName(c.Name)) << c.Name << ": " << c.What;
    for (const char* name : PlainNames) EXPECT_FALSE(IsUnsafeEntryName(name)) << name;
}

TEST_F(WindowsNamesTest, HostileEntryIsRefusedAndNothingIsWrittenForIt) {
    if (!WindowsNames) GTEST_SKIP() << PosixReason;
    const std::vector<std::string> expected{"first.txt"};
    for (const THostileName& c : HostileNames) {
        SCOPED_TRACE(std::string(c.Name) + ": " + c.What);
        fs::remove_all(Dest);
        fs::create_directories(Dest);
        EXPECT_FALSE(Extract(c.Name)) << "the entry was not reported";
        // The entry before it is extracted; nothing else appears, neither at the drive's root.
        EXPECT_EQ(DestinationFiles(), expected);
        EXPECT_EQ(ReadFile(Dest + "\\first.txt"), "content of first.txt");
        EXPECT_FALSE(fs::exists("C:\\evil.dll"));
        EXPECT_TRUE(fs::is_empty(Outside));
    }
}

// A link (on Windows a reparse point) put at a folder below the destination, pointing outside: the
// entry below it is refused instead of being written through it.
TEST_F(WindowsNamesTest, LinkAtAFolderBelowTheDestinationIsNotPassedThrough) {
    std::error_code ec;
    fs::create_directory_symlink(Outside, fs::path(Dest) / "sub", ec);
    if (ec) GTEST_SKIP() << "this system does not let the test make a link to a folder: " << ec.message();
    EXPECT_FALSE(Extract("sub\\evil.dll"));
    EXPECT_TRUE(fs::is_empty(Outside)) << "an entry was written through the link";
    EXPECT_EQ(ReadFile(Dest + "/first.txt"), "content of first.txt");
    EXPECT_FALSE(fs::exists(fs::path(Dest) / "last.txt"));
}

}  // namespace
