#include "setup/ProductInstall.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/os/Exceptions.h"
#include "platform/os/FileHandles.h"
#include "platform/os/FileNames.h"
#include "platform/os/Library.h"
#include "platform/registry/Registry.h"
#include "platform/classes/ShortString.h"
#include "platform/os/FileSystem.h"
#include "pack/cPackLz.h"
#include "product/InstallRecord.h"
#include "setup/SetupInspect.h"
#include "setup/TempPackage.h"
#include "stored/lStored.h"

namespace pck {

namespace {

constexpr const char* RegisterEntryPoint = "DllRegisterServer";
constexpr const char* ExpandError = "Error expanding setup files";

// Watches the engine's events and keeps, in order, the folders the extraction creates and the files it
// writes. The engine announces an entry before and after extracting it under the same name; the
// folders missing before are the ones it creates, the file there afterwards is the one it wrote.
class TExtractionRecorder {
public:
    TExtractionRecorder(const std::string& folder, TInstallRecord& record, TInstallReporter& reporter)
        : FFolder(folder), FRecord(record), FReporter(reporter) {}

    void See(const ShortString& name) {
        if (name.empty()) {
            FLast.clear();
            return;
        }
        std::string path = ToNativePath(JoinPath(FFolder, name.str()));
        if (name.str() != FLast) {
            FLast = name.str();
            FMissing.clear();
            for (std::string dir = ExtractFileDir(path); !dir.empty() && !DirectoryExists(dir);) {
                FMissing.push_back(dir);
                std::string parent = ExtractFileDir(dir);
                if (parent == dir) break;
                dir = parent;
            }
            return;
        }
        FLast.clear();
        for (auto it = FMissing.rbegin(); it != FMissing.rend(); ++it)
            if (DirectoryExists(*it)) Add(FRecord.Folders, RecordedName(FFolder, *it));
        if (NameExists(path)) {
            Add(FRecord.Files, RecordedName(FFolder, path));
            FReporter.Step("extracted " + path + " (" + SizeText(path) + ")");
        }
    }

private:
    static std::string SizeText(const std::string& path) {
        int handle = FileOpen(path, fmOpenRead);
        if (handle < 0) return "size unknown";
        int64_t size = GetFileSize(handle);
        FileClose(handle);
        return std::to_string(size) + " bytes";
    }

    static void Add(std::vector<std::string>& list, const std::string& name) {
        if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
    }

