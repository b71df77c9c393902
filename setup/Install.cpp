// The setup program: the backdrop is the main form; the program ends when it closes.
#include "platform/ui/Forms.h"
#include "setup/uInstall.h"

int main() {
    using namespace pck;
    Application->Initialize();
    Application->CreateForm<TfrmInstall>();
    Application->Run();
    return 0;
}
