#include "platform/os/Terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace pck {

bool IsTerminal(TStdStream Stream) {
    int fd = Stream == TStdStream::Input ? STDIN_FILENO : Stream == TStdStream::Output ? STDOUT_FILENO : STDERR_FILENO;
    return isatty(fd) != 0;
}

int TerminalColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

}  // namespace pck
