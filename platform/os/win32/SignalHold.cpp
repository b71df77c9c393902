// The hold on Windows: a console control handler that notes Ctrl-C, Ctrl-Break and the console being
// closed instead of ending the program. The system calls it on a thread of its own; the note is all
// it touches. A console being closed does not wait for the work: the system ends the program a few
// seconds after the handler returns, whatever the hold says.
#include "platform/os/SignalHold.h"

#include <atomic>

#include "platform/os/win32/Win32.h"

namespace pck {

namespace {

// Holds can nest (one per piece of work); the handler is the same for all of them, and an interrupt
// takes its effect when the outermost hold ends.
std::atomic<bool> gArrived{false};
std::atomic<int> gHolds{0};

BOOL WINAPI OnControl(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT: gArrived = true; return TRUE;
        case CTRL_CLOSE_EVENT: gArrived = true; return FALSE;
        default: return FALSE;
    }
}

}  // namespace

TSignalHold::TSignalHold() : FPrevious{} {
    if (gHolds++ == 0) SetConsoleCtrlHandler(OnControl, TRUE);
}

TSignalHold::~TSignalHold() {
    if (--gHolds != 0) return;
    SetConsoleCtrlHandler(OnControl, FALSE);
    // What the system does to a console program on Ctrl-C when nothing handles it.
    if (gArrived.exchange(false)) ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

bool TSignalHold::Pending() const { return gArrived; }

}  // namespace pck
