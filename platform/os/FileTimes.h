#pragma once
// Date-time values, DOS packed dates, and a file's last-write time and attributes.
#include <cstdint>
#include <ctime>
#include <string_view>

namespace pck {

// The platform's date-time: whole part = days since 30 December 1899, fraction = time of day.
using TDateTime = double;

constexpr uint16_t faReadOnly = 0x01;
constexpr uint16_t faHidden = 0x02;
constexpr uint16_t faSysFile = 0x04;
constexpr uint16_t faDirectory = 0x10;
constexpr uint16_t faArchive = 0x20;

// Current local date and time.
TDateTime Now();
// Broken-down local time to TDateTime and back (milliseconds kept).
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms = 0);
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute, int& second,
                    int& ms);

// DOS packed date and time (high word date, low word time, local time, 2-second steps).
uint32_t EncodeDosDateTime(int year, int month, int day, int hour, int minute, int second);
// Splits a DOS value; false when a field is out of its range.
bool DecodeDosDateTime(uint32_t dos, int& year, int& month, int& day, int& hour, int& minute, int& second);
// Local-time conversions between DOS values and POSIX time. False for an invalid DOS value.
bool DosDateTimeToTimeT(uint32_t dos, time_t& result);
uint32_t TimeTToDosDateTime(time_t value);

// Sets the last-write (and access) time of a named file from a DOS value.
bool FileSetDate(std::string_view fileName, uint32_t dos);
// Sets the last-write (and access) time of open files from DOS values, converting each value once:
// the conversion from local time asks the system for its time zone (on POSIX, a file status call
// every time), and the files of a package mostly share a few values. One per thread.
class TFileDates {
public:
    bool Set(int handle, uint32_t dos);

private:
    uint32_t dos_ = 0;
    bool known_ = false;
    bool valid_ = false;
    int64_t value_ = 0;  // the system's time of dos_
};
// Last-write time of a named file as a DOS value; -1 when the file cannot be read.
int64_t FileGetDate(std::string_view fileName);

// Applies the Windows attribute bits: read-only clears the write bits, otherwise the owner may write;
// hidden, system and archive have no effect. A file whose content is a program (begins with "\x7fELF" or
// "#!") also gets the execute bits its read bits allow, within the process umask.
bool FileSetAttr(std::string_view fileName, uint16_t attr);
// The same through an open file, so no link or rename in between can turn it to another file.
bool FileSetAttr(int handle, uint16_t attr);
// The same for an open file that is to have the permission bits mode before the attributes apply,
// with the process umask the caller read once (see CreationMask): one change of the file, without
// asking for its mode or the umask.
bool FileSetAttr(int handle, uint16_t attr, unsigned mode, unsigned umask);
// The Windows attribute bits of a file: archive for a file, directory for a folder, read-only when the
// owner cannot write; -1 when it cannot be read.
int FileGetAttr(std::string_view fileName);

}  // namespace pck
