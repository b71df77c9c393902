#pragma once
// The system's side of interrupts (Ctrl-C; on POSIX also SIGTERM, on Windows also Ctrl-Break): handlers
// that only note the interrupt, and waits for terminal input that end as soon as one is noted. What an
// interrupt then does in a program with forms is the user interface's business.
#include <cstddef>

namespace pck {

// The handlers, installed by a user-interface backend when it becomes the running one and removed
// with it. On POSIX they do not restart interrupted calls, so a wait ends at once.
void InstallInterruptHandlers();
void RemoveInterruptHandlers();

// The interrupt noted and not yet taken: its signal number (SIGINT, SIGTERM), 0 when none.
int PendingInterrupt();
// Takes the noted interrupt: its number, or 0 when none was noted.
int TakeInterrupt();

// Removes the handlers and lets the interrupt take its default course (usually: the program ends as
// the system ends a program so interrupted).
void RaiseWithoutHandlers(int signal);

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
