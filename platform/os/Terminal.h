#pragma once
// What a command-line tool needs to know of its terminal.
#include <cstdio>

namespace pck {

enum class TStdStream { Input, Output, Error };

// Whether the stream is connected to a terminal.
bool IsTerminal(TStdStream Stream);
// Columns of the terminal that the stream writes to; 0 when it is no terminal or does not tell.
int TerminalColumns(std::FILE* Stream);
// Columns of the terminal on standard error; 80 when it cannot be told.
inline int TerminalColumns() {
    int columns = TerminalColumns(stderr);
    return columns > 0 ? columns : 80;
}

}  // namespace pck
