/*
 * Undoes the installation recorded in a folder. UninstallProduct takes the record from
 * InstallationIn, or the default product's files when there is none. It unregisters the library
 * only when the registry's uninstall entry points at this folder. It then removes the recorded
 * files and the record, then the recorded folders newest first, and deletes the entry only when it
 * is this folder's. Most steps add a line to Done or Failed rather than stopping the run.
 */
#include "product/Uninstaller.h"

#include <algorithm>
#include <filesystem>

#include "platform/os/FileNames.h"
#include "platform/os/Library.h"
#include "platform/registry/Registry.h"
#include "platform/os/FileSystem.h"

namespace pck {

std::string TUninstallReport::Text() const {
    std::string text;
    for (const auto& line : Done) text += line + "\n";
    for (const auto& line : Failed) text += line + "\n";
    // Drops the last line feed, so there is no trailing empty line; an empty report gives "".
    if (!text.empty()) text.pop_back();
    return text;
}

TInstallRecord InstallationIn(const std::string& folder) {
    std::string error;
    // Any record that cannot be read leads to the fallback; the reason in error is not used.
    if (std::optional<TInstallRecord> record = ReadInstallRecord(folder, error)) return *record;
    const TProductDescription product;
    TInstallRecord record;
    record.Name = product.Name;
    record.UninstallKey = product.UninstallKey;
    record.RegisterLibrary = product.RegisterLibrary;
    // "." stands for the product's folder, so even without a record that folder is removed once it
    // is empty.
    record.Folders = {"."};
    record.Files = product.Files;
    return record;
}

namespace {

std::string Normal(const std::string& path) {
    // Native delimiters and lexical normalization only: links are not followed, and case
    // differences still count.
    return std::filesystem::path(ToNativePath(path)).lexically_normal().string();
}

bool SameFolder(const std::string& a, const std::string& b) {
    // Both sides get a trailing delimiter first, so "C:\P" and "C:\P\" compare equal.
    return Normal(IncludeTrailingPathDelimiter(a)) == Normal(IncludeTrailingPathDelimiter(b));
}

// The folder the uninstall entry's command lies in: "" when there is no entry, nullopt when the entry
// names no command.
std::optional<std::string> EntryFolder(const std::string& key) {
    TRegistry registry(KEY_READ);
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    // No entry gives "", which UninstallProduct counts as this folder's.
    if (!registry.OpenKey(key, false)) return std::string();
    if (!registry.ValueExists("UNINSTALLSTRING")) return std::nullopt;
    return ExtractFileDir(registry.ReadString("UNINSTALLSTRING"));
}

void Unregister(const std::string& library, TUninstallReport& report) {
    // A missing library is reported as done, not failed, so an installation that is already partly
    // gone can still be removed.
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
    // Reached on every path once loading succeeded, including when the export is missing.
    FreeLibrary(module);
}

void RemoveFile(const std::string& path, TUninstallReport& report) {
    std::string reason;
    switch (RemoveOneFile(path, reason)) {
        case TRemoveResult::Removed: report.Done.push_back("Removed " + path); break;
        case TRemoveResult::Failed: report.Failed.push_back("Cannot remove " + path + ": " + reason); break;
        // Any other result adds no line.
        default: break;
    }
}

void RemoveFiles(const std::string& folder, const TInstallRecord& record, TUninstallReport& report) {
    for (const std::string& name : record.Files) {
        // Only names within the folder: a record edited to point elsewhere removes nothing there.
        if (!IsNameWithinFolder(name) || name == ".") {
            report.Failed.push_back("Not removed: " + name + " is not a name within " + folder);
            continue;
        }
        std::string path = ResolveExistingName(RecordedPath(folder, name));
        if (NameExists(path)) RemoveFile(path, report);
    }
    // The record goes after the files it lists and before RemoveFolders, so the product's folder
    // can be empty when its turn comes.
    std::string recordPath = IncludeTrailingPathDelimiter(folder) + InstallRecordName;
    if (NameExists(recordPath)) RemoveFile(recordPath, report);
}

void RemoveFolders(const std::string& folder, const TInstallRecord& record, TUninstallReport& report) {
    // Latest first: a folder created inside another goes before it.
    for (auto it = record.Folders.rbegin(); it != record.Folders.rend(); ++it) {
        std::string path = ExcludeTrailingPathDelimiter(ToNativePath(RecordedPath(folder, *it)));
        std::string reason;
        switch (RemoveEmptyFolder(path, reason)) {
            case TRemoveResult::Removed: report.Done.push_back("Removed the folder " + path); break;
            // A folder that still holds other files is kept without failing the run.
            case TRemoveResult::NotEmpty: report.Done.push_back("Kept the folder " + path + ": it holds other files"); break;
            case TRemoveResult::Failed: report.Failed.push_back("Cannot remove the folder " + path + ": " + reason); break;
            case TRemoveResult::Missing: break;
        }
    }
}

void RemoveUninstallEntry(const std::string& key, TUninstallReport& report) {
    try {
        TRegistry registry(KEY_ALL_ACCESS);
        registry.SetRootKey(HKEY_LOCAL_MACHINE);
        // Only an actual deletion adds a line; a missing key adds none.
        if (registry.KeyExists(key) && registry.DeleteKey(key)) report.Done.push_back("Removed the uninstall entry");
    } catch (const std::exception& error) {
        report.Failed.push_back(std::string("Cannot remove the uninstall entry: ") + error.what());
    }
}

}  // namespace

TUninstallReport UninstallProduct(const std::string& folder) {
    TUninstallReport report;
    TInstallRecord record = InstallationIn(folder);
    std::optional<std::string> entryFolder;
    try {
        entryFolder = EntryFolder(record.UninstallKey);
    } catch (const std::exception& error) {
        report.Failed.push_back(std::string("Cannot read the uninstall entry: ") + error.what());
        // A read failure counts as no command, so the entry is treated as this folder's and
        // removal goes ahead.
        entryFolder = std::nullopt;
    }
    // An entry without a command is nobody else's.
    bool ours = !entryFolder || entryFolder->empty() || SameFolder(*entryFolder, folder);
    // Unregistering comes before file removal, because the library must still be there to be
    // loaded.
    if (ours && !record.RegisterLibrary.empty())
        Unregister(ResolveExistingName(IncludeTrailingPathDelimiter(folder) + record.RegisterLibrary), report);
    // Files before folders: a folder is removed only once it is empty.
    RemoveFiles(folder, record, report);
    RemoveFolders(folder, record, report);
    if (ours)
        RemoveUninstallEntry(record.UninstallKey, report);
    else
        report.Done.push_back("Left the uninstall entry and the registration alone: the registry now describes "
                              "another installation, in " + *entryFolder);
    return report;
}

}  // namespace pck
