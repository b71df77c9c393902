#include "platform/os/Terminal.h"

#include <cstdio>

#include "platform/os/FileHandles.h"
#include "platform/os/win32/Win32.h"

namespace pck {

bool IsTerminal(TStdStream Stream) {
    return IsTerminal(Stream == TStdStream::Input ? stdin : Stream == TStdStream::Output ? stdout : stderr);
}

int TerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
        int columns = info.srWindow.Right - info.srWindow.Left + 1;
        if (columns > 0) return columns;
    }
    return 80;
}

}  // namespace pck
