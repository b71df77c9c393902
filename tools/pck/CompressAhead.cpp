#include "tools/pck/CompressAhead.h"

#include <algorithm>

#include "platform/os/Exceptions.h"
#include "platform/os/BlockFile.h"
#include "platform/os/FileHandles.h"
#include "platform/os/FileNames.h"
#include "tools/pck/Checksums.h"

namespace pck {

namespace {

// Thrown through the codec to abandon a compression when the build stops.
struct TStopped {};

}  // namespace

TCompressed& TCompressed::operator=(TCompressed&& other) noexcept {
    if (this != &other) {
        Drop();
        Bytes = std::move(other.Bytes);
        File = std::move(other.File);
        Crc = other.Crc;
        other.File.clear();
    }
    return *this;
}

void TCompressed::Drop() noexcept {
    if (!File.empty()) DeleteFile(File);
    File.clear();
    Bytes.clear();
}

size_t MemoryPerSource(size_t Slots) {
    // A fixed budget for all sources held at once; most compressed files of a tree are far smaller
    // than the share, and the few that are not cost a scratch file each.
    const size_t budget = size_t(32) << 20;
    return std::clamp(budget / std::max<size_t>(Slots, 1), size_t(64) << 10, size_t(4) << 20);
}

TCompressed CompressSource(TBuildFolder& Scratch, const std::string& Source, TCompressMode Mode, size_t MemoryLimit,
                           const std::string& SpillName, const std::function<void()>& Between) {
    TBlockFile in;
    in.Assign(Source);
    // Listed as a file, but what stands at the name now may be a FIFO or a device.
    in.ResetRegular();
    TFileStamp before, after;
    if (!GetFileStamp(in.Handle(), before)) RaiseLastOSError("Cannot read", Source);
    // Declared before the spill file, so that the file is closed before a failure deletes it.
    TCompressed result;
    TBlockFile spill;
    Tlzrw1 codec(nullptr);
    codec.InputFile = Source;
    codec.InputHandle = in.Handle();
    codec.InputSize = before.Size;
    codec.OutputFile = Scratch.At(SpillName);
    codec.CompressMode = Mode;
    codec.OnInput = [&](const uint8_t* data, int32_t size) { result.Crc = Crc32(result.Crc, data, static_cast<size_t>(size)); };
    codec.OutputSink = [&](const uint8_t* data, int32_t size) {
        if (result.File.empty() && result.Bytes.size() + static_cast<size_t>(size) <= MemoryLimit) {
            result.Bytes.append(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
            return;
        }
        if (result.File.empty()) {
            result.File = Scratch.CreateFile(SpillName);
            spill.Assign(result.File);
            spill.Rewrite(true);
            spill.BlockWrite(result.Bytes.data(), static_cast<int32_t>(result.Bytes.size()));
            std::string().swap(result.Bytes);
        }
        spill.BlockWrite(data, size);
    };
    if (Between) codec.OnProgress = [&](TComponent*, int32_t, int32_t) { Between(); };
    auto changed = [&] { return !GetFileStamp(in.Handle(), after) || after != before; };
    const char* const changedMessage = " changed while it was packed; pack it again when it is left alone";
    try {
        codec.Compress();
    } catch (const ELzrw1Exception&) {
        // A source that ended early is one that changed: said as such.
        if (changed()) throw Exception(Source + changedMessage);
        throw;
    }
    if (changed()) throw Exception(Source + changedMessage);
    spill.Close();
    return result;
}

int CoreCount() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 256u)); }

TCompressAhead::TCompressAhead(TBuildFolder& Scratch, std::vector<std::string> Sources, TCompressMode Mode, int Threads)
    : scratch_(Scratch),
      sources_(std::move(Sources)),
      mode_(Mode),
      // Far enough ahead that the other workers go on while one compresses a large source the engine
      // waits for (in a tree of small files one large file is worth some hundred small ones); at
      // least two per thread, so that a worker that finishes finds the next one free.
      window_(std::max<size_t>(2 * static_cast<size_t>(std::max(1, Threads)), 256)),
      memoryPerSource_(MemoryPerSource(window_)),
      slots_(sources_.size()) {
    size_t count = std::min(static_cast<size_t>(std::max(1, Threads)), sources_.size());
    try {
        for (size_t i = 0; i < count; ++i) workers_.emplace_back([this] { Work(); });
    } catch (...) {
        Stop();
        throw;
    }
}

// The results not taken go with their slots.
TCompressAhead::~TCompressAhead() { Stop(); }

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
        {
            std::lock_guard<std::mutex> hold(lock_);
            slot.Done = true;
        }
        changed_.notify_all();
    }
}

void TCompressAhead::Run(size_t Index, TSlot& Slot) {
    // Slot is this worker's alone until it is Done.
    Slot.Result = CompressSource(scratch_, sources_[Index], mode_, memoryPerSource_, "data." + std::to_string(Index), [this] {
        if (stopping_) throw TStopped{};
    });
}

}  // namespace pck
