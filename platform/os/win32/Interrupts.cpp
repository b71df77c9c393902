// Interrupts on Windows: the console's control handler, which the system calls on a thread of its own
// for Ctrl-C and Ctrl-Break, notes the event. A console or pipe handle has no readiness that a wait
// could share with that thread, so waits look at the note in short steps.
#include "platform/os/Interrupts.h"

#include <io.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>

#include "platform/os/win32/Win32.h"

namespace pck {

namespace {

// Written by the control handler's thread, taken by the event loop.
std::atomic<int> gSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
// How often a wait looks again.
constexpr int StepMs = 10;

BOOL WINAPI OnControl(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT: gSignal = SIGINT; return TRUE;
        case CTRL_BREAK_EVENT: gSignal = SIGBREAK; return TRUE;
        default: return FALSE;  // closing, logging off, shutting down: the system's course
    }
}

using TClock = std::chrono::steady_clock;

// Milliseconds left until the deadline, at most one step; 0 when the time is up.
int StepLeft(TClock::time_point deadline, bool forever) {
    if (forever) return StepMs;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
    return static_cast<int>(std::clamp<long long>(ms, 0, StepMs));
}

}  // namespace

void InstallInterruptHandlers() { SetConsoleCtrlHandler(OnControl, TRUE); }

void RemoveInterruptHandlers() { SetConsoleCtrlHandler(OnControl, FALSE); }

int PendingInterrupt() { return gSignal; }

int TakeInterrupt() { return gSignal.exchange(0); }

void RaiseWithoutHandlers(int /*signal*/) {
    RemoveInterruptHandlers();
    // What the system's own handling of Ctrl-C and Ctrl-Break does to a console program.
    ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

TInputWait WaitForInput(int input, int timeoutMs) {
    auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(input));
    const bool forever = timeoutMs < 0;
    const auto deadline = TClock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    for (;;) {
        if (gSignal) return TInputWait::Interrupted;
        if (handle == INVALID_HANDLE_VALUE) return TInputWait::Ready;
        int step = StepLeft(deadline, forever);
        switch (GetFileType(handle)) {
            case FILE_TYPE_PIPE: {
                DWORD available = 0;
                // A closed pipe is ready too: the read then finds its end.
                if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) || available > 0) return TInputWait::Ready;
                Sleep(static_cast<DWORD>(step));
                break;
            }
            case FILE_TYPE_CHAR:
                if (WaitForSingleObject(handle, static_cast<DWORD>(step)) == WAIT_OBJECT_0) return TInputWait::Ready;
                break;
            default: return TInputWait::Ready;  // a file is always ready
        }
        if (step == 0) return gSignal ? TInputWait::Interrupted : TInputWait::Timeout;
    }
}

void PauseUntilInterrupt(int timeoutMs) {
    const bool forever = timeoutMs < 0;
    const auto deadline = TClock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    for (int step = StepLeft(deadline, forever); step > 0 && !gSignal; step = StepLeft(deadline, forever))
        Sleep(static_cast<DWORD>(step));
}

long ReadInput(int input, char* buffer, size_t size) {
    return _read(input, buffer, static_cast<unsigned>(std::min<size_t>(size, 0x7FFFFFFF)));
}

}  // namespace pck
