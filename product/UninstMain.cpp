// Uninst.exe: removes the product installed in the folder this program lies in, after asking.
#include <unistd.h>

#include <climits>
#include <string>

#include "platform/FileNames.h"
#include "platform/ui/Forms.h"
#include "product/Uninstaller.h"

namespace {

std::string OwnFolder() {
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return std::string();
    return pck::ExtractFileDir(std::string(path, static_cast<size_t>(n)));
}

}  // namespace

int main() {
    using namespace pck;
    Application->Initialize();
    std::string folder = OwnFolder();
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
