#include "platform/ui/Interrupts.h"

#include <csignal>

#include "platform/ui/Forms.h"

namespace pck {

namespace {

// What a signal handler may touch: one flag, written only by the handler and taken by the event loop.
volatile std::sig_atomic_t gSignal = 0;

struct THandlerState {
    struct sigaction previousInt {};
    struct sigaction previousTerm {};
    bool installed = false;
};

THandlerState& State() {
    static THandlerState state;
    return state;
}

void OnInterrupt(int signal) { gSignal = signal; }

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

void InstallInterruptHandlers() {
    THandlerState& state = State();
    if (state.installed) return;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    bool intOk = sigaction(SIGINT, &action, &state.previousInt) == 0;
    bool termOk = sigaction(SIGTERM, &action, &state.previousTerm) == 0;
    state.installed = intOk && termOk;
}

void RemoveInterruptHandlers() {
    THandlerState& state = State();
    if (!state.installed) return;
    sigaction(SIGINT, &state.previousInt, nullptr);
    sigaction(SIGTERM, &state.previousTerm, nullptr);
    state.installed = false;
}

int PendingInterrupt() { return gSignal; }

int TakeInterrupt() {
    int signal = gSignal;
    gSignal = 0;
    return signal;
}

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

void RaiseWithoutHandlers(int signal) {
    RemoveInterruptHandlers();
    std::raise(signal);
}

}  // namespace pck
