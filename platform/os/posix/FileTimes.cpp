/*
 * Converts between packed DOS date-times, time_t and TDateTime, and maps DOS attribute bits onto
 * POSIX permission bits and back. Dates are read and written as local time through mktime and
 * localtime_r. Setting a date writes one value as both the access and the modification time.
 * Setting attributes starts from the file's current mode: faReadOnly clears the write bits and its
 * absence adds owner write. A regular file that begins like an ELF image or a script also gains
 * execute wherever it has read, limited by the creation mask. TFileDates caches its last
 * conversion, so stamping many files with one DOS value calls mktime once.
 */
#include "platform/os/FileTimes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <string>

#include "platform/os/FileNames.h"
#include "platform/os/NewFiles.h"

namespace pck {

namespace {

// DOS times carry whole seconds only, so the nanoseconds are always zero.
bool TimeFromDos(uint32_t dos, timespec& ts) {
    time_t t;
    if (!DosDateTimeToTimeT(dos, t)) return false;
    ts.tv_sec = t;
    ts.tv_nsec = 0;
    return true;
}

// Whether the file's content is a program (an ELF image or a script).
bool IsProgram(int fd) {
    char head[4] = {};
    ssize_t n;
    // pread at offset 0 reads the header without moving the descriptor's file position, and EINTR
    // is retried. A file of 2 or 3 bytes can still match "#!".
    do n = pread(fd, head, sizeof head, 0);
    while (n < 0 && errno == EINTR);
    return (n >= 4 && head[0] == '\x7f' && head[1] == 'E' && head[2] == 'L' && head[3] == 'F') ||
           (n >= 2 && head[0] == '#' && head[1] == '!');
}

bool IsProgram(const std::string& native) {
    // With O_NOFOLLOW, a symbolic link at the name fails to open. Any file that cannot be opened
    // counts as not a program, not as an error.
    int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    bool program = IsProgram(fd);
    close(fd);
    return program;
}

// The permission bits that the attribute bits give a file of mode `mode`.
mode_t AttrMode(mode_t mode, uint16_t attr, bool program, mode_t mask) {
    // Only the permission, setuid, setgid and sticky bits are kept, so the file type bits never
    // reach chmod. For example, 0100644 with faReadOnly gives 0444, and without it gives 0644.
    mode &= 07777;
    if (attr & faReadOnly)
        mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
    else
        mode |= S_IWUSR;
    if (program) {
        mode_t exec = 0;
        if (mode & S_IRUSR) exec |= S_IXUSR;
        if (mode & S_IRGRP) exec |= S_IXGRP;
        if (mode & S_IROTH) exec |= S_IXOTH;
        // Execute follows read, minus the mask. With mode 0644 and mask 022, exec is 0111 and
        // stays 0111, giving 0755; with mask 077 the result is 0744.
        mode |= exec & ~mask;
    }
    return mode;
}

}  // namespace

TDateTime Now() {
    timeval tv;
    gettimeofday(&tv, nullptr);
    tm local;
    time_t secs = tv.tv_sec;
    localtime_r(&secs, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the offsets. Milliseconds come from
    // microseconds by integer division.
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec, static_cast<int>(tv.tv_usec / 1000));
}

bool DosDateTimeToTimeT(uint32_t dos, time_t& result) {
    int year, month, day, hour, minute, second;
    if (!DecodeDosDateTime(dos, year, month, day, hour, minute, second)) return false;
    tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A tm_isdst of -1 lets mktime decide whether daylight saving applies at that local moment. A
    // result of -1 marks a time it cannot represent.
    local.tm_isdst = -1;
    result = mktime(&local);
    return result != static_cast<time_t>(-1);
}

uint32_t TimeTToDosDateTime(time_t value) {
    tm local;
    localtime_r(&value, &local);
    int year = local.tm_year + 1900;
    // Years outside 1980..2107 are clamped to the first or last moment that range allows rather
    // than wrapping.
    if (year < 1980) return EncodeDosDateTime(1980, 1, 1, 0, 0, 0);
    if (year > 2107) return EncodeDosDateTime(2107, 12, 31, 23, 59, 58);
    return EncodeDosDateTime(year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

bool TFileDates::Set(int handle, uint32_t dos) {
    // The conversion is redone only for a new DOS value. valid_ remembers a failed conversion, so
    // the same bad value keeps failing without calling mktime again.
    if (!known_ || dos != dos_) {
        time_t t = 0;
        valid_ = DosDateTimeToTimeT(dos, t);
        value_ = t;
        dos_ = dos;
        known_ = true;
    }
    if (!valid_) return false;
    timespec times[2];
    times[0].tv_sec = static_cast<time_t>(value_);
    times[0].tv_nsec = 0;
    // times[0] is the access time and times[1] the modification time; both get the same value.
    times[1] = times[0];
    return futimens(handle, times) == 0;
}

bool FileSetDate(std::string_view fileName, uint32_t dos) {
    timespec times[2];
    if (!TimeFromDos(dos, times[0])) return false;
    times[1] = times[0];
    std::string native = ToNativePath(fileName);
    // With flags 0, utimensat follows a symbolic link at the name and stamps its target.
    return utimensat(AT_FDCWD, native.c_str(), times, 0) == 0;
}

int64_t FileGetDate(std::string_view fileName) {
    struct stat st;
    std::string native = ResolveExistingName(fileName);
    if (stat(native.c_str(), &st) != 0) return -1;
    // Returns -1 when the name cannot be stat'ed; otherwise it returns the modification time
    // packed and clamped as a DOS value.
    return TimeTToDosDateTime(st.st_mtime);
}

bool FileSetAttr(std::string_view fileName, uint16_t attr) {
    std::string native = ToNativePath(fileName);
    struct stat st;
    // lstat is used so that a symbolic link is refused rather than having chmod change its target.
    if (lstat(native.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
    return chmod(native.c_str(), AttrMode(st.st_mode, attr, S_ISREG(st.st_mode) && IsProgram(native), CreationMask())) == 0;
}

bool FileSetAttr(int handle, uint16_t attr) {
    struct stat st;
    if (fstat(handle, &st) != 0) return false;
    return fchmod(handle, AttrMode(st.st_mode, attr, S_ISREG(st.st_mode) && IsProgram(handle), CreationMask())) == 0;
}

// The caller supplies the base mode and the mask, so there is no fstat here, and the program check
// runs whatever the file type.
bool FileSetAttr(int handle, uint16_t attr, unsigned mode, unsigned umask) {
    return fchmod(handle, AttrMode(static_cast<mode_t>(mode), attr, IsProgram(handle), static_cast<mode_t>(umask))) == 0;
}

int FileGetAttr(std::string_view fileName) {
    struct stat st;
    std::string native = ResolveExistingName(fileName);
    if (stat(native.c_str(), &st) != 0) return -1;
    // Only faDirectory or faArchive comes back, plus faReadOnly when the owner lacks write
    // permission.
    int attr = S_ISDIR(st.st_mode) ? faDirectory : faArchive;
    if (!(st.st_mode & S_IWUSR)) attr |= faReadOnly;
    return attr;
}

}  // namespace pck
