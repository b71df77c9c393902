// The terminal on Windows: the C run-time's descriptors over console handles or pipes. Ctrl-C arrives
// through the run-time's SIGINT, which it raises from the console's control handler.
#include "platform/ui/Terminal.h"

#include <io.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>

#include "platform/os/win32/Win32.h"

namespace pck::terminal {

namespace {

std::atomic<bool> gInterrupted{false};
using THandler = void (*)(int);
THandler gPrevious = SIG_DFL;
bool gHandlerInstalled = false;
// How often a wait on a pipe looks again (a pipe has no readiness to wait for).
constexpr int PollStepMs = 10;

void OnInterrupt(int) {
    gInterrupted = true;
    // The run-time resets the handler before calling it.
    std::signal(SIGINT, OnInterrupt);
}

// Sleeps up to stepMs or until the interrupt, whatever comes first; false when the time is up.
bool StepWait(std::chrono::steady_clock::time_point deadline, bool forever) {
    if (gInterrupted) return false;
    int left = PollStepMs;
    if (!forever) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (ms <= 0) return false;
        left = static_cast<int>(std::min<long long>(ms, PollStepMs));
    }
    Sleep(static_cast<DWORD>(left));
    return true;
}

}  // namespace

void InstallInterruptHandler() {
    THandler previous = std::signal(SIGINT, OnInterrupt);
    if (previous != SIG_ERR) {
        gPrevious = previous;
        gHandlerInstalled = true;
    }
}

void RemoveInterruptHandler() {
    if (gHandlerInstalled) {
        std::signal(SIGINT, gPrevious);
        gHandlerInstalled = false;
    }
}

bool Interrupted() { return gInterrupted; }
void ClearInterrupt() { gInterrupted = false; }

void RaiseInterrupt() {
    RemoveInterruptHandler();
    std::raise(SIGINT);
}

TWait WaitForInput(int input, int timeoutMs) {
    auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(input));
    const bool forever = timeoutMs < 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    for (;;) {
        if (gInterrupted) return TWait::Interrupted;
        if (handle == INVALID_HANDLE_VALUE) return TWait::Ready;
        switch (GetFileType(handle)) {
            case FILE_TYPE_PIPE: {
                DWORD available = 0;
                // A closed pipe is ready too: the read then finds its end.
                if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr) || available > 0) return TWait::Ready;
                break;
            }
            case FILE_TYPE_CHAR: {
                DWORD wait = forever ? PollStepMs : static_cast<DWORD>(std::clamp<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count(),
                    0, PollStepMs));
                if (WaitForSingleObject(handle, wait) == WAIT_OBJECT_0) return TWait::Ready;
                break;
            }
            default: return TWait::Ready;
        }
        if (!StepWait(deadline, forever)) return gInterrupted ? TWait::Interrupted : TWait::Timeout;
    }
}

void Pause(int timeoutMs) {
    const bool forever = timeoutMs < 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    while (StepWait(deadline, forever)) {
    }
}

long ReadInput(int input, char* buffer, size_t size) {
    int n = _read(input, buffer, static_cast<unsigned>(std::min<size_t>(size, 0x7FFFFFFF)));
    return n;
}

int Columns(std::FILE* output) {
    auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(output)));
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(handle, &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

}  // namespace pck::terminal
