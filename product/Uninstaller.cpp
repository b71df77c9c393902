#include "product/Uninstaller.h"

#include <cerrno>
#include <cstring>

#include "platform/os/FileNames.h"
#include "platform/os/Library.h"
#include "platform/registry/Registry.h"

namespace pck {

const std::vector<std::string> QvlInstalledFiles = {"QVL2000.dll", "Uninst.exe"};

std::string TUninstallReport::Text() const {
    std::string text;
    for (const auto& line : Done) text += line + "\n";
    for (const auto& line : Failed) text += line + "\n";
    if (!text.empty()) text.pop_back();
    return text;
}

namespace {

void Unregister(const std::string& library, TUninstallReport& report) {
    if (!FileExists(library)) {
        report.Done.push_back("Nothing to unregister: " + library + " is not there");
        return;
    }
    HMODULE module = LoadLibrary(library);
    if (!module) {
        report.Failed.push_back("Cannot load " + library + ": " + GetLibraryError());
        return;
    }
    auto proc = reinterpret_cast<TSelfRegisterProc>(GetProcAddress(module, "DllUnregisterServer"));
    if (!proc)
        report.Failed.push_back(library + " has no DllUnregisterServer");
    else if (proc() < 0)
        report.Failed.push_back("Unregistering " + library + " failed");
    else
        report.Done.push_back("Unregistered " + library);
    FreeLibrary(module);
}

void RemoveFiles(const std::string& folder, TUninstallReport& report) {
    for (const std::string& name : QvlInstalledFiles) {
        std::string path = ResolveExistingName(IncludeTrailingPathDelimiter(folder) + name);
        if (!NameExists(path)) continue;
        if (DeleteFile(path))
            report.Done.push_back("Removed " + path);
        else
            report.Failed.push_back("Cannot remove " + path + ": " + std::strerror(errno));
    }
}

void RemoveFolder(const std::string& folder, TUninstallReport& report) {
    std::string native = ExcludeTrailingPathDelimiter(ToNativePath(folder));
    if (RemoveDir(native))
        report.Done.push_back("Removed the folder " + native);
    else if (errno == ENOTEMPTY || errno == EEXIST)
        report.Done.push_back("Kept the folder " + native + ": it holds other files");
    else if (errno != ENOENT)
        report.Failed.push_back("Cannot remove the folder " + native + ": " + std::strerror(errno));
}

void RemoveUninstallEntry(TUninstallReport& report) {
    try {
        TRegistry registry(KEY_ALL_ACCESS);
        registry.SetRootKey(HKEY_LOCAL_MACHINE);
        if (registry.KeyExists(QvlUninstallKey) && registry.DeleteKey(QvlUninstallKey))
            report.Done.push_back("Removed the uninstall entry");
    } catch (const std::exception& error) {
        report.Failed.push_back(std::string("Cannot remove the uninstall entry: ") + error.what());
    }
}

}  // namespace

TUninstallReport UninstallProduct(const std::string& folder) {
    TUninstallReport report;
    Unregister(IncludeTrailingPathDelimiter(folder) + "QVL2000.dll", report);
    RemoveFiles(folder, report);
    RemoveFolder(folder, report);
    RemoveUninstallEntry(report);
    return report;
}

}  // namespace pck
