// The part of interrupt handling that is the same on every system: which button an interrupt presses.
#include "platform/ui/Interrupts.h"

#include "platform/ui/Forms.h"

namespace pck {

namespace {

// The first showing, enabled button with the modal result mrCancel, in tab order, depth first.
void FindCancelButton(const TWinControl& parent, TButton*& found) {
    for (TControl* c : parent.TabOrderList()) {
        if (found) return;
        if (!c->Visible()) continue;
        if (auto* b = dynamic_cast<TButton*>(c); b && b->Enabled() && b->ModalResult() == mrCancel) found = b;
        if (auto* w = dynamic_cast<TWinControl*>(c)) FindCancelButton(*w, found);
    }
}

}  // namespace

TButton* CancelRoleButton(const TForm& form) {
    if (TButton* b = form.CancelButton()) return b;
    TButton* found = nullptr;
    FindCancelButton(form, found);
    return found;
}

bool PressActiveCancel() {
    TForm* form = Screen->ActiveForm();
    TButton* cancel = form ? CancelRoleButton(*form) : nullptr;
    if (!cancel) return false;
    Application->Dispatch([cancel] { cancel->Click(); });
    return true;
}

}  // namespace pck
