/*
 * Waits on and reads the terminal's input descriptor with poll and read, and turns Ctrl-C into a
 * flag set by a SIGINT handler. The handler is installed without SA_RESTART, so a blocked poll or
 * read fails with EINTR, and the callers look at the flag to end the wait. RaiseInterrupt puts the
 * previous handler back before raising SIGINT again, so the program's earlier reaction to Ctrl-C
 * takes over.
 */
#include "platform/ui/Terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace pck::terminal {

namespace {

volatile std::sig_atomic_t gInterrupted = 0;
struct sigaction gPreviousInt;
bool gHandlerInstalled = false;

void OnInterrupt(int) { gInterrupted = 1; }

}  // namespace

void InstallInterruptHandler() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a wait ends at once
    if (sigaction(SIGINT, &action, &gPreviousInt) == 0) gHandlerInstalled = true;
}

void RemoveInterruptHandler() {
    if (gHandlerInstalled) {
        sigaction(SIGINT, &gPreviousInt, nullptr);
        gHandlerInstalled = false;
    }
}

bool Interrupted() { return gInterrupted != 0; }
void ClearInterrupt() { gInterrupted = 0; }

void RaiseInterrupt() {
    RemoveInterruptHandler();
    std::raise(SIGINT);
}

TWait WaitForInput(int input, int timeoutMs) {
    for (;;) {
        pollfd fd{input, POLLIN, 0};
        int ready = poll(&fd, 1, timeoutMs);
        if (ready > 0) return TWait::Ready;
        if (ready == 0) return TWait::Timeout;
        // An EINTR from some other signal, with no interrupt pending, goes round again and polls
        // with the full timeout once more.
        if (errno == EINTR && gInterrupted) return TWait::Interrupted;
        if (errno == EINTR) continue;
        // A descriptor that cannot be polled: let the read tell what it is.
        return TWait::Ready;
    }
}

void Pause(int timeoutMs) { poll(nullptr, 0, timeoutMs); }

long ReadInput(int input, char* buffer, size_t size) {
    for (;;) {
        ssize_t n = read(input, buffer, size);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR && !gInterrupted) continue;
        return -1;
    }
}

int Columns(std::FILE* output) {
    winsize size{};
    // The ioctl fails when the output is not a terminal, for example a pipe or a file, and the
    // caller then gets 0 columns.
    if (ioctl(fileno(output), TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

}  // namespace pck::terminal
