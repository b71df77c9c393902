/*
 * Runs a program as a child process whose standard input, output and error are files, either to
 * the end (RunChild) or as a TRunningChild that can be signalled and waited on. Start writes the
 * input file when there is input, builds argv, forks, and in the child redirects the three
 * streams, changes folder and execs. Reap turns the wait status into one exit number.
 * TRunningChild keeps the pid and the reaped status in TState, so Wait reaps once, and the
 * destructor kills and reaps a child nobody waited on.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tests/support/Files.h"

namespace pck::test {

struct TRunningChild::TState {
    pid_t Pid = -1;
    int Status = -1;
    bool Waited = false;
    TChildOptions Options;
};

namespace {

// Everything the child needs is made before the fork: after it only async-signal-safe calls are made.
pid_t Start(const std::string& program, const std::vector<std::string>& args, const TChildOptions& options) {
    if (!options.Input.empty()) WriteFile(options.InFile, options.Input);
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The argv pointers point into words, which lives in this frame and so stays valid in the
    // child up to execv.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // With no input the child reads /dev/null and sees end of input at once, instead of sharing
    // the test's own standard input.
    const char* input = options.Input.empty() ? "/dev/null" : options.InFile.c_str();
    // Flushing every stdio stream before fork keeps buffered output from being written twice, once
    // by each process.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(program + ": cannot start: " + std::strerror(errno));
    if (pid == 0) {
        int in = open(input, O_RDONLY | O_CLOEXEC);
        int out = open(options.OutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int err = open(options.ErrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // Exit 126 means the streams could not be set up or the folder changed; 127 means execv
        // returned. O_CLOEXEC closes the opened descriptors at exec, and the dup2 copies on 0, 1
        // and 2 do not carry that flag.
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
        if (!options.Folder.empty() && chdir(options.Folder.c_str()) != 0) _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

int Reap(pid_t pid) {
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0)
        if (errno != EINTR) return -1;
    // Death by a signal is reported the way shells do it: SIGKILL (9) gives 137.
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

}  // namespace

TChildRun RunChild(const std::string& program, const std::vector<std::string>& args, const TChildOptions& options) {
    int status = Reap(Start(program, args, options));
    if (!options.Input.empty()) unlink(options.InFile.c_str());
    return TChildRun{status, ReadFile(options.OutFile), ReadFile(options.ErrFile)};
}

TRunningChild::TRunningChild(const std::string& program, const std::vector<std::string>& args,
                             const TChildOptions& options)
    : state_(std::make_unique<TState>()) {
    state_->Options = options;
    state_->Pid = Start(program, args, options);
}

TRunningChild::~TRunningChild() {
    if (!state_->Waited) {
        kill(state_->Pid, SIGKILL);
        // Killing and then waiting reaps the child, so no zombie outlives the object.
        Wait();
    }
}

bool TRunningChild::Interrupt() { return kill(state_->Pid, SIGINT) == 0; }

bool TRunningChild::Terminate() { return kill(state_->Pid, SIGTERM) == 0; }

int TRunningChild::Wait() {
    if (!state_->Waited) {
        // Later calls return the stored status without waiting again.
        state_->Status = Reap(state_->Pid);
        state_->Waited = true;
        if (!state_->Options.Input.empty()) unlink(state_->Options.InFile.c_str());
    }
    return state_->Status;
}

}  // namespace pck::test
