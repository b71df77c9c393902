#pragma once
// What a command-line tool needs to know of its terminal.
namespace pck {

enum class TStdStream { Input, Output, Error };

// Whether the stream is connected to a terminal.
bool IsTerminal(TStdStream Stream);
// Columns of the terminal on standard error; 80 when it cannot be told.
int TerminalColumns();

}  // namespace pck
