/*
 * A private build folder, plus a guard that turns an interrupt into an orderly stop. TBuildFolder
 * makes a mkdtemp folder under a parent and creates files inside it exclusively with mode 0600.
 * MoveInto gives a finished file the mode a normal creation would get, syncs it and renames it to
 * its target, and Remove empties and deletes the folder. lock_ makes CreateFile and Remove
 * exclusive, so no file is created once removal has begun. TStopGuard blocks SIGINT and SIGTERM,
 * and a watcher thread runs OnStop when one arrives before ending the process as that signal
 * would.
 */
#include "platform/os/BuildFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/os/Exceptions.h"
#include "platform/os/FileNames.h"

namespace pck {

namespace {

mode_t CreationMode() {
    // umask can only be read by setting it, so it is set to 0 and restored at once; the result is
    // what open with 0666 would give, e.g. umask 022 gives 0644.
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

}  // namespace

TBuildFolder::TBuildFolder(const std::string& Parent, const std::string& Prefix) {
    std::string parent = ToNativePath(Parent);
    while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
    std::string pattern = parent + "/" + Prefix.substr(0, 200) + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) RaiseLastOSError("Cannot create a private folder in", parent);
    path_ = pattern;
}

std::string TBuildFolder::CreateFile(const std::string& Name) {
    std::lock_guard<std::mutex> hold(lock_);
    // An empty path_ means Remove has already run.
    if (path_.empty()) throw EInOutError(ENOENT, "Cannot create file " + Name + ": the work is being stopped");
    std::string path = At(Name);
    int fd;
    // O_EXCL and O_NOFOLLOW make the call fail rather than reuse a name or follow a link already
    // there; the file is closed at once and the caller reopens it by the returned path.
    do fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) RaiseLastOSError("Cannot create file", path);
    close(fd);
    return path;
}

void TBuildFolder::MoveInto(const std::string& Name, const std::string& Target) {
    std::string path = At(Name);
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) RaiseLastOSError("Cannot open file", path);
    // The mode comes from the umask, and fsync puts the data on disk before the rename shows it at
    // Target; errno of the first failing call is saved before close can change it.
    int failed = fchmod(fd, CreationMode()) != 0 || fsync(fd) != 0 ? errno : 0;
    close(fd);
    if (failed != 0) throw EInOutError(failed, "Cannot finish " + path + ": " + std::strerror(failed));
    // Target is replaced in one step; rename fails with EXDEV when Target is on another file
    // system than the folder.
    if (rename(path.c_str(), ToNativePath(Target).c_str()) != 0) RaiseLastOSError("Cannot move " + path + " to", Target);
}

void TBuildFolder::Remove() {
    std::lock_guard<std::mutex> hold(lock_);
    if (path_.empty()) return;
    // Another thread may still be writing a file it opened before: it is removed on the next round.
    for (int round = 0; round < 50; ++round) {
        if (DIR* dir = opendir(path_.c_str())) {
            while (dirent* entry = readdir(dir)) {
                std::string name = entry->d_name;
                if (name != "." && name != "..") unlink((path_ + "/" + name).c_str());
            }
            closedir(dir);
        }
        // Stops on success or on any error other than ENOTEMPTY, after at most 50 rounds; path_ is
        // cleared either way, so CreateFile refuses from then on.
        if (rmdir(path_.c_str()) == 0 || errno != ENOTEMPTY) break;
    }
    path_.clear();
}

// SIGUSR2 only wakes the watcher when the guard ends.
struct TStopGuard::State {
    // SIGINT, SIGTERM and SIGUSR2: blocked in the constructing thread and waited for by the
    // watcher.
    sigset_t Signals;
    // The mask from before the guard, restored by the destructor.
    sigset_t Previous;
    std::atomic<bool> Done{false};
    std::thread Watcher;
};

TStopGuard::TStopGuard(std::function<void()> OnStop) : state_(std::make_unique<State>()) {
    sigemptyset(&state_->Signals);
    sigaddset(&state_->Signals, SIGINT);
    sigaddset(&state_->Signals, SIGTERM);
    sigaddset(&state_->Signals, SIGUSR2);
    // Blocked before the watcher starts, so the watcher inherits the mask and sigwait can take
    // these signals.
    pthread_sigmask(SIG_BLOCK, &state_->Signals, &state_->Previous);
    State* state = state_.get();
    state_->Watcher = std::thread([state, OnStop = std::move(OnStop)] {
        for (;;) {
            int signal = 0;
            if (sigwait(&state->Signals, &signal) != 0) continue;
            if (signal == SIGUSR2) {
                // SIGUSR2 ends the watcher only once Done is set; an earlier one is ignored.
                if (state->Done) return;
                continue;
            }
            OnStop();
            // End as the signal would have: default action, unblocked, raised again.
            struct sigaction action {};
            action.sa_handler = SIG_DFL;
            sigaction(signal, &action, nullptr);
            sigset_t one;
            sigemptyset(&one);
            sigaddset(&one, signal);
            pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
            // With the default action back and the signal unblocked in this thread, raise ends the
            // process; if it returns, _exit uses 128 plus the signal number (130 for SIGINT).
            raise(signal);
            _exit(128 + signal);
        }
    });
}

TStopGuard::~TStopGuard() {
    // Done must be set before the wake-up signal, or the watcher would go back to waiting.
    state_->Done = true;
    pthread_kill(state_->Watcher.native_handle(), SIGUSR2);
    state_->Watcher.join();
    // Restored only after join, so the signals stay blocked until the watcher has ended.
    pthread_sigmask(SIG_SETMASK, &state_->Previous, nullptr);
}

}  // namespace pck
