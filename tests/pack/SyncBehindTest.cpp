// The syncs that run behind an extraction: a failure among them is kept for the run to report, the
// other file systems go on being synced, and stopping waits for a sync under way, so that no sync
// runs once the run has ended.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "pack/SyncBehind.h"

using namespace pck;

namespace {

// Counts the calls of one sync and lets a test wait until there were at least so many.
struct TCalls {
    std::mutex lock;
    std::condition_variable changed;
    int count = 0;

    void Note() {
        {
            std::lock_guard<std::mutex> hold(lock);
            ++count;
        }
        changed.notify_all();
    }
    void WaitFor(int calls) {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return count >= calls; });
    }
    int Count() {
        std::lock_guard<std::mutex> hold(lock);
        return count;
    }
};

}  // namespace

TEST(SyncBehind, AFailureIsKeptAndTheOtherFileSystemsGoOn) {
    TCalls failing, sound;
    TSyncBehind behind(std::chrono::milliseconds(1));
    behind.Add([&] {
        failing.Note();
        throw std::runtime_error("Cannot write the files in /first through to the disk: Input/output error");
    });
    behind.Add([&] { sound.Note(); });
    // Several rounds after the failure: the failed file system is not tried again, the other is.
    sound.WaitFor(3);
    std::exception_ptr failure = behind.Stop();
    ASSERT_TRUE(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot write the files in /first through to the disk: Input/output error");
    }
    EXPECT_EQ(failing.Count(), 1);
    // Stopped: asking again gives the same failure, and nothing runs any more.
    const int synced = sound.Count();
    EXPECT_EQ(behind.Stop(), failure);
    EXPECT_EQ(sound.Count(), synced);
}

TEST(SyncBehind, StoppingWaitsForTheSyncUnderWay) {
    for (bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "stopped");
        TCalls entered;
        std::atomic<bool> release{false}, inside{false};
        std::atomic<int> finished{0};
        {
            TSyncBehind behind(std::chrono::milliseconds(1));
            behind.Add([&] {
                inside = true;
                entered.Note();
                while (!release) std::this_thread::yield();
                inside = false;
                ++finished;
            });
            entered.WaitFor(1);
            // Released as the stop begins: the sync is still under way while the stop asks it to end.
            std::thread releasing([&] { release = true; });
            if (!destroy) {
                EXPECT_FALSE(behind.Stop());
                EXPECT_FALSE(inside);
                EXPECT_EQ(finished.load(), entered.Count());
            }
            releasing.join();
        }
        EXPECT_FALSE(inside);
        EXPECT_EQ(finished.load(), entered.Count());
    }
}
