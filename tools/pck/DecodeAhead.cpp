/*
 * Runs a pool of workers over a deque of jobs that it shares with the engine under one mutex. Hand
 * appends a job, and workers claim jobs in hand-over order through the index started_. Each worker
 * decodes its job into the job's new file, runs Seal on it and marks it Done. Oldest removes only
 * the front job, and only once that job is Done, so the engine gets the jobs back in the order it
 * handed them over. Each worker opens its own descriptor of the package on its first job and
 * closes it when it exits.
 */
#include "tools/pck/DecodeAhead.h"

#include <algorithm>
#include <cerrno>

#include "compress/LZRW1.h"
#include "platform/os/Exceptions.h"
#include "platform/os/FileHandles.h"
#include "tools/pck/ToolEngine.h"

namespace pck {

TDecodeAhead::TDecodeAhead(std::string Package, const TFileIdentity& Identity, int Threads, TSeal Seal)
    : package_(std::move(Package)),
      identity_(Identity),
      seal_(std::move(Seal)),
      window_(std::min(MaxWindow, WindowPerThread * static_cast<size_t>(std::max(1, Threads)))) {
    try {
        // If starting a thread fails, the threads already started are stopped and joined before
        // the rethrow, since destroying a joinable std::thread ends the program.
        for (int i = 0; i < std::max(1, Threads); ++i) workers_.emplace_back([this] { Work(); });
    } catch (...) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            stopping_ = true;
        }
        work_.notify_all();
        for (std::thread& worker : workers_) worker.join();
        throw;
    }
}

TDecodeAhead::~TDecodeAhead() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    work_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

bool TDecodeAhead::Full() const {
    std::lock_guard<std::mutex> hold(lock_);
    return jobs_.size() >= window_;
}

bool TDecodeAhead::Empty() const {
    std::lock_guard<std::mutex> hold(lock_);
    return jobs_.empty();
}

void TDecodeAhead::Hand(std::unique_ptr<TJob> Job) {
    {
        std::lock_guard<std::mutex> hold(lock_);
        jobs_.push_back(std::move(Job));
    }
    // One job wants one worker; waking the others would only have them find nothing and sleep again.
    work_.notify_one();
}

std::unique_ptr<TDecodeAhead::TJob> TDecodeAhead::Oldest(bool Wait) {
    std::unique_lock<std::mutex> hold(lock_);
    if (jobs_.empty()) return nullptr;
    // oldestDone_ is signalled only for the front job, so this wait wakes just when the job it
    // needs is finished.
    if (Wait) oldestDone_.wait(hold, [&] { return jobs_.front()->Done; });
    if (!jobs_.front()->Done) return nullptr;
    std::unique_ptr<TJob> job = std::move(jobs_.front());
    jobs_.pop_front();
    // Popping the front shifts every index down by one. started_ follows it, and it is above 0
    // here because a Done front job must have been claimed.
    --started_;
    return job;
}

void TDecodeAhead::Work() {
    int handle = -1;
    TFileDates dates;
    for (;;) {
        TJob* job;
        {
            std::unique_lock<std::mutex> hold(lock_);
            // stopping_ is tested first, so no unclaimed job is begun once the workers are told to
            // stop.
            work_.wait(hold, [&] { return stopping_ || started_ < jobs_.size(); });
            if (stopping_) break;
            job = jobs_[started_++].get();
        }
        // The job is this worker's alone until it is Done; the deque moves pointers, never the job.
        try {
            Decode(*job, handle);
            if (seal_) seal_(*job, dates);
        } catch (...) {
            // errno as the failing call left it; it can be 0 when that call set none.
            job->Code = errno;
            job->Failure = std::current_exception();
        }
        bool oldest;
        {
            std::lock_guard<std::mutex> hold(lock_);
            job->Done = true;
            // Compared under the lock, because the engine may pop the front at the same time.
            oldest = jobs_.front().get() == job;
        }
        // The engine waits for the oldest entry alone: a later one finishing first changes nothing
        // for it.
        if (oldest) oldestDone_.notify_one();
    }
    if (handle >= 0) FileClose(handle);
}

void TDecodeAhead::Decode(TJob& Job, int& Handle) {
    if (Handle < 0) {
        // Opened on the worker's first job and kept for every later one; the identity check
        // refuses a different file that now stands at the same name.
        Handle = FileOpen(package_, fmOpenRead);
        TFileIdentity identity;
        if (Handle < 0 || !FileIdentity(Handle, identity)) RaiseLastOSError("Cannot open file", package_);
        if (!(identity == identity_)) throw EInOutError(0, package_ + ": the package was replaced while it was read");
    }
    // Cleared so that a failure inside the codec reports its own error code and not one left by
    // earlier work.
    errno = 0;
    Tlzrw1 codec(nullptr);
    codec.InputFile = package_;
    codec.InputHandle = Handle;
    codec.InputOffset = Job.Offset;
    codec.InputSize = Job.Record.Size;
    codec.OutputFile = Job.Destination;
    codec.OutputHandle = Job.File->Handle();
    // The codec takes the CRC-32 of the bytes it writes, so Seal can compare it with the recorded
    // one without reading the file back.
    codec.TakeOutputCrc = true;
    codec.Decompress();
    Job.Crc = codec.OutputCrc;
}

}  // namespace pck
