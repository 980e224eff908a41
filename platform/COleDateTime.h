// OLE automation date of the Windows class library: days since 1899-12-30 as a
// double, with a status. Before the epoch the integer part counts days back and
// the fraction still counts the time forward from midnight of that day
// (-1.25 is 1899-12-29 06:00).
#ifndef PLATFORM_COLEDATETIME_H_
#define PLATFORM_COLEDATETIME_H_

#include "platform/CString.h"

class COleDateTime {
  public:
    enum DateTimeStatus { valid = 0, invalid = 1, null = 2 };

    COleDateTime() = default;   // 1899-12-30 00:00:00, valid
    COleDateTime(double date);  // NOLINT: implicit, as in the class library
    COleDateTime(int year, int month, int day, int hour, int minute, int second);

    // Years 100 to 9999; on a field out of range the value becomes invalid and 1
    // is returned, else 0.
    int SetDateTime(int year, int month, int day, int hour, int minute, int second);
    int SetDate(int year, int month, int day) { return SetDateTime(year, month, day, 0, 0, 0); }

    DateTimeStatus GetStatus() const { return m_status; }
    void SetStatus(DateTimeStatus status) { m_status = status; }

    // Parts of a valid value; -1 when the value is not valid.
    int GetYear() const;
    int GetMonth() const;
    int GetDay() const;
    int GetHour() const;
    int GetMinute() const;
    int GetSecond() const;
    int GetDayOfWeek() const;  // 1 = Sunday
    int GetDayOfYear() const;

    // strftime-style format of a valid value; "" otherwise.
    CString Format(const char* format = "%Y-%m-%d %H:%M:%S") const;

    double m_dt = 0.0;
    DateTimeStatus m_status = valid;
};

bool operator==(const COleDateTime& a, const COleDateTime& b);
bool operator!=(const COleDateTime& a, const COleDateTime& b);

#endif  // PLATFORM_COLEDATETIME_H_
