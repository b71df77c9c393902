/*
 * Runs the registered sync callbacks on a thread of its own, once per interval, until Stop. Add
 * appends under lock_ and starts the thread on its first call. Each round, Run copies syncs_ under
 * the lock and calls the copies with the lock released, so Add does not wait for a sync. Stop sets
 * stopping_, wakes and joins the thread, then returns the first failure caught.
 */
#include "pack/SyncBehind.h"

namespace pck {

void TSyncBehind::Add(TSync Sync) {
    std::lock_guard<std::mutex> hold(lock_);
    if (stopping_) return;
    syncs_.push_back(std::move(Sync));
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (...) {
            // The thread did not start, so the list is emptied and the next Add tries to start it
            // again.
            syncs_.clear();
            throw;
        }
    }
}

std::exception_ptr TSyncBehind::Stop() noexcept {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    return failure_;
}

void TSyncBehind::Run() {
    std::unique_lock<std::mutex> hold(lock_);
    // One failed file system is reported once; the others go on being written behind the run.
    std::vector<bool> failed;
    for (;;) {
        // The predicate makes this return true only once stopping_ is set; a Stop that comes
        // during a sync ends the loop at this wait.
        if (wake_.wait_for(hold, interval_, [&] { return stopping_; })) return;
        std::vector<TSync> syncs = syncs_;
        // Earlier flags stay as they were; only syncs added since the last round get a new false
        // flag.
        failed.resize(syncs.size(), false);
        hold.unlock();
        for (size_t i = 0; i < syncs.size(); ++i) {
            if (failed[i]) continue;
            try {
                syncs[i]();
            } catch (...) {
                failed[i] = true;
                std::lock_guard<std::mutex> note(lock_);
                if (!failure_) failure_ = std::current_exception();
            }
        }
        hold.lock();
    }
}

}  // namespace pck
