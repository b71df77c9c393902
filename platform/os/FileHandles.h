#pragma once
// Handle-based file routines (the platform's FileOpen / FileCreate / FileRead / FileWrite / FileSeek /
// FileClose). Handles are POSIX descriptors; -1 means the call failed (errno tells why).
#include <cstdint>
#include <string_view>

namespace pck {

constexpr int fmOpenRead = 0x0000;
constexpr int fmOpenWrite = 0x0001;
constexpr int fmOpenReadWrite = 0x0002;

// Opens an existing file (unique case-insensitive match allowed). -1 on failure.
int FileOpen(std::string_view fileName, int mode);
// Creates the file anew (truncating an existing one), read-write. -1 on failure.
int FileCreate(std::string_view fileName);
// Reads or writes up to count bytes; the count done, -1 on failure. Interrupted calls are retried and
// short counts are only returned at end of file or when the device refuses more.
int32_t FileRead(int handle, void* buffer, int32_t count);
int32_t FileWrite(int handle, const void* buffer, int32_t count);
// origin: 0 from start, 1 from current, 2 from end. The new position, -1 on failure.
int64_t FileSeek(int handle, int64_t offset, int origin);
void FileClose(int handle);
// Size of an open file, -1 on failure.
int64_t GetFileSize(int handle);

}  // namespace pck
