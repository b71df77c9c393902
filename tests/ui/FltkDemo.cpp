// Shows the test form in the fltk backend, round after round, and reports on standard output what
// happened, for fltk_xvfb.sh to drive with xdotool and check.
#include <cstdio>
#include <cstdlib>

#include "platform/Exceptions.h"
#include "platform/ui/Forms.h"
#include "tests/ui/TestForm.h"

using namespace pck;

int main(int argc, char** argv) {
    // With no argument there are 5 rounds; a non-numeric argument gives 0 from atoi, so no round
    // runs.
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    try {
        // Exit status 2 marks a backend that could not be made, as distinct from a normal exit.
        SetBackend(MakeBackend("fltk"));
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    Application->Initialize();
    for (int round = 1; round <= rounds; ++round) {
        // Each round builds its own form, and the handlers capture it by reference, which is valid
        // only while the round lasts.
        test::TfrmTest form(nullptr);
        // Each line is flushed at once so that the driving script sees it while the modal loop is
        // still running.
        form.tmrStart->SetOnTimer([&form, round](TComponent* sender) {
            form.tmrStartTimer(sender);
            std::printf("tick %d\n", round);
            std::fflush(stdout);
        });
        // A line is printed only when the close is refused, and it carries the running refusal
        // count.
        form.OnCloseQuery = [&form](TComponent* sender, bool& canClose) {
            form.FormCloseQuery(sender, canClose);
            if (!canClose) {
                std::printf("refused %d\n", form.Refusals);
                std::fflush(stdout);
            }
        };
        form.btnCount->OnClick = [&form](TComponent* sender) {
            form.btnCountClick(sender);
            std::printf("count %d\n", form.Counts);
            std::fflush(stdout);
        };
        int result = form.ShowModal();
        std::printf("round %d result=%d ticks=%d refusals=%d counts=%d name=%s\n", round, result, form.Ticks,
                    form.Refusals, form.Counts, form.edtName->Text().c_str());
        std::fflush(stdout);
    }
    // The same question is asked twice; each answer is printed in turn.
    int yes = MessageDlg("Do you want to go on?", mtConfirmation, mbYesNo);
    std::printf("message result=%d\n", yes);
    std::fflush(stdout);
    int no = MessageDlg("Do you want to go on?", mtConfirmation, mbYesNo);
    std::printf("message result=%d\n", no);
    std::fflush(stdout);
    return 0;
}
