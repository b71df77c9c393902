// Uninst.exe: removes the product installed in the folder this program lies in, after asking.
#include <string>

#include "platform/os/FileNames.h"
#include "platform/os/Library.h"
#include "platform/ui/Forms.h"
#include "product/Uninstaller.h"

int main() {
    using namespace pck;
    Application->Initialize();
    std::string program = GetExeFileName();
    std::string folder = program.empty() ? std::string() : ExtractFileDir(program);
    if (folder.empty()) {
        MessageDlg("Cannot find the folder of " + TProductDescription().Name + ".", mtError, mbOK);
        return 1;
    }
    const std::string name = InstallationIn(folder).Name;
    if (MessageDlg("Do you want to remove " + name + " from " + folder + "?", mtConfirmation, mbYesNo) != mrYes)
        return 1;
    TUninstallReport report = UninstallProduct(folder);
    if (report.Succeeded()) {
        MessageDlg(name + " was removed.\r" + report.Text(), mtInformation, mbOK);
        return 0;
    }
    MessageDlg(name + " could not be removed completely.\r" + report.Text(), mtError, mbOK);
    return 1;
}
