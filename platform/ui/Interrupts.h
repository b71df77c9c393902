#pragma once
// An interrupt (SIGINT, SIGTERM) in a program with forms acts as the active form's Cancel button:
// the handler only notes the signal, and the backend's event loop, which the signal wakes, presses the
// button through the message loop. With no Cancel button to press, the signal does what it does
// without these handlers.
namespace pck {

class TForm;
class TButton;

// The signals' handlers, installed by a backend when it becomes the running one and removed with it.
// The handlers do not restart interrupted calls, so a wait ends at once.
void InstallInterruptHandlers();
void RemoveInterruptHandlers();

// The signal noted and not yet taken (0 when none).
int PendingInterrupt();
// Takes the noted signal: its number, or 0 when none was noted.
int TakeInterrupt();

// The form's button in the Cancel role: its cancel button, else an enabled button whose modal result
// is mrCancel; null when it has none.
TButton* CancelRoleButton(const TForm& form);

// Presses the Cancel-role button of the active form through the message loop; false when there is
// none.
bool PressActiveCancel();

// Removes the handlers and raises the signal again, to take its default course.
void RaiseWithoutHandlers(int signal);

}  // namespace pck
