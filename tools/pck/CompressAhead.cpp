#include "tools/pck/CompressAhead.h"

#include <algorithm>

#include "platform/os/Exceptions.h"
#include "platform/os/FileHandles.h"
#include "platform/os/FileNames.h"
#include "tools/pck/ToolEngine.h"

namespace pck {

namespace {

// Thrown through the codec to abandon a compression when the build stops.
struct TStopped {};

// An open handle of a file in the (private) scratch folder, closed when it goes out of scope.
struct TOpenFile {
    int fd;
    explicit TOpenFile(const std::string& path) : fd(FileOpen(path, fmOpenWrite)) {
        if (fd < 0) RaiseLastOSError("Cannot open file", path);
    }
    ~TOpenFile() { FileClose(fd); }
    TOpenFile(const TOpenFile&) = delete;
    TOpenFile& operator=(const TOpenFile&) = delete;
};

}  // namespace

int CoreCount() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 256u)); }

TCompressAhead::TCompressAhead(TBuildFolder& Scratch, std::vector<std::string> Sources, TCompressMode Mode, int Threads)
    : scratch_(Scratch),
      sources_(std::move(Sources)),
      mode_(Mode),
      // Two per thread: a worker that finishes finds the next source free while the engine copies.
      window_(2 * static_cast<size_t>(std::max(1, Threads))),
      slots_(sources_.size()) {
    size_t count = std::min(static_cast<size_t>(std::max(1, Threads)), sources_.size());
    try {
        for (size_t i = 0; i < count; ++i) workers_.emplace_back([this] { Work(); });
    } catch (...) {
        Stop();
        throw;
    }
}

TCompressAhead::~TCompressAhead() {
    Stop();
    for (size_t i = taken_; i < slots_.size(); ++i) {
        if (!slots_[i].Result.Data.empty()) DeleteFile(slots_[i].Result.Data);
        slots_[i].Result.Data.clear();
    }
}

void TCompressAhead::Stop() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
}

bool TCompressAhead::IsNext(const std::string& Source) const {
    std::lock_guard<std::mutex> hold(lock_);
    return taken_ < sources_.size() && sources_[taken_] == Source;
}

TCompressAhead::TResult TCompressAhead::Take() {
    std::unique_lock<std::mutex> hold(lock_);
    if (taken_ >= sources_.size()) throw Exception("No source is left to compress");
    TSlot& slot = slots_[taken_];
    changed_.wait(hold, [&] { return slot.Done; });
    ++taken_;
    changed_.notify_all();
    if (slot.Failure) std::rethrow_exception(slot.Failure);
    return std::move(slot.Result);
}

void TCompressAhead::Work() {
    for (;;) {
        size_t index;
        {
            std::unique_lock<std::mutex> hold(lock_);
            changed_.wait(hold, [&] { return stopping_ || (started_ < sources_.size() && started_ < taken_ + window_); });
            if (stopping_ || started_ >= sources_.size()) return;
            index = started_++;
        }
        TSlot& slot = slots_[index];
        try {
            Run(index, slot);
        } catch (const TStopped&) {
        } catch (...) {
            slot.Failure = std::current_exception();
        }
        // What a failed or stopped source left is of no use to anyone.
        if (!slot.Snapshot.empty()) DeleteFile(slot.Snapshot);
        if (slot.Failure && !slot.Result.Data.empty()) {
            DeleteFile(slot.Result.Data);
            slot.Result.Data.clear();
        }
        {
            std::lock_guard<std::mutex> hold(lock_);
            slot.Done = true;
        }
        changed_.notify_all();
    }
}

void TCompressAhead::Run(size_t Index, TSlot& Slot) {
    // Slot's files are this worker's alone until it is Done.
    Slot.Snapshot = scratch_.CreateFile("source." + std::to_string(Index));
    Slot.Result.Crc = SnapshotWithCrc(sources_[Index], Slot.Snapshot);
    if (stopping_) throw TStopped{};
    Slot.Result.Data = scratch_.CreateFile("data." + std::to_string(Index));
    TOpenFile output(Slot.Result.Data);
    Tlzrw1 codec(nullptr);
    codec.InputFile = Slot.Snapshot;
    codec.OutputFile = Slot.Result.Data;
    codec.OutputHandle = output.fd;
    codec.CompressMode = mode_;
    codec.OnProgress = [this](TComponent*, int32_t, int32_t) {
        if (stopping_) throw TStopped{};
    };
    codec.Compress();
}

}  // namespace pck
