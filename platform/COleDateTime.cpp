/*
 * Converts between calendar fields and the OLE date held in m_dt. Both directions pass through a
 * day number counted from 1899-12-30 and a second of that day: SetDateTime checks the fields and
 * builds the double, while the getters and Format take it apart again through BreakDown into a
 * std::tm. Nothing is cached, so a getter repeats the whole conversion when called.
 */
#include "platform/COleDateTime.h"

#include <cmath>
#include <ctime>
#include <vector>

namespace {

constexpr long kSecondsPerDay = 86400;
constexpr int kMinYear = 100;
constexpr int kMaxYear = 9999;

// A calendar instant: days since 1899-12-30 and seconds into that day.
struct DayAndSecond {
    long day;
    long second;
};

struct CivilDate {
    int year;
    int month;
    int day;
};

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must already be 1 to 12, as it indexes the table.
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days between 1970-01-01 and a date of the proleptic Gregorian calendar
// (H. Hinnant's days_from_civil).
constexpr long DaysFromCivil(int year, int month, int day) {
    // Years are counted from March, which puts the leap day at the end of the year; January and
    // February belong to the year before.
    const long y = month <= 2 ? year - 1 : year;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yearOfEra = y - era * 400;
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 31 for April,
    // 61 for May.
    const long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era is 400 years or 146097 days. For 1970-01-01 the era is 4 and dayOfEra 135080, so 4 *
    // 146097 + 135080 - 719468 gives 0.
    return era * 146097 + dayOfEra - 719468;
}

// Inverse of DaysFromCivil. Day 0 becomes era 4, year 369 of the era and day 306 of the
// March-based year, which is month index 10, day 1: 1970-01-01.
CivilDate CivilFromDays(long days) {
    days += 719468;
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long dayOfEra = days - era * 146097;
    const long yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long monthIndex = (5 * dayOfYear + 2) / 153;
    const int day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    const int month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    const long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    return {static_cast<int>(year), month, day};
}

// This is -25569; adding it turns a day counted from 1899-12-30 into one counted from 1970-01-01.
constexpr long kEpochFromUnix = DaysFromCivil(1899, 12, 30);
constexpr long kFirstDay = DaysFromCivil(kMinYear, 1, 1) - kEpochFromUnix;
constexpr long kLastDay = DaysFromCivil(kMaxYear, 12, 31) - kEpochFromUnix;

// The OLE date of an instant: before the epoch the day counts back and the
// time is added to its magnitude.
double ToOleDate(DayAndSecond at) {
    const double fraction = static_cast<double>(at.second) / kSecondsPerDay;
    // Day -1 at 06:00 becomes -1 - 0.25 = -1.25. Adding the fraction would give -0.75, which
    // FromOleDate reads as day 0 at 18:00.
    return at.day >= 0 ? static_cast<double>(at.day) + fraction
                       : static_cast<double>(at.day) - fraction;
}

// Rounds to the nearest second; false when the date lies outside years
// 100 to 9999 or is not a number.
bool FromOleDate(double date, DayAndSecond& at) {
    if (!std::isfinite(date)) return false;
    // Cutting toward zero and taking the magnitude of the rest mirrors ToOleDate: -1.25 gives day
    // -1 and 0.25 * 86400 = 21600 seconds.
    const double whole = date >= 0 ? std::floor(date) : std::ceil(date);
    // Tested while still a double, so that the conversion to long below cannot overflow.
    if (whole < kFirstDay || whole > kLastDay) return false;
    at.day = static_cast<long>(whole);
    at.second = std::lround(std::fabs(date - whole) * kSecondsPerDay);
    // A time within half a second of midnight rounds up to 86400 and belongs to the next day:
    // -1.999999 becomes day 0, second 0. After the last day there is no next one in range.
    if (at.second == kSecondsPerDay) {
        if (at.day == kLastDay) return false;
        ++at.day;
        at.second = 0;
    }
    return true;
}

}  // namespace

COleDateTime::COleDateTime(double date) : m_dt(date) {
    DayAndSecond at;
    // The number stays in m_dt even when it is refused; only the status tells.
    if (!FromOleDate(date, at)) m_status = invalid;
}

COleDateTime::COleDateTime(int year, int month, int day, int hour, int minute, int second) {
    SetDateTime(year, month, day, hour, minute, second);
}

