#pragma once
// Decompression of a package's entries on several threads while the engine reads on. The engine keeps
// doing everything that touches names in its order — walking the folders, creating each new file under
// its temporary name — and hands the new file with the place of the entry's stored data to a worker,
// which decompresses it there, takes its CRC-32 and then finishes the file through its descriptor (the
// caller's Seal: checking the CRC-32, setting time and permissions, closing). The caller takes the
// finished entries back in the order it handed them over and puts them in place in that order, so the
// files, the checksums and the first failure are those of a run on one thread.
//
// Bounded: at most Window entries are handed over and not yet taken back, each holding its new file
// (an open descriptor) and nothing else; the codec's buffers are the workers' own. The window is
// several entries per worker, so that one large entry in decoding does not leave the others idle
// behind it while the engine waits to put it in place. Every worker reads
// the package through a descriptor of its own, checked to be the very file the engine reads.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pack/cPack.h"
#include "platform/os/FileIdentity.h"
#include "platform/os/FileTimes.h"
#include "platform/os/NewFiles.h"

namespace pck {

class TDecodeAhead {
public:
    struct TJob {
        // Handed over.
        std::unique_ptr<TNewFile> File;
        TEntry Record;
        int Ordinal = 0;
        int64_t Offset = 0;  // of the stored data in the package
        std::string Destination;  // the entry's own path, for messages
        // Found by the worker.
        uint32_t Crc = 0;
        // The entry's bytes are not those recorded (Seal's finding); the file is then left unsealed.
        std::string Damage;
        std::exception_ptr Failure;
        int Code = 0;  // the system's error code when it failed
        bool Done = false;
    };

    // What a worker does with a job once its entry is decoded without failure, with the worker's
    // own TFileDates; what it raises is the job's Failure. It runs on the workers' threads, on one
    // job at a time each.
    using TSeal = std::function<void(TJob& Job, TFileDates& Dates)>;

    // Package: the path of the package the engine reads, whose identity is Identity.
    TDecodeAhead(std::string Package, const TFileIdentity& Identity, int Threads, TSeal Seal = nullptr);
    // Stops the workers after their current entry; entries not taken back are discarded.
    ~TDecodeAhead();
    TDecodeAhead(const TDecodeAhead&) = delete;
    TDecodeAhead& operator=(const TDecodeAhead&) = delete;

    bool Full() const;
    bool Empty() const;
    void Hand(std::unique_ptr<TJob> Job);
    // The oldest entry handed over once it is finished; with Wait false null when it is not yet.
    std::unique_ptr<TJob> Oldest(bool Wait);

private:
    void Work();
    void Decode(TJob& Job, int& Handle);

    const std::string package_;
    const TFileIdentity identity_;
    const TSeal seal_;
    // Each entry in flight holds a descriptor of its file (its folder's is shared): the cap keeps a run on
    // many cores well inside the usual limit of 1,024 open files.
    static constexpr size_t WindowPerThread = 32;
    static constexpr size_t MaxWindow = 128;
    const size_t window_;
    std::deque<std::unique_ptr<TJob>> jobs_;  // in the order handed over
    size_t started_ = 0;                      // jobs_ before this index are taken by workers
    bool stopping_ = false;
    mutable std::mutex lock_;
    std::condition_variable work_;        // a job was handed over, or the workers stop
    std::condition_variable oldestDone_;  // the oldest job handed over is finished
    std::vector<std::thread> workers_;
};

}  // namespace pck
