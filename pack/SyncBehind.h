#pragma once
// Writing a run's new files through to the disk behind the run instead of all at its end. A run that
// does not write every file through on its own (SyncEachFile false) syncs the file systems it wrote to
// once all its files are in place; most of what that sync would write can go while the run still
// decodes, so that the final sync, which stays the point where the files are promised to be on the
// disk, finds little left. A thread of its own runs the syncs at an interval until Stop; a failure
// it meets is kept for the run to report, since the final sync may no longer see it.
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace pck {

class TSyncBehind {
public:
    // One file system's sync; raises when it fails.
    using TSync = std::function<void()>;

    explicit TSyncBehind(std::chrono::milliseconds Interval) : interval_(Interval) {}
    // Stops the thread as Stop does.
    ~TSyncBehind() { Stop(); }
    TSyncBehind(const TSyncBehind&) = delete;
    TSyncBehind& operator=(const TSyncBehind&) = delete;

    // Adds a file system to sync at every interval; the first one starts the thread. Raises when the
    // thread cannot be started (nothing runs then).
    void Add(TSync Sync);
    // Ends the thread, waiting for a sync under way; nothing runs after it returns. Returns the first
    // failure any sync met (null when none), also when called again.
    std::exception_ptr Stop() noexcept;

private:
    void Run();

    const std::chrono::milliseconds interval_;
    std::mutex lock_;
    std::condition_variable wake_;  // the thread is to stop
    std::vector<TSync> syncs_;
    std::exception_ptr failure_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace pck
