// The setup program: the backdrop is the main form; the program ends when it closes. A setup whose
// appended data is damaged says so and ends before it shows or writes anything else.
#include <cstdio>

#include "platform/ui/Forms.h"
#include "setup/uInstall.h"
#include "setup/uSetupData.h"

int main() {
    using namespace pck;
    TSetupDataSource setupData;
    Application->Initialize();
    if (setupData.Source() == TSetupSource::Damaged) {
        // The reason, for whoever looks into it; the user gets the message.
        std::fprintf(stderr, "setup data damaged: %s\n", setupData.Problem().c_str());
        MessageDlg(DamagedSetupMessage, mtError, mbOK);
        return 1;
    }
    Application->CreateForm<TfrmInstall>();
    Application->Run();
    return 0;
}
