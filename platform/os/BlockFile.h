#pragma once
// The run-time library's untyped block file with a record size of one byte: a name bound with
// Assign, opened read-only (Reset) or created anew (Rewrite), read and written in blocks, positioned
// and measured in bytes. OS failures raise EInOutError with a message that names the file.
//
// The object keeps the position and the size it knows of, so that asking for them costs no system
// call: the position follows its own reads, writes and seeks, and the size is taken once and then
// follows its writes. Reading or moving through Handle() leaves them behind (Seek puts the position
// right again), and a file that others change is measured anew with MeasureSize. A file opened with
// OpenHandle shares its position with another handle and is asked every time.
//
// A file that is read piece by piece (a package, record after record) can be given a read-ahead buffer
// (ReadAhead): reads are then served from it and it is filled at the object's own position, so a
// record costs no system call and a seek none either; the handle's own position is then left behind
// until a write or a seek without read-ahead puts it right.
#include <cstdint>
#include <memory>
#include <string>

namespace pck {

class TBlockFile {
public:
    TBlockFile() = default;
    ~TBlockFile();  // closes quietly
    TBlockFile(const TBlockFile&) = delete;
    TBlockFile& operator=(const TBlockFile&) = delete;

    void Assign(const std::string& fileName) { name_ = fileName; }
    const std::string& Name() const { return name_; }
    bool IsOpen() const { return fd_ >= 0; }
    int Handle() const { return fd_; }

    // Opens the existing file read-only (a unique case-insensitive match is taken when the exact name
    // does not exist).
    void Reset();
    // As Reset, for a file whose data is to be read: anything but a regular file is refused at once
    // (a FIFO would wait for a writer, a device give bytes without end).
    void ResetRegular();
    // Creates the file anew, truncating an existing one, opened for reading and writing. With
    // replaceLink, a symbolic link standing at the name is removed first instead of being followed.
    void Rewrite(bool replaceLink = false);
    // Creates a file that must not exist yet (never through an existing name or link) with the given
    // permission bits; used for temporary files.
    void CreateExclusive(unsigned mode = 0600);

    // Opens a second handle on the file that handle has open (same file, same position); the caller
    // keeps its own handle.
    void OpenHandle(int handle);

    // Reads through a buffer of Bytes from now until the file is closed or opened again (not for a
    // handle shared by OpenHandle, whose position others move). Bytes read ahead are not read again:
    // a file that others change while it is read may give what it held when they were read.
    void ReadAhead(int32_t Bytes);

    // Reads up to count bytes; fewer only at the end of the file.
    int32_t BlockRead(void* buffer, int32_t count);
    // Writes count bytes; raises when the device refuses any of them (a full disk included).
    void BlockWrite(const void* buffer, int32_t count);

    int64_t FilePos() const;
    int64_t FileSize() const;
    // The size as the system has it now, whatever the object knew.
    int64_t MeasureSize() const;
    bool Eof() const { return FilePos() >= FileSize(); }
    void Seek(int64_t position);
    // Closes the file; raises when the OS reports a failure (data not written).
    void Close();
    // Closes without raising (cleanup paths).
    void CloseQuietly() noexcept;

private:
    void RequireOpen(const char* operation) const;
    // What the object knows once the file is open: position 0 for a file it opened itself, nothing
    // for a shared one.
    void Opened(bool shared) {
        shared_ = shared;
        pos_ = shared ? -1 : 0;
        size_ = -1;
        aheadSize_ = 0;
        aheadFill_ = 0;
        behind_ = false;
    }
    void Advanced(int64_t count) {
        if (pos_ >= 0) pos_ += count;
        if (pos_ >= 0 && size_ >= 0 && pos_ > size_) size_ = pos_;
    }
    // The system's answers, without what the object knows.
    int64_t SystemPos() const;
    int64_t SystemSize() const;
    // Moves the handle's own position (raises on a negative one, with the system's code).
    void SystemSeek(int64_t position);
    // Puts the handle's position where the object's is, after reads ahead left it behind, and
    // forgets the bytes read ahead (a write may change them).
    void CatchUp();

    std::string name_;
    int fd_ = -1;
    bool shared_ = false;
    mutable int64_t pos_ = -1;   // -1: not known
    mutable int64_t size_ = -1;  // -1: not known
    std::unique_ptr<uint8_t[]> ahead_;
    int32_t aheadSize_ = 0;  // 0: reads go straight to the system
    int64_t aheadAt_ = 0;    // where in the file the bytes read ahead start
    int32_t aheadFill_ = 0;
    bool behind_ = false;    // the handle's position is not the object's
};

}  // namespace pck
