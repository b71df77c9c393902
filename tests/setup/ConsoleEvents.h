#pragma once
// Windows' interrupts for tests: a console of the process's own and the console control events the
// system delivers through it, as a user's Ctrl-C or Ctrl-Break would arrive.
#include <string>
#include <vector>

namespace pck::test {

enum class TConsoleEvent { CtrlC, CtrlBreak };

// A console of the process's own, so that an event generated on it reaches this process only (under a
// test runner the process may have none, or share one with others). It stays until the process ends;
// the standard handles stay those the process was given.
class TOwnConsole {
public:
    TOwnConsole();
    ~TOwnConsole();
    TOwnConsole(const TOwnConsole&) = delete;
    TOwnConsole& operator=(const TOwnConsole&) = delete;
    // Why the console could not be made; "" when it was.
    const std::string& Problem() const { return problem_; }

private:
    void RestoreStandardHandles();
    std::vector<void*> saved_;
    std::string problem_;
};

// Generates the event on the process's console and waits until the installed handler has noted it
// (PendingInterrupt); "" then, otherwise why it was not delivered.
std::string DeliverConsoleEvent(TConsoleEvent event);

}  // namespace pck::test
