/*
 * Blocks SIGINT, SIGTERM, SIGHUP and SIGQUIT in the calling thread for the object's lifetime. The
 * previous mask is kept as raw bytes and restored on destruction. Signals that arrive in between
 * stay pending until then, and Pending reports whether any of the four is waiting.
 */
#include "platform/os/SignalHold.h"

#include <csignal>
#include <cstring>

namespace pck {

namespace {

constexpr int HeldSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

sigset_t HeldSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : HeldSignals) sigaddset(&set, signal);
    return set;
}

}  // namespace

static_assert(sizeof(sigset_t) <= 256, "the previous mask must fit");

TSignalHold::TSignalHold() {
    sigset_t set = HeldSet();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &set, &previous);
    // The mask is stored as bytes in FPrevious; the static_assert above checks that it fits.
    std::memcpy(FPrevious, &previous, sizeof previous);
}

TSignalHold::~TSignalHold() {
    sigset_t previous;
    std::memcpy(&previous, FPrevious, sizeof previous);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

bool TSignalHold::Pending() const {
    sigset_t pending;
    if (sigpending(&pending) != 0) return false;
    for (int signal : HeldSignals)
        if (sigismember(&pending, signal) == 1) return true;
    return false;
}

}  // namespace pck
