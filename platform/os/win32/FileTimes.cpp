// File times and attributes through the system's own calls: a DOS date and time is local time, turned
// into the file's UTC time by DosDateTimeToFileTime and LocalFileTimeToFileTime.
#include "platform/os/FileTimes.h"

#include <string>

#include "platform/os/FileNames.h"
#include "platform/os/win32/Win32.h"

namespace pck {

namespace {

// 100-nanosecond steps from 1601-01-01 to 1970-01-01.
constexpr int64_t UnixEpochTicks = 116444736000000000LL;
// Ten million 100-nanosecond ticks make a second, which is FILETIME's unit.
constexpr int64_t TicksPerSecond = 10000000LL;

// The packed value is rejected when DecodeDosDateTime refuses it. Otherwise its high 16 bits are
// the date and its low 16 bits the time, read as local time and then turned into UTC.
bool UtcFromDos(uint32_t dos, FILETIME& utc) {
    int year, month, day, hour, minute, second;
    if (!DecodeDosDateTime(dos, year, month, day, hour, minute, second)) return false;
    FILETIME local;
    return DosDateTimeToFileTime(static_cast<WORD>(dos >> 16), static_cast<WORD>(dos & 0xFFFF), &local) &&
           LocalFileTimeToFileTime(&local, &utc);
}

// Joins the two 32-bit halves of a FILETIME into one tick count; FromTicks splits a count back.
int64_t Ticks(const FILETIME& ft) { return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime); }

FILETIME FromTicks(int64_t ticks) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
    return ft;
}

uint32_t DosFromUtc(const FILETIME& utc) {
    FILETIME local;
    WORD date = 0, time = 0;
    // When either conversion fails, the time is clamped to one end of the DOS range. The end is
    // picked by a cut ten 365-day years after 1970, near the start of 1980.
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToDosDateTime(&local, &date, &time)) {
        // Outside the DOS range (1980-2107): the nearest end.
        return Ticks(utc) < UnixEpochTicks + 10 * 365 * 86400LL * TicksPerSecond ? EncodeDosDateTime(1980, 1, 1, 0, 0, 0)
                                                                                 : EncodeDosDateTime(2107, 12, 31, 23, 59, 58);
    }
    // The date goes in the high 16 bits and the time in the low 16, the same way UtcFromDos reads
    // them.
    return static_cast<uint32_t>(date) << 16 | time;
}

}  // namespace

// Gives local wall-clock time to the millisecond, not UTC.
TDateTime Now() {
    SYSTEMTIME local;
    GetLocalTime(&local);
    return EncodeDateTime(local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond,
                          local.wMilliseconds);
}

bool DosDateTimeToTimeT(uint32_t dos, time_t& result) {
    FILETIME utc;
    if (!UtcFromDos(dos, utc)) return false;
    // The result is seconds since 1970 in UTC: a DOS time that comes out as 1980-01-01 00:00:00
    // UTC gives 315532800.
    result = static_cast<time_t>((Ticks(utc) - UnixEpochTicks) / TicksPerSecond);
    return true;
}

uint32_t TimeTToDosDateTime(time_t value) {
    // A value of 0 lands in 1970, before the DOS range, so it comes back as 1980-01-01 00:00:00.
    return DosFromUtc(FromTicks(static_cast<int64_t>(value) * TicksPerSecond + UnixEpochTicks));
}

// The conversion is cached in known_, dos_, valid_ and value_, so the same DOS time set on many
// files is converted once. A value that fails to convert is remembered as invalid, and every later
// Set with it returns false without a system call.
bool TFileDates::Set(int handle, uint32_t dos) {
    if (!known_ || dos != dos_) {
        FILETIME utc{};
        valid_ = UtcFromDos(dos, utc);
        value_ = Ticks(utc);
        dos_ = dos;
        known_ = true;
    }
    if (!valid_) return false;
    FILETIME utc = FromTicks(value_);
    // Last access and last write both take the time; the null creation time leaves that time as it
    // is.
    return SetFileTime(win32::ToHandle(handle), nullptr, &utc, &utc) != 0;
}

// The conversion comes before the open, so a bad DOS value opens nothing; backup semantics let a
// folder's date be set too.
bool FileSetDate(std::string_view fileName, uint32_t dos) {
    FILETIME utc;
    if (!UtcFromDos(dos, utc)) return false;
    std::string native = ToNativePath(fileName);
    HANDLE handle = CreateFileA(native.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    bool done = SetFileTime(handle, nullptr, &utc, &utc) != 0;
    CloseHandle(handle);
    return done;
}

int64_t FileGetDate(std::string_view fileName) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    std::string native = ToNativePath(fileName);
    if (native.empty() || !GetFileAttributesExA(native.c_str(), GetFileExInfoStandard, &data)) return -1;
    // The result is the packed DOS value, widened, and -1 only when the name is empty or cannot be
    // read.
    return DosFromUtc(data.ftLastWriteTime);
}

// The attributes a file takes from the package's: FILE_ATTRIBUTE_NORMAL stands for none.
static DWORD SettableAttributes(uint16_t attr) {
    // Only the read-only, hidden, system and archive bits are kept, and their values go to the
    // system as they stand.
    DWORD wanted = attr & (faReadOnly | faHidden | faSysFile | faArchive);
    return wanted == 0 ? FILE_ATTRIBUTE_NORMAL : wanted;
}

bool FileSetAttr(std::string_view fileName, uint16_t attr) {
    std::string native = ToNativePath(fileName);
    DWORD current = native.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(native.c_str());
    // A link is never changed in place of what it names.
    if (current == INVALID_FILE_ATTRIBUTES || (current & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return false;
    return SetFileAttributesA(native.c_str(), SettableAttributes(attr)) != 0;
}

bool FileSetAttr(int handle, uint16_t attr) {
    // Zero times leave the file's times as they are.
    FILE_BASIC_INFO info{};
    info.FileAttributes = SettableAttributes(attr);
    return SetFileInformationByHandle(win32::ToHandle(handle), FileBasicInfo, &info, sizeof info) != 0;
}

// The two unsigned arguments are ignored.
bool FileSetAttr(int handle, uint16_t attr, unsigned, unsigned) { return FileSetAttr(handle, attr); }

int FileGetAttr(std::string_view fileName) {
    std::string native = ToNativePath(fileName);
    DWORD attr = native.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(native.c_str());
    if (attr == INVALID_FILE_ATTRIBUTES) return -1;
    // faDirectory is kept here, so a folder reports it, while the setters drop it.
    return static_cast<int>(attr & (faReadOnly | faHidden | faSysFile | faDirectory | faArchive));
}

}  // namespace pck
