#pragma once
// The small form the user-interface tests show in every backend: a label the one-shot timer writes
// to, an edit box whose text "locked" makes the close query refuse, a list, a progress bar, a picture,
// and the buttons OK (default, mrOk), Cancel (cancel, mrCancel) and Count (no modal result).
#include <string>

#include "platform/ui/Forms.h"

namespace pck::test {

class TfrmTest : public TForm {
public:
    explicit TfrmTest(TComponent* owner);
    std::string ClassName() const override { return "TfrmTest"; }

    TImage* Image1 = nullptr;
    TPanel* Panel1 = nullptr;
    TLabel* lblInfo = nullptr;
    TLabel* Label1 = nullptr;
    TLabel* lblTitle = nullptr;
    TEdit* edtName = nullptr;
    TComboBox* cbChoice = nullptr;
    TProgressBar* ProgressBar = nullptr;
    TButton* btnCount = nullptr;
    TButton* btnOk = nullptr;
    TButton* btnCancel = nullptr;
    TTimer* tmrStart = nullptr;

    void FormCreate(TComponent* Sender);
    void FormShow(TComponent* Sender);
    void FormCloseQuery(TComponent* Sender, bool& CanClose);
    void tmrStartTimer(TComponent* Sender);
    void btnCountClick(TComponent* Sender);

    int Creates = 0;
    int Shows = 0;
    int Ticks = 0;
    int Counts = 0;
    int Refusals = 0;
};

}  // namespace pck::test
