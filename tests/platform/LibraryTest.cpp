#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/os/FileNames.h"
#include "platform/os/Library.h"
#include "tests/support/ScratchFolder.h"

using namespace pck;
using pck::test::ScratchFolder;

namespace {

using TStatusProc = TSelfRegisterProc;
using TAddProc = int32_t (*)(int32_t, int32_t);

// The test library as the product library would be installed: "QVL2000.dll" in a folder.
std::string InstallTestLibrary(const ScratchFolder& folder, const std::string& name = "QVL2000.dll") {
    std::string target = folder / name;
    std::filesystem::copy_file(PCK_TEST_LIBRARY, target);
    return target;
}

TEST(Library, LoadsByPathAndCallsExports) {
    HMODULE module = LoadLibrary(PCK_TEST_LIBRARY);
    ASSERT_NE(module, nullptr) << GetLibraryError();
    auto add = reinterpret_cast<TAddProc>(GetProcAddress(module, "TestLibraryAdd"));
    ASSERT_NE(add, nullptr) << GetLibraryError();
    EXPECT_EQ(add(40, 2), 42);
    auto registerServer = reinterpret_cast<TStatusProc>(GetProcAddress(module, "DllRegisterServer"));
    auto unregisterServer = reinterpret_cast<TStatusProc>(GetProcAddress(module, "DllUnregisterServer"));
    ASSERT_NE(registerServer, nullptr);
    ASSERT_NE(unregisterServer, nullptr);
    EXPECT_GE(registerServer(), 0);
    EXPECT_LT(unregisterServer(), 0);
    EXPECT_TRUE(FreeLibrary(module));
}

TEST(Library, NameInAnotherCaseFindsTheFile) {
    ScratchFolder folder;
    InstallTestLibrary(folder);
    // As the setup run builds the path: the folder, a backslash, the name in upper case.
    for (const std::string& path : {folder / "QVL2000.DLL", folder.Path() + "\\qvl2000.dll"}) {
        HMODULE module = LoadLibrary(path);
        ASSERT_NE(module, nullptr) << path << ": " << GetLibraryError();
        auto registerServer = reinterpret_cast<TStatusProc>(GetProcAddress(module, "DllRegisterServer"));
        ASSERT_NE(registerServer, nullptr);
        EXPECT_EQ(registerServer(), 0);
        EXPECT_TRUE(FreeLibrary(module));
    }
#ifndef _WIN32
    // Two files that differ only in case: no unique match, nothing is guessed. (On Windows the two
    // names are one file.)
    InstallTestLibrary(folder, "qvl2000.dll");
    EXPECT_EQ(LoadLibrary(folder / "Qvl2000.Dll"), nullptr);
#endif
}

// A system library by bare name is not looked up along the library path (nor the system folder).
TEST(Library, BareNameMeansTheCurrentFolderNeverTheSearchPath) {
    ScratchFolder folder;
#ifdef _WIN32
    // The message names the full path the name stands for.
    const std::string systemLibrary = "version.dll", inCurrentFolder = ToNativePath(folder / "version.dll");
#else
    const std::string systemLibrary = "libc.so.6", inCurrentFolder = "./libc.so.6";
#endif
    InstallTestLibrary(folder);
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    HMODULE module = LoadLibrary("qvl2000.DLL");
    HMODULE system = LoadLibrary(systemLibrary);
    std::string systemError = GetLibraryError();
    std::filesystem::current_path(previous);

    ASSERT_NE(module, nullptr) << GetLibraryError();
    EXPECT_NE(GetProcAddress(module, "TestLibraryAdd"), nullptr);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(system, nullptr);
    EXPECT_NE(systemError.find(inCurrentFolder), std::string::npos) << systemError;
}

TEST(Library, FailuresAreReportedAsSuch) {
    ScratchFolder folder;
    // The message names the file as the system spells it.
    const std::string missing = folder / "QVL2000.DLL";
    EXPECT_EQ(LoadLibrary(missing), nullptr);
    EXPECT_NE(GetLibraryError().find(ToNativePath(missing)), std::string::npos) << GetLibraryError();

    const std::string notALibrary = folder / "Uninst.exe";
    std::ofstream(notALibrary) << "#!/bin/sh\necho not a library\n";
    EXPECT_EQ(LoadLibrary(notALibrary), nullptr);
    EXPECT_NE(GetLibraryError().find(ToNativePath(notALibrary)), std::string::npos) << GetLibraryError();
    // No placeholder of the system's texts is shown as it stands.
    EXPECT_EQ(GetLibraryError().find("%1"), std::string::npos) << GetLibraryError();

    EXPECT_EQ(LoadLibrary(""), nullptr);
    EXPECT_FALSE(GetLibraryError().empty());

    HMODULE module = LoadLibrary(InstallTestLibrary(folder));
    ASSERT_NE(module, nullptr) << GetLibraryError();
    EXPECT_EQ(GetProcAddress(module, "DllCanUnloadNow"), nullptr);
    EXPECT_NE(GetLibraryError().find("DllCanUnloadNow"), std::string::npos) << GetLibraryError();
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(GetProcAddress(nullptr, "DllRegisterServer"), nullptr);
    EXPECT_FALSE(FreeLibrary(nullptr));
}

}  // namespace
