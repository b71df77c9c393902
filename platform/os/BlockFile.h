#pragma once
// The run-time library's untyped block file with a record size of one byte: a name bound with
// Assign, opened read-only (Reset) or created anew (Rewrite), read and written in blocks, positioned
// and measured in bytes. OS failures raise EInOutError with a message that names the file.
#include <cstdint>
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
    // Creates the file anew, truncating an existing one, opened for reading and writing. With
    // replaceLink, a symbolic link standing at the name is removed first instead of being followed.
    void Rewrite(bool replaceLink = false);
    // Creates a file that must not exist yet (never through an existing name or link) with the given
    // permission bits; used for temporary files.
    void CreateExclusive(unsigned mode = 0600);

    // Opens a second handle on the file that handle has open (same file, same position); the caller
    // keeps its own handle.
    void OpenHandle(int handle);

    // Reads up to count bytes; fewer only at the end of the file.
    int32_t BlockRead(void* buffer, int32_t count);
    // Writes count bytes; raises when the device refuses any of them (a full disk included).
    void BlockWrite(const void* buffer, int32_t count);

    int64_t FilePos() const;
    int64_t FileSize() const;
    bool Eof() const { return FilePos() >= FileSize(); }
    void Seek(int64_t position);
    // Closes the file; raises when the OS reports a failure (data not written).
    void Close();
    // Closes without raising (cleanup paths).
    void CloseQuietly() noexcept;

private:
    void RequireOpen(const char* operation) const;

    std::string name_;
    int fd_ = -1;
};

}  // namespace pck
