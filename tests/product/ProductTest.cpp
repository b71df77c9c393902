/*
 * Tests the product library's self-registration and the uninstaller against a scratch install
 * folder. The fixture copies the built library and a one-line Uninst.exe script into that folder.
 * It points XDG_DATA_HOME at a scratch data folder, where the POSIX registry store is made; on
 * Windows it clears the product and uninstall keys instead. Tests call the library's exports
 * through the loader and read results back through TRegistry. The last test checks how install
 * records keep names relative to their folder.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/os/Environment.h"
#include "platform/os/Library.h"
#include "platform/os/FileNames.h"
#include "platform/registry/Registry.h"
#include "product/InstallRecord.h"
#include "product/Uninstaller.h"
#include "tests/support/RegistryScope.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;
using namespace pck;

namespace {

constexpr const char* ProductKey = "\\SOFTWARE\\Quenvale\\Quenvale 2000";

class ProductTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = scratch_.Path();
        fs::create_directories(root_ / "data");
        pck::SetEnvironment("XDG_DATA_HOME", (root_ / "data").string());
        folder_ = root_ / "Quenvale 2000";
        fs::create_directories(folder_);
        // The folder holding this copy is the InstallDir that the first test expects registration
        // to record.
        fs::copy_file(QVL_LIBRARY_PATH, folder_ / "QVL2000.dll");
        std::ofstream(folder_ / "Uninst.exe") << "#!/bin/sh\n";
#ifdef _WIN32
        // Clears the product and uninstall keys so each test starts without entries left by an
        // earlier run.
        registry_.ClearKey(ProductKey);
        registry_.ClearKey(TProductDescription().UninstallKey);
#endif
    }
    void TearDown() override {
        // Unsets the variable rather than restoring it, so any value set before the tests is not
        // kept.
        pck::SetEnvironment("XDG_DATA_HOME", std::nullopt);
    }

    // Loads the library, looks up the export as a TSelfRegisterProc, returns its status and frees
    // the library afterwards. It returns -1 when loading or lookup fails, so a negative result may
    // come from either the loader or the export.
    static int32_t Call(const std::string& library, const char* name) {
        HMODULE module = LoadLibrary(library);
        EXPECT_NE(module, nullptr) << GetLibraryError();
        if (!module) return -1;
        auto proc = reinterpret_cast<TSelfRegisterProc>(GetProcAddress(module, name));
        EXPECT_NE(proc, nullptr) << GetLibraryError();
        int32_t result = proc ? proc() : -1;
        FreeLibrary(module);
        return result;
    }

    // Opens the key without creating it, so a missing key reads as <no key>, which differs from an
    // empty value.
    static std::string Read(const std::string& key, const char* value) {
        TRegistry registry;
        registry.SetRootKey(HKEY_LOCAL_MACHINE);
        if (!registry.OpenKey(key, false)) return "<no key>";
        return registry.ReadString(value);
    }

    pck::test::ScratchFolder scratch_;
    fs::path root_, folder_;
#ifdef _WIN32
    pck::test::TRegistryScope registry_;
#endif
};

TEST_F(ProductTest, RegistrationRecordsTheLibraryAndUnregistrationRemovesIt) {
    std::string library = (folder_ / "QVL2000.dll").string();
    ASSERT_EQ(Call(library, "DllRegisterServer"), 0);
    EXPECT_EQ(Read(ProductKey, "Version"), "1.0");
    EXPECT_EQ(Read(ProductKey, "InstallDir"), folder_.string());
    EXPECT_EQ(Read(ProductKey, "Library"), library);

    // After unregistration the whole key is gone, not just emptied.
    ASSERT_EQ(Call(library, "DllUnregisterServer"), 0);
    EXPECT_EQ(Read(ProductKey, "Version"), "<no key>");
    // Unregistering what is not registered is no failure.
    EXPECT_EQ(Call(library, "DllUnregisterServer"), 0);
}

TEST_F(ProductTest, RegistrationFailsWhenTheRegistryCannotBeWritten) {
#ifdef _WIN32
    // The product's parent key made volatile (kept in memory only): the system refuses to create a
    // lasting key below it.
    const std::string parent = "\\SOFTWARE\\Quenvale";
    registry_.ClearKey(parent);
    // CreateVolatileKey returns an empty string on success and a reason otherwise.
    ASSERT_EQ(pck::test::CreateVolatileKey(parent), "");
    // A failing status is negative, as an HRESULT with its high bit set.
    EXPECT_LT(Call((folder_ / "QVL2000.dll").string(), "DllRegisterServer"), 0);
    EXPECT_EQ(Read(ProductKey, "Version"), "<no key>");
#else
    // A registry folder that is a file: the store cannot be created.
    fs::remove_all(root_ / "data");
    std::ofstream(root_ / "data") << "not a folder";
    EXPECT_LT(Call((folder_ / "QVL2000.dll").string(), "DllRegisterServer"), 0);
#endif
}

TEST_F(ProductTest, UninstallRemovesFilesFolderRegistrationAndEntry) {
    ASSERT_EQ(Call((folder_ / "QVL2000.dll").string(), "DllRegisterServer"), 0);
    {
        TRegistry registry;
        registry.SetRootKey(HKEY_LOCAL_MACHINE);
        // Writes the uninstall entry by hand so the uninstaller has one to remove.
        ASSERT_TRUE(registry.OpenKey(TProductDescription().UninstallKey, true));
        registry.WriteString("DISPLAYNAME", "Quenvale 2000 Version 1.0");
    }
    TUninstallReport report = UninstallProduct(folder_.string());
    EXPECT_TRUE(report.Succeeded()) << report.Text();
    EXPECT_FALSE(fs::exists(folder_));
    EXPECT_EQ(Read(ProductKey, "Version"), "<no key>");
    EXPECT_EQ(Read(TProductDescription().UninstallKey, "DISPLAYNAME"), "<no key>");
    EXPECT_NE(report.Text().find("Removed the uninstall entry"), std::string::npos) << report.Text();
}

// With no registration and an extra user file, the product files are removed but notes.txt and its
// folder stay, and the report still counts this as success.
TEST_F(ProductTest, UninstallKeepsWhatTheUserAddedAndTheFolderWithIt) {
    std::ofstream(folder_ / "notes.txt") << "mine";
    TUninstallReport report = UninstallProduct(folder_.string());
    EXPECT_TRUE(report.Succeeded()) << report.Text();
    EXPECT_FALSE(fs::exists(folder_ / "QVL2000.dll"));
    EXPECT_FALSE(fs::exists(folder_ / "Uninst.exe"));
    EXPECT_TRUE(fs::exists(folder_ / "notes.txt"));
    EXPECT_NE(report.Text().find("Kept the folder"), std::string::npos) << report.Text();
}

TEST(InstallRecord, NamesWithinTheFolderAreKeptRelativeWhateverTheirDelimiters) {
    const std::string d(1, PathDelim);
    struct Case {
        std::string Folder, Path, Recorded;
    };
    // For folder /opt/q, the path /opt/q/sub/a.dll is kept as sub, PathDelim, a.dll, and the
    // folder itself is kept as a dot. /opt/qx shares the prefix but is another folder, and a path
    // containing .. is kept whole.
    const Case cases[] = {
        {"/opt/q", "/opt/q/a.dll", "a.dll"},
        {"/opt/q/", "/opt/q", "."},
        {"/opt/q", "/opt/q/", "."},
        {"/opt/q", "/opt/q/sub/a.dll", "sub" + d + "a.dll"},
        // Typed with one delimiter, given back by the system with the other.
        {"/opt/q", "\\opt\\q\\a.dll", "a.dll"},
        {"\\opt\\q", "/opt/q/sub/a.dll", "sub" + d + "a.dll"},
        // Not within: kept whole, as it came.
        {"/opt/q", "/opt/qx/a.dll", "/opt/qx/a.dll"},
        {"/opt/q", "/opt/q/../a.dll", "/opt/q/../a.dll"},
        {"/opt/q", "/elsewhere", "/elsewhere"},
#ifdef _WIN32
        // Another drive's folder, which the record keeps whole and finds again.
        {"C:/q", "C:/other/a.dll", "C:/other/a.dll"},
        {"C:\\q", "D:\\q\\a.dll", "D:\\q\\a.dll"},
#endif
    };
    for (const Case& c : cases) {
        // Comparing native forms without the trailing delimiter lets /opt/q/ and /opt/q match
        // after the round trip through RecordedPath.
        EXPECT_EQ(RecordedName(c.Folder, c.Path), c.Recorded) << c.Folder << " holding " << c.Path;
        // What is kept leads back to the path.
        EXPECT_EQ(ToNativePath(RecordedPath(c.Folder, c.Recorded)), ToNativePath(ExcludeTrailingPathDelimiter(c.Path)))
            << c.Recorded;
    }
    // A name starting at a drive is a path of its own on Windows, a plain name on POSIX.
    const bool drives = PathDelim == '\\';
    // C:\other\a.dll counts as within the folder only where PathDelim is not a backslash.
    EXPECT_EQ(IsNameWithinFolder("C:\\other\\a.dll"), !drives);
    EXPECT_EQ(IsNameWithinFolder("C:a.dll"), !drives);
    EXPECT_TRUE(IsNameWithinFolder("sub\\a.dll"));
}

}  // namespace
