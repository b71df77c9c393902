/*
 * Tells whether a standard stream is a console, and how many columns its console window shows.
 */
#include "platform/os/Terminal.h"

#include <algorithm>
#include <cstdio>
#include <io.h>

#include "platform/os/FileHandles.h"
#include "platform/os/win32/Win32.h"

namespace pck {

bool IsTerminal(TStdStream Stream) {
    return IsTerminal(Stream == TStdStream::Input ? stdin : Stream == TStdStream::Output ? stdout : stderr);
}

int TerminalColumns(std::FILE* Stream) {
    auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(Stream)));
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(handle, &info)) return 0;
    // This is the width of the visible window, not of the screen buffer: Left 0 and Right 79 give
    // 80. A stream that is not a console gives 0.
    return std::max(0, info.srWindow.Right - info.srWindow.Left + 1);
}

}  // namespace pck
