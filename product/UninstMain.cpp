// Uninst.exe: removes the product installed in the folder this program lies in, after asking. Where a
// running program cannot remove its own file (Windows), it hands the work to a copy of itself in the
// temporary folder, which is started as `--wait-for <id> <folder>` and waits for this one to end.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/os/FileNames.h"
#include "platform/os/ProgramFile.h"
#include "platform/os/Removal.h"
#include "platform/ui/Forms.h"
#include "product/Uninstaller.h"

namespace {

std::string OwnFolder() {
    std::string program = pck::ProgramFileName();
    return program.empty() ? std::string() : pck::ExtractFileDir(program);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace pck;
    Application->Initialize();
    std::string folder;
    const bool fromCopy = argc == 4 && std::string(argv[1]) == "--wait-for";
    if (fromCopy) {
        WaitForProcessEnd(static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)));
        folder = argv[3];
    } else {
        folder = OwnFolder();
        std::string reason;
        if (!folder.empty() && RunFromTemporaryCopy({folder}, reason)) return 0;
        if (!reason.empty()) {
            MessageDlg("Cannot start the uninstaller: " + reason, mtError, mbOK);
            return 1;
        }
    }
    if (folder.empty()) {
        MessageDlg("Cannot find the folder of " + TProductDescription().Name + ".", mtError, mbOK);
        return 1;
    }
    int status = 1;
    const std::string name = InstallationIn(folder).Name;
    if (MessageDlg("Do you want to remove " + name + " from " + folder + "?", mtConfirmation, mbYesNo) == mrYes) {
        TUninstallReport report = UninstallProduct(folder);
        status = report.Succeeded() ? 0 : 1;
        if (report.Succeeded())
            MessageDlg(name + " was removed.\r" + report.Text(), mtInformation, mbOK);
        else
            MessageDlg(name + " could not be removed completely.\r" + report.Text(), mtError, mbOK);
    }
    // The copy in the temporary folder goes with the system's next start.
    if (fromCopy) RemoveProgramFileLater();
    return status;
}
