#pragma once
// Byte streams: the abstract TStream, a growing memory stream, a read-only view over bytes held
// elsewhere, and the file stream. ReadBuffer and WriteBuffer raise when fewer bytes than asked could
// be moved; Read and Write return the count moved.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/Exceptions.h"
#include "platform/os/FileHandles.h"

namespace pck {

// Stream read and write failures ("Stream read error", "Stream write error").
class EReadError : public Exception {
public:
    using Exception::Exception;
};
class EWriteError : public Exception {
public:
    using Exception::Exception;
};

constexpr int soFromBeginning = 0;
constexpr int soFromCurrent = 1;
constexpr int soFromEnd = 2;

class TStream {
public:
    virtual ~TStream() = default;
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    virtual int32_t Write(const void* buffer, int32_t count) = 0;
    // The new position; raises when the position cannot be taken.
    virtual int64_t Seek(int64_t offset, int origin) = 0;

    int64_t Position() { return Seek(0, soFromCurrent); }
    void SetPosition(int64_t position) { Seek(position, soFromBeginning); }
    int64_t Size();

    void ReadBuffer(void* buffer, int32_t count);
    void WriteBuffer(const void* buffer, int32_t count);
};

// Owns its bytes; grows on writing.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> bytes) : data_(std::move(bytes)) {}

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, int origin) override;

    const std::vector<uint8_t>& Bytes() const { return data_; }
    std::vector<uint8_t>& Bytes() { return data_; }
    void Clear() { data_.clear(); position_ = 0; }

private:
    std::vector<uint8_t> data_;
    size_t position_ = 0;
};

// Reads bytes that belong to someone else (a form resource, a slice of one); never writes.
class TBufferStream : public TStream {
public:
    TBufferStream(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, int origin) override;

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// Modes of TFileStream: fmCreate creates (replacing an existing file); otherwise an open mode from
// FileHandles.h, optionally with fmShareExclusive, which admits no other exclusive opener meanwhile
// (an advisory lock on POSIX).
constexpr unsigned fmCreate = 0xFFFF;
constexpr unsigned fmShareExclusive = 0x0010;

class TFileStream : public TStream {
public:
    // Raises EFCreateError "Cannot create file %s" or EFOpenError "Cannot open file %s" (with the reason).
    TFileStream(const std::string& fileName, unsigned mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    int64_t Seek(int64_t offset, int origin) override;

    const std::string& FileName() const { return fileName_; }
    int Handle() const { return handle_; }

private:
    std::string fileName_;
    int handle_ = -1;
};

}  // namespace pck
