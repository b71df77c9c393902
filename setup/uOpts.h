#pragma once
// TfrmOptions: the destination dialog. It proposes the program files folder (from the registry)
// followed by the product folder, lets the user type another folder or pick one in the folder
// browser, and creates the folder tree when Install is pressed. mrOk: install into edtFolder's text.
#include <string>
#include <vector>

#include "platform/ui/Forms.h"
#include "product/ProductDescription.h"

namespace pck {

constexpr const char* OptionsProgramFilesKey = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
constexpr const char* OptionsProgramFilesValue = "ProgramFilesPath";

// Creates the folder with every missing parent, as the destination dialog does: an empty name
// raises EInOutError "Unable to create directory"; a folder that cannot be created is passed over.
// The folders it created, outermost first.
std::vector<std::string> CreateFolderTree(const std::string& Folder);

class TfrmOptions : public TForm {
public:
    explicit TfrmOptions(TComponent* AOwner, const TProductDescription& Product = {});
    std::string ClassName() const override { return "TfrmOptions"; }

    // Published parts.
    TImage* Image1 = nullptr;
    TPanel* Panel1 = nullptr;
    TLabel* lblIntro = nullptr;
    TLabel* lblpath = nullptr;
    TLabel* Label1 = nullptr;
    TEdit* edtFolder = nullptr;
    TButton* btnBrowse = nullptr;
    TLabel* lblLang = nullptr;
    TComboBox* cbLanguage = nullptr;
    TButton* btnInstall = nullptr;
    TButton* btnCancel = nullptr;

    // Published handlers.
    void FormCreate(TComponent* Sender);
    void btnBrowseClick(TComponent* Sender);
    void btnInstallClick(TComponent* Sender);

    // The folders that Install created, outermost first.
    const std::vector<std::string>& CreatedFolders() const { return FCreatedFolders; }

private:
    TProductDescription FProduct;
    std::vector<std::string> FCreatedFolders;
};

}  // namespace pck
