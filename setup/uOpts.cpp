/*
 * Runs the destination dialog and creates the chosen folder tree. FormCreate fills the folder box
 * from the registry and Browse replaces it with a picked folder. Install checks the folder's
 * length and creates it through CreateFolderTree, keeping what was created for CreatedFolders.
 */
#include "setup/uOpts.h"

#include <memory>

#include "platform/classes/ClassRegistry.h"
#include "platform/os/Exceptions.h"
#include "platform/os/FileNames.h"
#include "platform/classes/FormResources.h"
#include "platform/registry/Registry.h"
#include "platform/ui/UiClasses.h"
#include "setup/uProgres.h"

namespace pck {

namespace {

void RegisterOptionsClasses() {
    RegisterUiClasses();
    if (FindClass("TfrmOptions")) return;
    RegisterClass("TfrmOptions", "TForm")
        .Method<TfrmOptions>("FormCreate", &TfrmOptions::FormCreate)
        .Method<TfrmOptions>("btnBrowseClick", &TfrmOptions::btnBrowseClick)
        .Method<TfrmOptions>("btnInstallClick", &TfrmOptions::btnInstallClick)
        .Field<TfrmOptions>("Image1", &TfrmOptions::Image1)
        .Field<TfrmOptions>("Panel1", &TfrmOptions::Panel1)
        .Field<TfrmOptions>("lblIntro", &TfrmOptions::lblIntro)
        .Field<TfrmOptions>("lblpath", &TfrmOptions::lblpath)
        .Field<TfrmOptions>("Label1", &TfrmOptions::Label1)
        .Field<TfrmOptions>("edtFolder", &TfrmOptions::edtFolder)
        .Field<TfrmOptions>("btnBrowse", &TfrmOptions::btnBrowse)
        .Field<TfrmOptions>("lblLang", &TfrmOptions::lblLang)
        .Field<TfrmOptions>("cbLanguage", &TfrmOptions::cbLanguage)
        .Field<TfrmOptions>("btnInstall", &TfrmOptions::btnInstall)
        .Field<TfrmOptions>("btnCancel", &TfrmOptions::btnCancel);
}

}  // namespace

std::vector<std::string> CreateFolderTree(const std::string& Folder) {
    if (Folder.empty()) throw EInOutError(0, "Unable to create directory");
    std::string dir = Folder;
    if (IsPathDelimiter(dir.back())) dir.pop_back();
    std::vector<std::string> created;
    // Only the root was given: there is nothing to create.
    if (dir.empty()) return created;
    // A name of two characters or fewer, an existing folder, or one that is its own parent ends
    // the recursion without creating anything.
    if (dir.size() > 2 && !DirectoryExists(dir) && ExtractFilePath(dir) != dir) {
        created = CreateFolderTree(ExtractFilePath(dir));
        // The parent exists now, so this creates the one folder; a failure is passed over.
        if (ForceDirectories(dir)) created.push_back(dir);
    }
    return created;
}

TfrmOptions::TfrmOptions(TComponent* AOwner, const TProductDescription& Product) : TForm(AOwner), FProduct(Product) {
    RegisterOptionsClasses();
    ReadFormResource(*this);
    DoCreate();
}

void TfrmOptions::FormCreate(TComponent*) {
    // The key is opened without creating it. The proposed folder is the registry value, then the
    // path delimiter, then the product's folder suffix.
    TRegistry registry(KEY_ALL_ACCESS);
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    registry.OpenKey(OptionsProgramFilesKey, false);
    edtFolder->SetText(registry.ReadString(OptionsProgramFilesValue) + PathDelim + FProduct.FolderSuffix);
}

void TfrmOptions::btnBrowseClick(TComponent*) {
    std::optional<std::string> folder = BrowseForFolder(FProduct.BrowseTitle);
    if (folder) edtFolder->SetText(*folder);
}

void TfrmOptions::btnInstallClick(TComponent*) {
    // A folder too long to install into is not created: the run refuses it with a clear message
    // before it writes anything.
    std::string folder = AbsoluteFolder(edtFolder->Text());
    // An empty folder skips the length check and reaches CreateFolderTree, which raises
    // EInOutError for it.
    if (!folder.empty() && !DestinationFits(folder, FProduct)) return;
    FCreatedFolders = CreateFolderTree(folder);
}

}  // namespace pck
