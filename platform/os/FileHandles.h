#pragma once
// Handle-based file routines (the platform's FileOpen / FileCreate / FileRead / FileWrite / FileSeek /
// FileClose). Handles are POSIX descriptors, on Windows the system's file handles (which keep their
// meaning in 32 bits); -1 means the call failed (LastOSErrorText tells why).
#include <cstdint>
#include <cstdio>
#include <string_view>

namespace pck {

constexpr int fmOpenRead = 0x0000;
constexpr int fmOpenWrite = 0x0001;
constexpr int fmOpenReadWrite = 0x0002;

// Opens an existing file (unique case-insensitive match allowed). -1 on failure.
int FileOpen(std::string_view fileName, int mode);
// Opens an existing regular file (a link to one followed; unique case-insensitive match allowed)
// read-only, to read data from. What is not one fails at once, never waiting on a writer (a FIFO) or
// reading without end (a device): -1 with special set when the name leads to a FIFO, a device, a
// socket or a folder, -1 with special clear when the system refused the open.
int FileOpenRegular(std::string_view fileName, bool& special);
// Creates the file anew (truncating an existing one), read-write. -1 on failure.
int FileCreate(std::string_view fileName);
// Creates a file that does not exist yet, read-write, with the permission bits given (less the
// process's mask). Whatever stands at the name already, a link included, makes it fail: nothing is
// ever opened through it. -1 on failure; errno is EEXIST when the name is taken.
int FileCreateExclusive(std::string_view fileName, unsigned mode);
// Size of the file at fileName (links followed, unique case-insensitive match allowed); -1 when it
// cannot be taken.
int64_t FileSizeOf(std::string_view fileName);
// Whether the standard error stream goes to a terminal.
bool StdErrIsTerminal();
// Reads or writes up to count bytes; the count done, -1 on failure. Interrupted calls are retried and
// short counts are only returned at end of file or when the device refuses more.
int32_t FileRead(int handle, void* buffer, int32_t count);
int32_t FileWrite(int handle, const void* buffer, int32_t count);
// Reads up to count bytes at offset, as FileRead does. POSIX systems leave the handle's position
// alone, so several threads may read one handle at once; Windows moves it behind the bytes read.
int32_t FileReadAt(int handle, void* buffer, int32_t count, int64_t offset);
// origin: 0 from start, 1 from current, 2 from end. The new position, -1 on failure.
int64_t FileSeek(int handle, int64_t offset, int origin);
void FileClose(int handle);
// Size of an open file, -1 on failure.
int64_t GetFileSize(int handle);

// What tells whether an open file was written to: its size and last-write time, to the system's
// finest step. Two equal stamps of one file, taken before and after reading it, mean no writer
// changed it in between that the system could tell apart.
struct TFileStamp {
    int64_t Size = -1;
    int64_t WriteTime = 0;
    bool operator==(const TFileStamp&) const = default;
};
// The stamp of an open file; false when it cannot be taken (LastOSErrorText tells why).
bool GetFileStamp(int handle, TFileStamp& stamp);

// Takes an exclusive lock on the open file without waiting; false when another holds one.
bool FileLockExclusive(int handle);
// Whether the stream writes to a terminal (a console on Windows).
bool IsTerminal(std::FILE* stream);

}  // namespace pck
