#pragma once
// Compression of a package's sources ahead of the engine, on several threads. The engine writes the
// entries one after another, in the order of its list; the workers take the sources in that same order
// and each turns one into a compressed file, so the engine finds them ready and the package is the
// same byte for byte as one built on a single thread.
//
// Bounded: at most Window sources are being worked on or wait to be taken at any time, whatever their
// number. Each of them lives as two private files (created exclusively, mode 0600) in the scratch
// folder, which the build's stop guard removes on a signal: the snapshot of the source taken with its
// CRC-32 (see SnapshotWithCrc), then the compressed file that becomes the entry's stored data. Memory
// per worker is the codec's own buffers, whatever the size of the source.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compress/LZRW1.h"
#include "platform/os/BuildFolder.h"

namespace pck {

// The number of threads that "as many as there are cores" means for this process.
int CoreCount();

class TCompressAhead {
public:
    struct TResult {
        std::string Data;  // the compressed file, the caller's to delete once stored
        uint32_t Crc = 0;  // CRC-32 of the source's bytes as compressed
    };

    // Starts Threads workers over Sources (paths, in the order the engine will ask for them).
    TCompressAhead(TBuildFolder& Scratch, std::vector<std::string> Sources, TCompressMode Mode, int Threads);
    // Stops the workers (a compression under way is abandoned at its next block) and deletes every
    // file not taken.
    ~TCompressAhead();
    TCompressAhead(const TCompressAhead&) = delete;
    TCompressAhead& operator=(const TCompressAhead&) = delete;

    // Whether Source is the one the next Take returns.
    bool IsNext(const std::string& Source) const;
    // Waits for the next source and returns its compressed file; raises what taking its snapshot or
    // compressing it raised, with the message the single-threaded build gives.
    TResult Take();

private:
    struct TSlot {
        bool Done = false;
        TResult Result;
        std::string Snapshot;
        std::exception_ptr Failure;
    };
    // Ends the workers and waits for them.
    void Stop();
    void Work();
    void Run(size_t Index, TSlot& Slot);

    TBuildFolder& scratch_;
    const std::vector<std::string> sources_;
    const TCompressMode mode_;
    const size_t window_;
    std::vector<TSlot> slots_;
    size_t started_ = 0;  // sources handed to a worker
    size_t taken_ = 0;    // sources handed to the engine
    std::atomic<bool> stopping_{false};
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::thread> workers_;
};

}  // namespace pck
