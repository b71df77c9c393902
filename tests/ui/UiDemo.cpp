// Shows a painted full-screen backdrop and, on top of it, the test form round after round, and
// reports on standard output what happened: fltk_xvfb.sh drives it with xdotool under Xvfb. With
// "text" as first argument it runs the same rounds on the terminal instead.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/os/Exceptions.h"
#include "platform/ui/Forms.h"
#include "tests/ui/TestForm.h"

using namespace pck;

int main(int argc, char** argv) {
    std::string backend = argc > 1 ? argv[1] : "fltk";
    int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    try {
        SetBackend(MakeBackend(backend));
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 2;
    }
    Application->Initialize();

    // The backdrop: borderless, as large as the screen, painted in bands from blue to black, with a
    // transparent label over the painting.
    TForm backdrop(nullptr);
    backdrop.SetName("frmBackdrop");
    backdrop.SetBorderStyle(bsNone);
    backdrop.SetWindowState(wsMaximized);
    backdrop.SetColor(clNavy);
    backdrop.OnPaint = [&backdrop](TComponent*) {
        const int bands = 8;
        for (int i = 0; i < bands; ++i) {
            backdrop.Canvas().Brush.Color = RGB(0, 0, 200 - 200 * i / (bands - 1));
            int top = backdrop.Height() * i / bands;
            backdrop.Canvas().FillRect(Rect(0, top, backdrop.Width(), top + backdrop.Height() / bands + 1));
        }
    };
    backdrop.OnResize = [&backdrop](TComponent*) {
        std::printf("resized %dx%d\n", backdrop.Width(), backdrop.Height());
        std::fflush(stdout);
    };
    auto* title = new TLabel(&backdrop);
    title->SetParent(&backdrop);
    title->SetBounds(16, 16, 0, 0);
    title->SetTransparent(true);
    TFont font = title->Font();
    font.Height = -32;
    font.Style = fsItalic;
    font.Color = clAqua;
    title->SetFont(font);
    title->SetCaption("Backdrop");
    backdrop.Show();

    for (int round = 1; round <= rounds; ++round) {
        test::TfrmTest form(nullptr);
        form.tmrStart->SetOnTimer([&form, round](TComponent* sender) {
            form.tmrStartTimer(sender);
            std::printf("tick %d\n", round);
            std::fflush(stdout);
        });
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
    int yes = MessageDlg("Do you want to go on?", mtConfirmation, mbYesNo);
    std::printf("message result=%d\n", yes);
    std::fflush(stdout);
    int no = MessageDlg("Do you want to go on?", mtConfirmation, mbYesNo);
    std::printf("message result=%d\n", no);
    std::fflush(stdout);
    return 0;
}
