#pragma once
// What the text backend needs of the system's terminal: Ctrl-C as a flag instead of the end of the
// program, waiting for input with a deadline, and the width of a line. One implementation per system,
// beside the backends that use it.
#include <cstddef>
#include <cstdio>

namespace pck::terminal {

// While installed, Ctrl-C (SIGINT) only sets a flag; a wait in progress ends at once.
void InstallInterruptHandler();
void RemoveInterruptHandler();
bool Interrupted();
void ClearInterrupt();
// Removes the handler and lets the interrupt do what it does without it (usually: end the program).
void RaiseInterrupt();

enum class TWait { Ready, Timeout, Interrupted };
// Waits until the input can be read without blocking (data or its end), the timeout in milliseconds
// passes (negative: no timeout) or Ctrl-C is pressed.
TWait WaitForInput(int input, int timeoutMs);
// Waits for the timeout (negative: until Ctrl-C) or Ctrl-C.
void Pause(int timeoutMs);
// Reads up to size bytes: the count, 0 at the end of the input, negative on failure or when Ctrl-C
// ended the read (Interrupted() tells which).
long ReadInput(int input, char* buffer, size_t size);

// The width in columns of the terminal that output writes to; 0 when it is no terminal or does not
// tell.
int Columns(std::FILE* output);

}  // namespace pck::terminal
