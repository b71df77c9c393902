// What a block file keeps of its position and size, the same on every system: asking the system on
// every call cost an fstat and an lseek per read of a package. Opening, reading, writing and seeking
// are each system's.
#include "platform/os/BlockFile.h"

#include <algorithm>
#include <cstring>

#include "platform/os/Exceptions.h"
#include "platform/os/FileHandles.h"

namespace pck {

void TBlockFile::ReadAhead(int32_t Bytes) {
    RequireOpen("Cannot read from");
    // A shared handle never gets a buffer, and a zero or negative size leaves reads as they are.
    if (shared_ || Bytes <= 0) return;
    // The buffer is reallocated only for a new size, and setting aheadFill_ to 0 drops whatever it
    // held either way.
    if (Bytes != aheadSize_ || !ahead_) ahead_ = std::make_unique<uint8_t[]>(static_cast<size_t>(Bytes));
    aheadSize_ = Bytes;
    aheadFill_ = 0;
}

int32_t TBlockFile::BlockRead(void* buffer, int32_t count) {
    RequireOpen("Cannot read from");
    // Without read-ahead the system read moves the handle's position, and Advanced keeps pos_ and
    // size_ in step with it.
    if (aheadSize_ == 0) {
        int32_t done = FileRead(fd_, buffer, count);
        if (done < 0) RaiseLastOSError("Cannot read from", name_);
        Advanced(done);
        return done;
    }
    // Buffered reads use FileReadAt at pos_, which leaves the handle's own position where it was.
    behind_ = true;
    auto* out = static_cast<uint8_t*>(buffer);
    int32_t done = 0;
    while (done < count) {
        // Serves from the buffer when pos_ falls inside it. With aheadAt_ 100, aheadFill_ 50, pos_
        // 120 and 40 bytes wanted, 30 are copied and the loop refills at 150.
        if (pos_ >= aheadAt_ && pos_ < aheadAt_ + aheadFill_) {
            auto from = static_cast<int32_t>(pos_ - aheadAt_);
            int32_t piece = std::min(count - done, aheadFill_ - from);
            std::memcpy(out + done, ahead_.get() + from, static_cast<size_t>(piece));
            done += piece;
            pos_ += piece;
            continue;
        }
        // A read as large as the buffer goes straight to the caller's bytes.
        bool direct = count - done >= aheadSize_;
        int32_t got = direct ? FileReadAt(fd_, out + done, count - done, pos_) : FileReadAt(fd_, ahead_.get(), aheadSize_, pos_);
        if (got < 0) RaiseLastOSError("Cannot read from", name_);
        if (direct) {
            done += got;
            pos_ += got;
            break;
        }
        aheadAt_ = pos_;
        aheadFill_ = got;
        // An empty refill means the end of the file, so the read returns what it has.
        if (got == 0) break;
    }
    if (size_ >= 0 && pos_ > size_) size_ = pos_;
    return done;
}

void TBlockFile::Seek(int64_t position) {
    RequireOpen("Cannot seek in");
    // With read-ahead a seek only moves pos_. A negative position still goes to SystemSeek, which
    // raises.
    if (aheadSize_ > 0 && position >= 0) {
        pos_ = position;
        behind_ = true;
        return;
    }
    SystemSeek(position);
    behind_ = false;
    if (!shared_) pos_ = position;
}

void TBlockFile::CatchUp() {
    // The buffer is forgotten even when the handle is not behind.
    aheadFill_ = 0;
    if (!behind_) return;
    SystemSeek(pos_);
    behind_ = false;
}

int64_t TBlockFile::FilePos() const {
    // A closed file falls through to SystemPos, whose RequireOpen raises.
    if (pos_ >= 0 && fd_ >= 0) return pos_;
    int64_t pos = SystemPos();
    if (!shared_) pos_ = pos;
    return pos;
}

int64_t TBlockFile::FileSize() const {
    if (size_ >= 0 && fd_ >= 0) return size_;
    return MeasureSize();
}

int64_t TBlockFile::MeasureSize() const {
    int64_t size = SystemSize();
    if (!shared_) size_ = size;
    return size;
}

int64_t TBlockFile::SystemPos() const {
    RequireOpen("Cannot take the position of");
    int64_t pos = FileSeek(fd_, 0, 1);
    if (pos < 0) RaiseLastOSError("Cannot take the position of", name_);
    return pos;
}

int64_t TBlockFile::SystemSize() const {
    RequireOpen("Cannot take the size of");
    int64_t size = GetFileSize(fd_);
    if (size < 0) RaiseLastOSError("Cannot take the size of", name_);
    return size;
}

}  // namespace pck
