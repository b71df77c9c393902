#pragma once
// TfrmOptions: the destination dialog. It proposes the program files folder (from the registry)
// followed by the product folder, lets the user type another folder or pick one in the folder
// browser, and creates the folder tree when Install is pressed. mrOk: install into edtFolder's text.
#include <string>

#include "platform/ui/Forms.h"

namespace pck {

constexpr const char* OptionsProgramFilesKey = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
constexpr const char* OptionsProgramFilesValue = "ProgramFilesPath";
constexpr const char* OptionsProductFolder = "QUENVALE 2000";
constexpr const char* OptionsBrowseTitle = "Choose the folder where to install Quenvale 2000";

// Creates the folder with every missing parent, as the destination dialog does: an empty name
// raises EInOutError "Unable to create directory"; a folder that cannot be created is passed over.
void CreateFolderTree(const std::string& Folder);

class TfrmOptions : public TForm {
public:
    explicit TfrmOptions(TComponent* AOwner);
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
};

}  // namespace pck
