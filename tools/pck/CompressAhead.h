#pragma once
// Compression of a package's sources ahead of the engine, on several threads. The engine writes the
// entries one after another, in the order of its list; the workers take the sources in that same order
// and each compresses one (CompressSource), so the engine finds them ready and the package is the
// same byte for byte as one built on a single thread.
//
// Bounded: at most Window sources are being worked on or wait to be taken at any time, whatever their
// number. Each keeps its compressed bytes in memory up to a share of a fixed budget, and beyond it in
// a private file (created exclusively, mode 0600) in the scratch folder, which the build's stop guard
// removes on a signal. Memory per worker is the codec's own buffers and that share, whatever the size
// of the source.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compress/LZRW1.h"
#include "platform/os/BuildFolder.h"

namespace pck {

// The number of threads that "as many as there are cores" means for this process.
int CoreCount();

// A source compressed for its entry: the compressed file's bytes, in memory or, when they grew past
// the memory allowed, in a private scratch file that goes with the object.
class TCompressed {
public:
    TCompressed() = default;
    ~TCompressed() { Drop(); }
    TCompressed(TCompressed&& other) noexcept { *this = std::move(other); }
    TCompressed& operator=(TCompressed&& other) noexcept;
    TCompressed(const TCompressed&) = delete;
    TCompressed& operator=(const TCompressed&) = delete;

    // The bytes when they are held in memory (File empty).
    std::string Bytes;
    // The scratch file that holds them otherwise.
    std::string File;
    // CRC-32 of exactly the source bytes the codec was fed.
    uint32_t Crc = 0;

    // Deletes the scratch file, if any, and forgets the bytes.
    void Drop() noexcept;
};

// Compresses the file Source in Mode, reading it once: its CRC-32 is taken of the very bytes the
// codec codes, so the two agree whatever happens to the source meanwhile. The compressed bytes stay
// in memory up to MemoryLimit; beyond it they go on in a new private file SpillName in Scratch.
// Raises, naming the source, when it cannot be opened or read, and when it changes (size or time of
// its last write) while it is read. Between is called between blocks of input and may raise to
// abandon the work.
TCompressed CompressSource(TBuildFolder& Scratch, const std::string& Source, TCompressMode Mode, size_t MemoryLimit,
                           const std::string& SpillName, const std::function<void()>& Between = nullptr);

// How many bytes of a compressed source one of Slots sources held at once may keep in memory.
size_t MemoryPerSource(size_t Slots);

class TCompressAhead {
public:
    using TResult = TCompressed;

    // Starts Threads workers over Sources (paths, in the order the engine will ask for them).
    TCompressAhead(TBuildFolder& Scratch, std::vector<std::string> Sources, TCompressMode Mode, int Threads);
    // Stops the workers (a compression under way is abandoned at its next block) and deletes every
    // file not taken.
    ~TCompressAhead();
    TCompressAhead(const TCompressAhead&) = delete;
    TCompressAhead& operator=(const TCompressAhead&) = delete;

    // Whether Source is the one the next Take returns.
    bool IsNext(const std::string& Source) const;
    // Waits for the next source and returns it compressed; raises what compressing it raised, with
    // the message the single-threaded build gives.
    TResult Take();

private:
    struct TSlot {
        bool Done = false;
        TResult Result;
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
    const size_t memoryPerSource_;
    std::vector<TSlot> slots_;
    size_t started_ = 0;  // sources handed to a worker
    size_t taken_ = 0;    // sources handed to the engine
    std::atomic<bool> stopping_{false};
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::thread> workers_;
};

}  // namespace pck