    std::string FFolder;
    TInstallRecord& FRecord;
    TInstallReporter& FReporter;
    std::string FLast;
    std::vector<std::string> FMissing;
};

// The engine's progress event, seen by the recorder before the caller's handler, and its error event,
// told to the reporter; both restored on the way out.
class TProgressTap {
public:
    TProgressTap(TPackLz& engine, TExtractionRecorder& recorder, TInstallReporter& reporter)
        : FEngine(engine), FForward(engine.OnProgress), FForwardError(engine.OnError) {
        FEngine.OnProgress = [this, &recorder](TComponent* sender, const ShortString& name, int percent, bool& cancel) {
            recorder.See(name);
            if (FForward) FForward(sender, name, percent, cancel);
        };
        FEngine.OnError = [this, &reporter](TComponent* sender, const ShortString& name) {
            reporter.Step("error: cannot extract " + name.str());
            if (FForwardError) FForwardError(sender, name);
        };
    }
    ~TProgressTap() {
        FEngine.OnProgress = FForward;
        FEngine.OnError = FForwardError;
    }
    TProgressTap(const TProgressTap&) = delete;
    TProgressTap& operator=(const TProgressTap&) = delete;

private:
    TPackLz& FEngine;
    TOnProgress FForward;
    TOnError FForwardError;
};

void WriteUninstallEntry(const TProductDescription& product, const ShortString& directory, TInstallReporter& reporter) {
    TRegistry registry(KEY_ALL_ACCESS);
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    registry.OpenKey(product.UninstallKey, true);
    registry.WriteString("DISPLAYNAME", product.DisplayName);
    reporter.Step("registry: " + product.UninstallKey + " DISPLAYNAME=" + product.DisplayName);
    // The engine's Directory, as a ShortString: the command is cut with it at 255 characters.
    ShortString command = directory.str() + PathDelim + product.Uninstaller;
    registry.WriteString("UNINSTALLSTRING", command.view());
    reporter.Step("registry: " + product.UninstallKey + " UNINSTALLSTRING=" + command.str());
    registry.CloseKey();
}

// The bytes a package's files take once extracted, as their compressed file headers give them (the
// stored size for an entry that is not a compressed file). A package that cannot be read counts what
// it shows: its extraction will fail with its own message.
uint64_t PackageSize(const std::string& fileName) {
    std::vector<TCarriedFile> files;
    std::string problem;
    PackageFiles(fileName, files, problem);
    uint64_t total = 0;
    for (const TCarriedFile& file : files)
        if (file.Size > 0) total += static_cast<uint64_t>(file.Size);
    return total;
}

void CheckRoom(const std::string& folder, uint64_t needed) {
    std::optional<uint64_t> free = FreeSpace(folder);
    if (!free || *free >= needed) return;
    throw Exception("Not enough free space for " + folder + ": the files need " + std::to_string(needed) +
                    " bytes, the file system has " + std::to_string(*free) + " bytes free");
}

}  // namespace

std::string JoinPath(const std::string& Folder, const std::string& FileName) {
    std::string folder = Folder;
    if (!folder.empty() && !IsPathDelimiter(folder.back())) folder += PathDelim;
    std::string name = FileName;
    if (!name.empty() && IsPathDelimiter(name.front())) name.erase(0, 1);
    return folder + name;
}

std::string AbsoluteFolder(const std::string& Typed) {
    if (Typed.empty() || IsAbsolutePath(Typed)) return Typed;
    if (Typed == "~" || (Typed.size() > 1 && Typed[0] == '~' && IsPathDelimiter(Typed[1]))) {
        std::string home = HomeFolder();
        if (home.empty()) throw EInOutError(0, "Cannot find the home folder for " + Typed + " (HOME is not set)");
        return Typed.size() == 1 ? home : JoinPath(home, Typed.substr(2));
    }
    std::string current = CurrentFolder();
    if (current.empty()) throw EInOutError(0, "Cannot find the current folder to place " + Typed);
    return JoinPath(current, Typed);
}

bool DestinationFits(const std::string& Folder, const TProductDescription& Product) {
    if (!ShortString::Fits(Folder)) return false;
    for (const std::string& name : Product.Files)
        if (!ShortString::Fits(JoinPath(Folder, name))) return false;
    // The uninstall command always adds a delimiter, even after one.
    return ShortString::Fits(Folder + PathDelim + Product.Uninstaller);
}

bool RegisterProductLibrary(const std::string& FileName) {
    HMODULE library = LoadLibrary(FileName);
    if (!library) return false;
    struct Unload {
        HMODULE module;
        ~Unload() { FreeLibrary(module); }
    } unload{library};
    FARPROC entry = GetProcAddress(library, RegisterEntryPoint);
    if (!entry) return false;
    auto registerServer = reinterpret_cast<TSelfRegisterProc>(entry);
    return registerServer() >= 0;
}

TInstallOutcome InstallProduct(const std::string& Folder, const TProductDescription& Product,
                               const TInstallParts& Parts, TInstallReporter& Reporter) {
    if (!DestinationFits(Folder, Product))
        throw Exception("The destination folder is too long (" + std::to_string(Folder.size()) +
                        " characters; the installed files must have paths of at most 255): " + Folder);
    TInstallRecord record;
    record.Name = Product.Name;
    record.UninstallKey = Product.UninstallKey;
    record.RegisterLibrary = Product.RegisterLibrary;
    for (const std::string& folder : Parts.CreatedFolders) record.Folders.push_back(RecordedName(Folder, folder));
    TExtractionRecorder recorder(Folder, record, Reporter);
    {
        TProgressTap tap(Parts.Engine, recorder, Reporter);
        // Whatever was extracted is recorded, also when a later package fails: the uninstaller of an
        // earlier package may be there to use it.
        struct KeepRecord {
            const std::string& folder;
            const TInstallRecord& record;
            bool written = false;
            ~KeepRecord() {
                if (written || record.Files.empty()) return;
                try {
                    WriteInstallRecord(folder, record);
                } catch (const Exception&) {
                    // The run is already failing: its own error is the one to show.
                }
            }
        } keep{Folder, record};

        // Every package is written out first, so that the room the files need is known before
        // anything is written into the destination.
        std::vector<std::unique_ptr<TTempPackage>> temps;
        uint64_t needed = 0;
        for (TStoredData* package : Parts.Packages) {
            temps.push_back(std::make_unique<TTempPackage>());
            if (package->BufferSize() <= 0) continue;
            temps.back()->Write(package->Buffer(), package->BufferSize());
            needed += PackageSize(temps.back()->Name());
        }
        CheckRoom(Folder, needed);

        bool first = true;
        for (size_t i = 0; i < Parts.Packages.size(); ++i) {
            TStoredData* package = Parts.Packages[i];
            TTempPackage& temp = *temps[i];
            if (package->BufferSize() <= 0) {
                // Tells the user that the component holds nothing.
                package->SaveToFile(temp.Name());
                if (first) return TInstallOutcome::NoData;
            }
            first = false;
            Parts.Engine.Directory = Folder;
            Parts.Engine.PackFileName = temp.Name();
            if (!Parts.Engine.Unpack()) throw Exception(ExpandError);
            temp.Remove();
        }
        WriteInstallRecord(Folder, record);
        keep.written = true;
    }
    Reporter.Step("recorded the installation in " + JoinPath(Folder, InstallRecordName));

    WriteUninstallEntry(Product, Parts.Engine.Directory, Reporter);

    if (Product.RegisterLibrary.empty()) {
        Reporter.Step("registration: none for this product");
    } else {
        std::string library = JoinPath(Folder, Product.RegisterLibrary);
        bool registered = RegisterProductLibrary(library);
        Reporter.Step("registration: " + library + (registered ? " registered" : " failed"));
        if (!registered) throw Exception(Product.RegisterError);
    }
    return TInstallOutcome::Completed;
}

}  // namespace pck
