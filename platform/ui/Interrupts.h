#pragma once
// An interrupt (Ctrl-C; on POSIX also SIGTERM, on Windows also Ctrl-Break and closing the console) in
// a program with forms acts as the active form's Cancel button: the handler only notes it, and the
// backend's event loop, which it wakes, presses the button through the message loop. With no Cancel
// button to press, the interrupt does what it does without these handlers.
//
// The handlers are the system's; the waits for terminal input below end as soon as one is noted.
#include <cstddef>

namespace pck {

class TForm;
class TButton;

// The handlers, installed by a backend when it becomes the running one and removed with it. On POSIX
// they do not restart interrupted calls, so a wait ends at once.
void InstallInterruptHandlers();
void RemoveInterruptHandlers();

// The interrupt noted and not yet taken: its signal number (SIGINT, SIGTERM), 0 when none.
int PendingInterrupt();
// Takes the noted interrupt: its number, or 0 when none was noted.
int TakeInterrupt();

// Removes the handlers and lets the interrupt take its default course (usually: the program ends as
// the system ends a program so interrupted).
void RaiseWithoutHandlers(int signal);

// The form's button in the Cancel role: its cancel button, else an enabled button whose modal result
// is mrCancel; null when it has none.
TButton* CancelRoleButton(const TForm& form);

// Presses the Cancel-role button of the active form through the message loop; false when there is
// none.
bool PressActiveCancel();

enum class TInputWait { Ready, Timeout, Interrupted };
// Waits until the descriptor can be read without blocking (data or its end), the timeout in
// milliseconds passes (negative: no timeout) or an interrupt is noted.
TInputWait WaitForInput(int input, int timeoutMs);
// Waits for the timeout (negative: until an interrupt) or an interrupt.
void PauseUntilInterrupt(int timeoutMs);
// Reads up to size bytes: the count, 0 at the end of the input, negative on failure or when an
// interrupt ended the read (PendingInterrupt() tells which).
long ReadInput(int input, char* buffer, size_t size);

}  // namespace pck
