/*
 * Reports whether a standard stream is a terminal, and the terminal's width in columns, or 0 when
 * the width cannot be read.
 */
#include "platform/os/Terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace pck {

bool IsTerminal(TStdStream Stream) {
    int fd = Stream == TStdStream::Input ? STDIN_FILENO : Stream == TStdStream::Output ? STDOUT_FILENO : STDERR_FILENO;
    return isatty(fd) != 0;
}

int TerminalColumns(std::FILE* Stream) {
    winsize size{};
    // The ioctl fails for a stream that is not a terminal, giving 0.
    if (ioctl(fileno(Stream), TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

}  // namespace pck
