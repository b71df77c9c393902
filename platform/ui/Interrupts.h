#pragma once
// An interrupt (Ctrl-C; on POSIX also SIGTERM, on Windows also Ctrl-Break and closing the console) in
// a program with forms acts as the active form's Cancel button: the handler only notes it, and the
// backend's event loop, which it wakes, presses the button through the message loop. With no Cancel
// button to press, the interrupt does what it does without these handlers.
//
// The handlers and the waits for terminal input are the system's (platform/os/Interrupts.h).
#include "platform/os/Interrupts.h"

namespace pck {

class TForm;
class TButton;

// The form's button in the Cancel role: its cancel button, else an enabled button whose modal result
// is mrCancel; null when it has none.
TButton* CancelRoleButton(const TForm& form);

// Presses the Cancel-role button of the active form through the message loop; false when there is
// none.
bool PressActiveCancel();

}  // namespace pck
