#include "setup/uProgres.h"

#include <cerrno>
#include <cstdint>
#include <vector>

#include "pack/cPackLz.h"
#include "platform/classes/ClassRegistry.h"
#include "platform/classes/FormResources.h"
#include "platform/os/Exceptions.h"
#include "platform/os/FileHandles.h"
#include "platform/os/FileNames.h"
#include "platform/os/Library.h"
#include "platform/os/TempFiles.h"
#include "platform/registry/Registry.h"
#include "platform/ui/UiClasses.h"
#include "stored/cStored.h"

namespace pck {

namespace {

constexpr const char* RegisterEntryPoint = "DllRegisterServer";
// Only the first three characters reach the name: "_~t".
constexpr const char* TempPrefix = "_~tmp~.tmp";
constexpr const char* TempPackExtension = ".pck";
constexpr const char* ExpandError = "Error expanding setup files";
constexpr const char* RegisterError = "Failed registering Quenvale 2000";
constexpr const char* CancelQuestion = "Are you sure you want to cancel Quenvale 2000 installation?";
// The entries of the two packages: the longest decides how long the folder may be.
constexpr const char* InstalledNames[] = {"QVL2000.dll", "Uninst.exe"};

const std::vector<const char*> kCompressModes{"Good", "Fast", "Auto"};
const std::vector<const char*> kPathOptions{"poNone", "poFullPath", "poRelative"};

template <class E>
E EnumFromValue(const TValue& v, const std::vector<const char*>& names, const char* property) {
    const std::string& name = v.AsIdent();
    for (size_t i = 0; i < names.size(); ++i)
        if (name == names[i]) return static_cast<E>(i);
    throw EPropertyValueError("\"" + name + "\" is not a valid value for " + property);
}

template <class E>
TValue EnumToValue(E e, const std::vector<const char*>& names) {
    auto i = static_cast<size_t>(e);
    return TValue::MakeIdent(i < names.size() ? names[i] : "");
}

// A package file that SaveToFile has filled. The run creates the file empty beforehand, so "exists"
// alone would not tell that the component held bytes.
bool PackageWritten(const std::string& fileName) {
    int handle = FileOpen(fileName, fmOpenRead);
    if (handle < 0) return false;
    int64_t size = GetFileSize(handle);
    FileClose(handle);
    return size > 0;
}

}  // namespace

std::string JoinPath(const std::string& Folder, const std::string& FileName) {
    std::string folder = Folder;
    if (!folder.empty() && !IsPathDelimiter(folder.back())) folder += PathDelim;
    std::string name = FileName;
    if (!name.empty() && IsPathDelimiter(name.front())) name.erase(0, 1);
    return folder + name;
}

bool DestinationFits(const std::string& Folder) {
    if (!ShortString::Fits(Folder)) return false;
    for (const char* name : InstalledNames)
        if (!ShortString::Fits(JoinPath(Folder, name))) return false;
    // The uninstall command always adds a delimiter, even after one.
    return ShortString::Fits(Folder + PathDelim + SetupUninstallerName);
}

void RegisterProgressClasses() {
    RegisterUiClasses();
    RegisterStoredComponents();
    if (FindClass("TfrmProgress")) return;
    RegisterClass("TCustomPack", "TComponent")
        .AddProperty({"PathOption",
                      [](TComponent& c, const TValue& v) {
                          dynamic_cast<TCustomPack&>(c).PathOption =
                              EnumFromValue<TPathOption>(v, kPathOptions, "PathOption");
                      },
                      [](const TComponent& c) {
                          return EnumToValue(dynamic_cast<const TCustomPack&>(c).PathOption, kPathOptions);
                      },
                      {},
                      {}})
        .Event<TCustomPack>("OnProgress", &TCustomPack::OnProgress);
    RegisterClass<TPackLz>("TPackLz", "TCustomPack")
        .AddProperty({"CompressMode",
                      [](TComponent& c, const TValue& v) {
                          dynamic_cast<TPackLz&>(c).CompressMode =
                              EnumFromValue<TCompressMode>(v, kCompressModes, "CompressMode");
                      },
                      [](const TComponent& c) {
                          return EnumToValue(dynamic_cast<const TPackLz&>(c).CompressMode, kCompressModes);
                      },
                      {},
                      {}});
    RegisterClass("TfrmProgress", "TForm")
        .Method<TfrmProgress>("FormCreate", &TfrmProgress::FormCreate)
        .Method<TfrmProgress>("FormCloseQuery", &TfrmProgress::FormCloseQuery)
        .Method<TfrmProgress>("tmrInstallTimer", &TfrmProgress::tmrInstallTimer)
        .Method<TfrmProgress>("btnCancelClick", &TfrmProgress::btnCancelClick)
        .Method<TfrmProgress>("InstallPackLzProgress", &TfrmProgress::InstallPackLzProgress)
        .Field<TfrmProgress>("Panel1", &TfrmProgress::Panel1)
        .Field<TfrmProgress>("lblFilename", &TfrmProgress::lblFilename)
        .Field<TfrmProgress>("ProgressBar", &TfrmProgress::ProgressBar)
        .Field<TfrmProgress>("btnCancel", &TfrmProgress::btnCancel)
        .Field<TfrmProgress>("InstallPackLz", &TfrmProgress::InstallPackLz)
        .Field<TfrmProgress>("tmrInstall", &TfrmProgress::tmrInstall)
        .Field<TfrmProgress>("stdDLL", &TfrmProgress::stdDLL)
        .Field<TfrmProgress>("stdUninst", &TfrmProgress::stdUninst);
}

TfrmProgress::TfrmProgress(TComponent* AOwner, const std::string& Folder) : TForm(AOwner) {
    RegisterProgressClasses();
    ReadFormResource(*this);
    DoCreate();
    FFolder = Folder;
}

void TfrmProgress::FormCreate(TComponent*) {
    FCompleted = false;
    FAborted = false;
    tmrInstall->SetEnabled(true);
}

void TfrmProgress::FormCloseQuery(TComponent*, bool& CanClose) { CanClose = FAborted || FCompleted; }

void TfrmProgress::tmrInstallTimer(TComponent*) {
    // Off first, so that the run never starts twice; then the dialog is drawn whole before the run
    // takes over the thread.
    tmrInstall->SetEnabled(false);
    Update();
    DoInstall();
}

void TfrmProgress::btnCancelClick(TComponent*) { FAborted = true; }

void TfrmProgress::InstallPackLzProgress(TComponent*, const ShortString& FileName, int Percent, bool& Cancel) {
    lblFilename->SetCaption(FileName.str());
    ProgressBar->SetPosition(Percent);
    Application->ProcessMessages();
    // The closing event of a package (no name) comes after the engine has stopped: a question there
    // could not change the package's outcome, so a pending request waits for the next package.
    if (FileName.empty()) {
        FAborted = FAborted || Cancel;
        return;
    }
    if (FAborted) Cancel = MessageDlg(CancelQuestion, mtConfirmation, mbYesNo) == mrYes;
    FAborted = Cancel;
}

std::string TfrmProgress::GetTempPackName() {
    std::string folder = GetTempPath(256);
    if (folder.empty()) throw EInOutError(0, "No folder for temporary files (check TMPDIR)");
    // Every reservation is kept until a ".pck" name has been taken, so that a retry gets a new number;
    // then they all go.
    std::vector<std::string> reserved;
    struct Release {
        std::vector<std::string>& names;
        ~Release() {
            for (const std::string& name : names) DeleteFile(name);
        }
    } release{reserved};
    // Ends: every turn keeps one more number reserved, until the service has none left.
    for (;;) {
        std::string reservation = GetTempFileName(folder, TempPrefix, 0);
        if (reservation.empty()) break;
        reserved.push_back(reservation);
        std::string name = ChangeFileExt(reservation, TempPackExtension);
        int fd = FileCreateExclusive(name, 0600);
        if (fd >= 0) {
            FileClose(fd);
            return name;
        }
        if (errno != EEXIST) RaiseLastOSError("Cannot create file", name);
    }
    throw EInOutError(0, "Cannot create a temporary file in " + folder);
}

bool TfrmProgress::RegisterLibrary(const std::string& FileName) {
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

void TfrmProgress::DoInstall() {
    try {
        // The guard also covers the temporary name and the length check: a run that cannot start is
        // a failed run, not an error left to the message loop with the dialog waiting forever.
        if (!DestinationFits(FFolder))
            throw Exception("The destination folder is too long (" + std::to_string(FFolder.size()) +
                            " characters; the installed files must have paths of at most 255): " + FFolder);
        std::string tempPack = GetTempPackName();
        std::string library = JoinPath(FFolder, SetupLibraryName);

        stdDLL->SaveToFile(tempPack);
        if (!PackageWritten(tempPack)) {
            DeleteFile(tempPack);
            MessageDlg(ExpandError, mtError, mbOK);
            FAborted = true;
            SetModalResult(mrCancel);
            return;
        }
        InstallPackLz->Directory = FFolder;
        InstallPackLz->PackFileName = tempPack;
        if (!InstallPackLz->Unpack()) throw Exception(ExpandError);
        DeleteFile(tempPack);

        stdUninst->SaveToFile(tempPack);
        if (!InstallPackLz->Unpack()) throw Exception(ExpandError);
        DeleteFile(tempPack);

        {
            TRegistry registry(KEY_ALL_ACCESS);
            registry.SetRootKey(HKEY_LOCAL_MACHINE);
            registry.OpenKey(SetupUninstallKey, true);
            registry.WriteString("DISPLAYNAME", SetupDisplayName);
            ShortString command = InstallPackLz->Directory.str() + PathDelim + SetupUninstallerName;
            registry.WriteString("UNINSTALLSTRING", command.view());
            registry.CloseKey();
        }

        if (!RegisterLibrary(library)) throw Exception(RegisterError);
        FCompleted = true;
        SetModalResult(mrOk);
    } catch (const Exception& e) {
        MessageDlg(Format("Instalation error!\r%s", e.what()), mtError, mbOK);
        FAborted = true;
        SetModalResult(mrCancel);
    }
}

}  // namespace pck
