// Interrupts on POSIX: SIGINT and SIGTERM handlers that only note the signal; they do not restart
// interrupted calls, so poll and read return EINTR at once.
#include "platform/os/Interrupts.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace pck {

namespace {

// What a signal handler may touch: one flag, written only by the handler and taken by the event loop.
volatile std::sig_atomic_t gSignal = 0;

struct THandlerState {
    struct sigaction previousInt {};
    struct sigaction previousTerm {};
    bool installed = false;
};

THandlerState& State() {
    static THandlerState state;
    return state;
}

void OnInterrupt(int signal) { gSignal = signal; }

}  // namespace

void InstallInterruptHandlers() {
    THandlerState& state = State();
    if (state.installed) return;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    bool intOk = sigaction(SIGINT, &action, &state.previousInt) == 0;
    bool termOk = sigaction(SIGTERM, &action, &state.previousTerm) == 0;
    state.installed = intOk && termOk;
}

void RemoveInterruptHandlers() {
    THandlerState& state = State();
    if (!state.installed) return;
    sigaction(SIGINT, &state.previousInt, nullptr);
    sigaction(SIGTERM, &state.previousTerm, nullptr);
    state.installed = false;
}

int PendingInterrupt() { return gSignal; }

int TakeInterrupt() {
    int signal = gSignal;
    gSignal = 0;
    return signal;
}

void RaiseWithoutHandlers(int signal) {
    RemoveInterruptHandlers();
    std::raise(signal);
}

TInputWait WaitForInput(int input, int timeoutMs) {
    for (;;) {
        pollfd fd{input, POLLIN, 0};
        int ready = poll(&fd, 1, timeoutMs);
        if (ready > 0) return TInputWait::Ready;
        if (ready == 0) return TInputWait::Timeout;
        if (errno == EINTR && gSignal) return TInputWait::Interrupted;
        if (errno == EINTR) continue;
        // A descriptor that cannot be polled: let the read tell what it is.
        return TInputWait::Ready;
    }
}

void PauseUntilInterrupt(int timeoutMs) { poll(nullptr, 0, timeoutMs); }

long ReadInput(int input, char* buffer, size_t size) {
    for (;;) {
        ssize_t n = read(input, buffer, size);
        if (n >= 0) return static_cast<long>(n);
        if (errno == EINTR && !gSignal) continue;
        return -1;
    }
}

}  // namespace pck
