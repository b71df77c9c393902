#pragma once
// Runs another program of the build as a user's shell would start it, without a shell: its own
// argument list, a working folder, standard input from given bytes (or the null device), standard
// output and error caught in files of the caller's choosing, and the program's exit status.
// The child inherits this process's environment.
#include <csignal>
#include <memory>
#include <string>
#include <vector>

namespace pck::test {

struct TChildRun {
    // The exit status; on POSIX 128 + the signal's number when a signal ended the child.
    int Status = -1;
    // What the child wrote, as text: on Windows its CR LF line ends read as LF.
    std::string Out;
    std::string Err;
};

struct TChildOptions {
    // The child's working folder ("" for ours).
    std::string Folder;
    // The bytes the child reads from its standard input; none gives it the null device.
    std::string Input;
    // Where the child's standard output and error are caught (replaced each run), and the input
    // kept while it runs (removed after).
    std::string OutFile, ErrFile, InFile;
};

#ifdef _WIN32
// Whether this Windows program runs under Wine, whose console delivers no control event to another
// process.
bool RunningUnderWine();
#endif

// Runs program with args and waits for it. Throws std::runtime_error naming the program when it
// cannot be started.
TChildRun RunChild(const std::string& program, const std::vector<std::string>& args, const TChildOptions& options);

// A child started and not yet waited for, so that the test can interrupt it the system's way
// (SIGINT/SIGTERM on POSIX; Ctrl-Break to its own process group on Windows).
class TRunningChild {
public:
    TRunningChild(const std::string& program, const std::vector<std::string>& args, const TChildOptions& options);
    ~TRunningChild();
    TRunningChild(const TRunningChild&) = delete;
    TRunningChild& operator=(const TRunningChild&) = delete;

    // Interrupts the child as a terminal's Ctrl-C would (on Windows Ctrl-Break: a process group of its
    // own takes no Ctrl-C); false when it could not be sent.
    bool Interrupt();
#ifndef _WIN32
    // Sends the termination request of a service manager.
    bool Terminate();
#endif
    // Waits for the child's end; its status as RunChild gives it.
    int Wait();

private:
    struct TState;
    std::unique_ptr<TState> state_;
};

// An interrupt a user can send a child, and the status the child ends with when it takes its
// ordinary effect.
struct TChildInterrupt {
    const char* Name;
    bool (TRunningChild::*Send)();
    int Status;
};

// Every interrupt this system has for a child: SIGINT and SIGTERM on POSIX; on Windows Ctrl-Break, and
// an unhandled one ends a console program with 0xC000013A.
inline std::vector<TChildInterrupt> ChildInterrupts() {
#ifdef _WIN32
    return {{"Ctrl-Break", &TRunningChild::Interrupt, static_cast<int>(0xC000013Au)}};
#else
    return {{"SIGINT", &TRunningChild::Interrupt, 128 + SIGINT}, {"SIGTERM", &TRunningChild::Terminate, 128 + SIGTERM}};
#endif
}

}  // namespace pck::test
