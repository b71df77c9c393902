#include "tests/setup/ConsoleEvents.h"

#include <chrono>
#include <thread>

#include "platform/os/Interrupts.h"
#include "platform/os/win32/Win32.h"

namespace pck::test {

namespace {

constexpr DWORD StandardHandles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};

std::string Failed(const char* call) {
    DWORD code = GetLastError();
    return std::string(call) + ": error " + std::to_string(code) + ", " + win32::ErrorText(code);
}

}  // namespace

TOwnConsole::TOwnConsole() {
    for (DWORD which : StandardHandles) saved_.push_back(GetStdHandle(which));
    FreeConsole();
    if (!AllocConsole()) problem_ = Failed("AllocConsole");
    RestoreStandardHandles();
}

// The console stays the process's: under Wine, freeing the console it allocated also cuts off the
// standard output the process was started with.
TOwnConsole::~TOwnConsole() { RestoreStandardHandles(); }

void TOwnConsole::RestoreStandardHandles() {
    for (size_t i = 0; i < saved_.size(); ++i) SetStdHandle(StandardHandles[i], saved_[i]);
}

std::string DeliverConsoleEvent(TConsoleEvent event) {
    if (!GenerateConsoleCtrlEvent(event == TConsoleEvent::CtrlC ? CTRL_C_EVENT : CTRL_BREAK_EVENT, 0))
        return Failed("GenerateConsoleCtrlEvent");
    // The system calls the handler on a thread of its own: the run goes on once it has noted the event.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!PendingInterrupt()) {
        if (std::chrono::steady_clock::now() > deadline) return "the console control handler was not called within 30 s";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return std::string();
}

}  // namespace pck::test
