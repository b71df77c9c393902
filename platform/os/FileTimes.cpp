// Date-time arithmetic and DOS packed values: the same on every system.
#include <cmath>

#include "platform/os/FileTimes.h"

namespace pck {

namespace {

// Days from 1899-12-30 to 1970-01-01.
constexpr double UnixEpochDays = 25569.0;

// Days from 1970-01-01 to a proleptic Gregorian date, with the year starting in March so the leap
// day ends it; 400-year eras hold 146097 days. For 1970-01-01: y becomes 1969, era 4, yoe 369, doy
// 306, doe 135080, and 584388 + 135080 − 719468 gives 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Floor division, so years before 0 fall in the era below rather than rounding toward zero.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // The inverse of DaysFromCivil: this removes the leap days inside the era before dividing by
    // 365.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t year = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // mp counts months from March: 0 gives 3, and 10 and 11 give January and February, whose year
    // is one more.
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(year + (m <= 2));
}

}  // namespace

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms) {
    double days = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day))) +
                  UnixEpochDays;
    double time = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + ms) / 86400000.0;
    // Before the epoch the whole part is negative and the time of day is subtracted, so the
    // fraction keeps its size: 1899-12-29 12:00 gives days −1 and time 0.5, so the result is −1.5.
    return days >= 0 ? days + time : days - time;
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute, int& second,
                    int& ms) {
    double whole = std::trunc(value);
    // trunc and fabs undo that sign rule: −1.5 gives whole −1 and 43200000 ms.
    int64_t msOfDay = std::llround(std::fabs(value - whole) * 86400000.0);
    // Rounding a fraction just below 1 can reach a whole day; clamping keeps hour below 24.
    if (msOfDay >= 86400000) msOfDay = 86399999;
    CivilFromDays(static_cast<int64_t>(whole - UnixEpochDays), year, month, day);
    hour = static_cast<int>(msOfDay / 3600000);
    minute = static_cast<int>(msOfDay / 60000 % 60);
    second = static_cast<int>(msOfDay / 1000 % 60);
    ms = static_cast<int>(msOfDay % 1000);
}

uint32_t EncodeDosDateTime(int year, int month, int day, int hour, int minute, int second) {
    // Year offset from 1980 in bits 9–15, month in 5–8, day in 0–4. For example, 1980-01-01 gives
    // date 0x21.
    uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day);
    // Seconds are stored halved, so 59 comes back as 58.
    uint32_t time = static_cast<uint32_t>((hour << 11) | (minute << 5) | (second / 2));
    return (date << 16) | time;
}

bool DecodeDosDateTime(uint32_t dos, int& year, int& month, int& day, int& hour, int& minute, int& second) {
    uint32_t time = dos & 0xFFFF, date = dos >> 16;
    second = static_cast<int>(time & 0x1F) * 2;
    minute = static_cast<int>((time >> 5) & 0x3F);
    hour = static_cast<int>(time >> 11);
    day = static_cast<int>(date & 0x1F);
    month = static_cast<int>((date >> 5) & 0x0F);
    year = static_cast<int>(date >> 9) + 1980;
    // The bit fields can hold hour up to 31, minute up to 63 and second up to 62, so each is
    // checked. Day is not checked against its month's length.
    return second < 60 && minute < 60 && hour < 24 && day >= 1 && day <= 31 && month >= 1 && month <= 12;
}

}  // namespace pck
