/*
 * Implements the stream layer: TStream's Size, ReadBuffer and WriteBuffer are built only on the
 * three virtual primitives, so each derived stream supplies just Read, Write and Seek.
 * TMemoryStream keeps a byte vector with a cursor, TBufferStream reads a borrowed byte range with
 * a cursor, and TFileStream forwards to the OS file handle functions. The two in-memory streams
 * send every seek through SeekWithin, which rejects targets below zero or above a per-stream
 * limit.
 */
#include "platform/classes/Streams.h"


#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/os/Exceptions.h"
#include "platform/os/FileHandles.h"

namespace pck {

namespace {

// The new position of a seek within [0, limit]; raises for a position outside.
size_t SeekWithin(size_t position, size_t size, int64_t offset, int origin, size_t limit) {
    // Any origin other than soFromBeginning or soFromCurrent counts from the end; for example,
    // with position 10 and size 40, offset -5 from soFromEnd gives 35.
    int64_t base = origin == soFromBeginning ? 0 : origin == soFromCurrent ? static_cast<int64_t>(position)
                                                                          : static_cast<int64_t>(size);
    int64_t target = base + offset;
    // The limit is INT32_MAX for a memory stream, which may move past its data, and the size for a
    // buffer stream, which may not.
    if (target < 0 || static_cast<uint64_t>(target) > limit) throw EReadError("Stream seek out of range");
    return static_cast<size_t>(target);
}

}  // namespace

int64_t TStream::Size() {
    // The current position is saved first and restored afterwards, so asking for the size leaves
    // the cursor where it was.
    int64_t position = Seek(0, soFromCurrent);
    int64_t size = Seek(0, soFromEnd);
    Seek(position, soFromBeginning);
    return size;
}

void TStream::ReadBuffer(void* buffer, int32_t count) {
    // A negative count is rejected before Read is called, and a short read is treated the same as
    // a failure.
    if (count < 0 || Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
    if (count < 0 || Write(buffer, count) != count) throw EWriteError("Stream write error");
}

// --- TMemoryStream ----------------------------------------------------------------------------------

int32_t TMemoryStream::Read(void* buffer, int32_t count) {
    // After a seek past the end, position_ can exceed the data size, so this check also covers
    // that case and returns 0.
    if (count <= 0 || position_ >= data_.size()) return 0;
    size_t n = std::min(static_cast<size_t>(count), data_.size() - position_);
    std::memcpy(buffer, data_.data() + position_, n);
    position_ += n;
    return static_cast<int32_t>(n);
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
    if (count <= 0) return 0;
    size_t n = static_cast<size_t>(count);
    // Resizing value-initialises new bytes, so with 4 bytes held and position 10, writing 2 bytes
    // gives size 12 with bytes 4 to 9 zero.
    if (position_ + n > data_.size()) data_.resize(position_ + n);
    std::memcpy(data_.data() + position_, buffer, n);
    position_ += n;
    return count;
}

int64_t TMemoryStream::Seek(int64_t offset, int origin) {
    // A memory stream may be positioned past its end; writing there fills the gap with zeros.
    position_ = SeekWithin(position_, data_.size(), offset, origin, static_cast<size_t>(INT32_MAX));
    return static_cast<int64_t>(position_);
}

// --- TBufferStream ----------------------------------------------------------------------------------

int32_t TBufferStream::Read(void* buffer, int32_t count) {
    if (count <= 0 || position_ >= size_) return 0;
    size_t n = std::min(static_cast<size_t>(count), size_ - position_);
    std::memcpy(buffer, data_ + position_, n);
    position_ += n;
    return static_cast<int32_t>(n);
}

// Always moves nothing, so WriteBuffer raises EWriteError for any positive count on this stream.
int32_t TBufferStream::Write(const void*, int32_t) { return 0; }

int64_t TBufferStream::Seek(int64_t offset, int origin) {
    position_ = SeekWithin(position_, size_, offset, origin, size_);
    return static_cast<int64_t>(position_);
}

// --- TFileStream ------------------------------------------------------------------------------------

TFileStream::TFileStream(const std::string& fileName, unsigned mode) : fileName_(fileName) {
    // fmCreate is compared against the whole mode, so the share flag is not honoured when
    // creating.
    if (mode == fmCreate) {
        handle_ = FileCreate(fileName);
        if (handle_ < 0) throw EFCreateError("Cannot create file " + fileName + ": " + LastOSErrorText());
        return;
    }
    // Only the low two access bits go to FileOpen; fmShareExclusive is handled separately by the
    // lock below.
    handle_ = FileOpen(fileName, static_cast<int>(mode & 3));
    if (handle_ < 0) throw EFOpenError("Cannot open file " + fileName + ": " + LastOSErrorText());
    if (mode & fmShareExclusive) {
        if (!FileLockExclusive(handle_)) {
            // The reason is read before FileClose, which may change the last OS error.
            std::string reason = LastOSErrorText();
            FileClose(handle_);
            handle_ = -1;
            throw EFOpenError("Cannot open file " + fileName + ": " + reason);
        }
    }
}

TFileStream::~TFileStream() {
    // A handle of -1 marks a stream that holds no open file.
    if (handle_ >= 0) FileClose(handle_);
}

int32_t TFileStream::Read(void* buffer, int32_t count) {
    int32_t n = FileRead(handle_, buffer, count);
    // An OS failure becomes a count of 0, so ReadBuffer reports it as a short read.
    return n < 0 ? 0 : n;
}

int32_t TFileStream::Write(const void* buffer, int32_t count) {
    int32_t n = FileWrite(handle_, buffer, count);
    return n < 0 ? 0 : n;
}

int64_t TFileStream::Seek(int64_t offset, int origin) {
    int64_t position = FileSeek(handle_, offset, origin);
    // Unlike Read and Write, a failed seek raises at once, carrying the OS error code.
    if (position < 0) throw EInOutError(LastOSErrorCode(), "Cannot seek in " + fileName_ + ": " + LastOSErrorText());
    return position;
}

}  // namespace pck
