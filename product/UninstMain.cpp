// Uninst.exe: removes Quenvale 2000 from the folder this program lies in, after asking.
#include <string>

#include "platform/os/FileNames.h"
#include "platform/os/Library.h"
#include "platform/ui/Forms.h"
#include "product/Uninstaller.h"

namespace {

std::string OwnFolder() {
    std::string program = pck::GetExeFileName();
    return program.empty() ? std::string() : pck::ExtractFileDir(program);
}

}  // namespace

int main() {
    using namespace pck;
    Application->Initialize();
    std::string folder = OwnFolder();
    if (folder.empty()) {
        MessageDlg("Cannot find the folder of Quenvale 2000.", mtError, mbOK);
        return 1;
    }
    if (MessageDlg("Do you want to remove Quenvale 2000 from " + folder + "?", mtConfirmation, mbYesNo) != mrYes)
        return 1;
    TUninstallReport report = UninstallProduct(folder);
    if (report.Succeeded()) {
        MessageDlg("Quenvale 2000 was removed.\r" + report.Text(), mtInformation, mbOK);
        return 0;
    }
    MessageDlg("Quenvale 2000 could not be removed completely.\r" + report.Text(), mtError, mbOK);
    return 1;
}