int COleDateTime::SetDateTime(int year, int month, int day, int hour, int minute, int second) {
    // The month is tested before DaysInMonth is called, and the short-circuit keeps a bad month
    // out of its table.
    const bool inRange = year >= kMinYear && year <= kMaxYear && month >= 1 && month <= 12 &&
                         day >= 1 && day <= DaysInMonth(year, month) && hour >= 0 && hour <= 23 &&
                         minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
    if (!inRange) {
        m_dt = 0.0;
        m_status = invalid;
        return 1;
    }
    const long dayNumber = DaysFromCivil(year, month, day) - kEpochFromUnix;
    m_dt = ToOleDate({dayNumber, hour * 3600L + minute * 60L + second});
    m_status = valid;
    return 0;
}

namespace {

// The broken-down time of a valid value, or false.
bool BreakDown(const COleDateTime& value, std::tm& parts) {
    DayAndSecond at;
    // Both tests are needed: SetStatus can mark a usable number as null, and the public m_dt can
    // be set without the status following.
    if (value.GetStatus() != COleDateTime::valid || !FromOleDate(value.m_dt, at)) return false;
    const CivilDate date = CivilFromDays(at.day + kEpochFromUnix);
    parts = std::tm();
    parts.tm_year = date.year - 1900;
    parts.tm_mon = date.month - 1;
    parts.tm_mday = date.day;
    parts.tm_hour = static_cast<int>(at.second / 3600);
    parts.tm_min = static_cast<int>(at.second / 60 % 60);
    parts.tm_sec = static_cast<int>(at.second % 60);
    // 1899-12-30 was a Saturday (tm_wday 6).
    parts.tm_wday = static_cast<int>(((at.day % 7 + 7) % 7 + 6) % 7);
    parts.tm_yday = static_cast<int>(DaysFromCivil(date.year, date.month, date.day) -
                                     DaysFromCivil(date.year, 1, 1));
    parts.tm_isdst = 0;
    return true;
}

// One part of a valid value, or -1.
template <typename Pick>
int PartOf(const COleDateTime& value, Pick pick) {
    std::tm parts;
    return BreakDown(value, parts) ? pick(parts) : -1;
}

}  // namespace

int COleDateTime::GetYear() const {
    return PartOf(*this, [](const std::tm& t) { return t.tm_year + 1900; });
}

int COleDateTime::GetMonth() const {
    return PartOf(*this, [](const std::tm& t) { return t.tm_mon + 1; });
}

int COleDateTime::GetDay() const {
    return PartOf(*this, [](const std::tm& t) { return t.tm_mday; });
}

int COleDateTime::GetHour() const {
    return PartOf(*this, [](const std::tm& t) { return t.tm_hour; });
}

int COleDateTime::GetMinute() const {
    return PartOf(*this, [](const std::tm& t) { return t.tm_min; });
}

int COleDateTime::GetSecond() const {
    return PartOf(*this, [](const std::tm& t) { return t.tm_sec; });
}

int COleDateTime::GetDayOfWeek() const {
    return PartOf(*this, [](const std::tm& t) { return t.tm_wday + 1; });
}

int COleDateTime::GetDayOfYear() const {
    return PartOf(*this, [](const std::tm& t) { return t.tm_yday + 1; });
}

CString COleDateTime::Format(const char* format) const {
    std::tm parts;
    if (!format || !*format || !BreakDown(*this, parts)) return CString();
    // strftime gives 0 both for "too small" and for an empty result, so the
    // buffer grows until a size well beyond any sensible format.
    for (std::size_t size = 64; size <= 65536; size *= 4) {
        // The sizes run from 64 to 65536 in steps of four; a format whose result really is empty
        // tries them all before the empty string is returned.
        std::vector<char> buffer(size);
        const std::size_t length = std::strftime(buffer.data(), size, format, &parts);
        if (length > 0) return CString(buffer.data(), static_cast<int>(length));
    }
    return CString();
}

bool operator==(const COleDateTime& a, const COleDateTime& b) {
    // The doubles are compared exactly, without rounding to seconds, and for values that are not
    // valid too. A NaN therefore differs even from itself.
    return a.m_status == b.m_status && a.m_dt == b.m_dt;
}

bool operator!=(const COleDateTime& a, const COleDateTime& b) { return !(a == b); }
