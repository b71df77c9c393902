// Entry names that Windows reads as something else than a file in the destination — a drive, a share,
// the prefix that switches name parsing off, an alternate data stream, a device, a name the system
// trims — and a link at a folder below the destination. Extraction refuses the entry and writes
// nothing for it, anywhere. POSIX takes those names as plain names, so the cases about them run on
// Windows only; the link at a folder is refused on every system.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "pack/cPack.h"
#include "platform/os/FileNames.h"
#include "tests/pack/PackageFixture.h"
#ifdef _WIN32
#include "platform/os/win32/Win32.h"  // after the project's headers, as it asks
#include <winioctl.h>
#endif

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

#ifdef _WIN32
// The system's text for an error code.
std::string SystemError(DWORD code) {
    char text[512] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ')) text[--n] = '\0';
    return "error " + std::to_string(code) + (n > 0 ? ", " + std::string(text) : std::string());
}

// Makes the folder `link` a junction (a mount-point reparse point) to the folder `target`, which needs
// no privilege, unlike a symbolic link. "" when done, otherwise what the system said.
std::string MakeJunction(const std::string& link, const std::string& target) {
    if (!CreateDirectoryA(link.c_str(), nullptr)) return "CreateDirectory: " + SystemError(GetLastError());
    HANDLE handle = CreateFileA(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return "CreateFile: " + SystemError(GetLastError());
    char full[MAX_PATH] = {};
    DWORD length = GetFullPathNameA(target.c_str(), MAX_PATH, full, nullptr);
    // The mount point's data: the target in the object manager's form ("\??\C:\..."), then the
    // name to show, each in UTF-16 with a terminating zero; offsets and lengths in bytes, without it.
    const std::string substitute = std::string("\\??\\") + std::string(full, length);
    const std::string print(full, length);
    std::vector<WCHAR> names;
    for (char c : substitute) names.push_back(static_cast<WCHAR>(static_cast<unsigned char>(c)));
    names.push_back(0);
    for (char c : print) names.push_back(static_cast<WCHAR>(static_cast<unsigned char>(c)));
    names.push_back(0);
    struct MountPointHeader {
        DWORD ReparseTag;
        WORD ReparseDataLength;
        WORD Reserved;
        WORD SubstituteNameOffset;
        WORD SubstituteNameLength;
        WORD PrintNameOffset;
        WORD PrintNameLength;
    } header{};
    header.ReparseTag = IO_REPARSE_TAG_MOUNT_POINT;
    header.SubstituteNameLength = static_cast<WORD>(substitute.size() * sizeof(WCHAR));
    header.PrintNameOffset = static_cast<WORD>((substitute.size() + 1) * sizeof(WCHAR));
    header.PrintNameLength = static_cast<WORD>(print.size() * sizeof(WCHAR));
    // The data length counts what follows the first three fields.
    header.ReparseDataLength = static_cast<WORD>(4 * sizeof(WORD) + names.size() * sizeof(WCHAR));
    std::vector<char> buffer(sizeof header + names.size() * sizeof(WCHAR));
    std::memcpy(buffer.data(), &header, sizeof header);
    std::memcpy(buffer.data() + sizeof header, names.data(), names.size() * sizeof(WCHAR));
    DWORD returned = 0;
    BOOL done = DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, 0,
                                &returned, nullptr);
    DWORD code = GetLastError();
    CloseHandle(handle);
    if (!done) {
        RemoveDirectoryA(link.c_str());
        return "FSCTL_SET_REPARSE_POINT: " + SystemError(code);
    }
    return std::string();
}
#endif

// A link put at a folder below the destination, pointing outside: the entry below it is refused
// instead of being written through it. On Windows the link is a junction, the reparse point any user
// may make.
TEST_F(WindowsNamesTest, LinkAtAFolderBelowTheDestinationIsNotPassedThrough) {
    const fs::path link = fs::path(Dest) / "sub";
#ifdef _WIN32
    std::string problem = MakeJunction(link.string(), Outside);
    if (!problem.empty()) GTEST_SKIP() << "this system does not let the test make a junction: " << problem;
    ASSERT_NE(GetFileAttributesA(link.string().c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
#else
    std::error_code ec;
    fs::create_directory_symlink(Outside, link, ec);
    if (ec) GTEST_SKIP() << "this system does not let the test make a link to a folder: " << ec.message();
#endif
    EXPECT_FALSE(Extract("sub\\evil.dll"));
    EXPECT_TRUE(fs::is_empty(Outside)) << "an entry was written through the link";
    EXPECT_EQ(ReadFile(Dest + "/first.txt"), "content of first.txt");
    EXPECT_FALSE(fs::exists(fs::path(Dest) / "last.txt"));
}

}  // namespace
