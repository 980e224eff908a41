/*
 * Checks the conversion between calendar fields and the OLE date, a double that counts days from
 * 1899-12-30. Known dates run through DateTable in both directions, a long walk covers the years
 * in between by round trip, and the other tests pin down invalid input, rounding to seconds,
 * weekdays, formatting and equality. Many cases lie before the epoch, where a later time of day
 * makes the number smaller.
 */
#include "platform/COleDateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>

namespace {

// Calendar fields and the OLE date they must convert to and from, for example 1899-12-28 18:00 and
// -2.75: day -2, then 0.75 of a day forward.
struct DateCase {
    int year, month, day, hour, minute, second;
    double oleDate;
};

// Before 1899-12-30 the integer part counts days back and the fraction counts
// the time forward from that day's midnight.
const DateCase kDates[] = {
    {1899, 12, 30, 0, 0, 0, 0.0},    {1899, 12, 30, 12, 0, 0, 0.5},
    {1899, 12, 31, 0, 0, 0, 1.0},    {1900, 1, 1, 0, 0, 0, 2.0},
    {1900, 3, 1, 0, 0, 0, 61.0},  // 1900 is no leap year
    {2000, 1, 1, 0, 0, 0, 36526.0},  {2024, 2, 29, 18, 0, 0, 45351.75},
    {1899, 12, 29, 0, 0, 0, -1.0},   {1899, 12, 29, 6, 0, 0, -1.25},
    {1899, 12, 28, 18, 0, 0, -2.75}, {1800, 1, 1, 0, 0, 0, -36522.0},
    {100, 1, 1, 0, 0, 0, -657434.0}, {9999, 12, 31, 23, 59, 59, 2958465.0 + 86399.0 / 86400.0},
};

// GoogleTest finds this overload by argument-dependent lookup and shows a failing parameter as a
// date instead of a dump of its bytes.
void PrintTo(const DateCase& c, std::ostream* os) {
    char text[32];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d_%02d:%02d:%02d", c.year, c.month, c.day,
                  c.hour, c.minute, c.second);
    *os << text;
}

class DateTable : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateTable, PartsAndOleDateConvertBothWays) {
    const DateCase& c = GetParam();
    const COleDateTime fromParts(c.year, c.month, c.day, c.hour, c.minute, c.second);
    ASSERT_EQ(fromParts.GetStatus(), COleDateTime::valid);
    EXPECT_DOUBLE_EQ(fromParts.m_dt, c.oleDate);

    const COleDateTime fromDate(c.oleDate);
    ASSERT_EQ(fromDate.GetStatus(), COleDateTime::valid);
    EXPECT_EQ(fromDate.GetYear(), c.year);
    EXPECT_EQ(fromDate.GetMonth(), c.month);
    EXPECT_EQ(fromDate.GetDay(), c.day);
    EXPECT_EQ(fromDate.GetHour(), c.hour);
    EXPECT_EQ(fromDate.GetMinute(), c.minute);
    EXPECT_EQ(fromDate.GetSecond(), c.second);
}

INSTANTIATE_TEST_SUITE_P(Dates, DateTable, ::testing::ValuesIn(kDates));

TEST(COleDateTime, EverySampledSecondRoundTripsOverTheWholeRange) {
    // Walks years 100 to 9999 in steps that hit every month, weekday and time
    // of day, before and after the epoch.
    const double first = -657434.0;
    const double last = 2958465.0;
    int second = 0;
    // 97 leaves 6 when divided by 7, so each sample falls one weekday earlier than the last and
    // all seven turn up.
    for (double day = first; day <= last; day += 97.0) {
        COleDateTime start(day);
        const int year = start.GetYear(), month = start.GetMonth(), dayOfMonth = start.GetDay();
        // 7919 shares no factor with 86400, so no time of day comes twice in the roughly 37,000
        // samples. The first is second 7919, which splits into 02:11:59.
        second = (second + 7919) % 86400;
        const COleDateTime value(year, month, dayOfMonth, second / 3600, second / 60 % 60,
                                 second % 60);
        ASSERT_EQ(value.GetStatus(), COleDateTime::valid) << day;
        const COleDateTime back(value.m_dt);
        ASSERT_EQ(back.GetYear(), year) << day;
        ASSERT_EQ(back.GetMonth(), month) << day;
        ASSERT_EQ(back.GetDay(), dayOfMonth) << day;
        ASSERT_EQ(back.GetHour() * 3600 + back.GetMinute() * 60 + back.GetSecond(), second) << day;
        // Truncation goes toward zero and so finds the day on both sides of the epoch: day -3 at
        // 18:00 is -3.75 and gives -3, where rounding down would give -4.
        ASSERT_EQ(std::trunc(back.m_dt), day) << "the day stays the day counted";
    }
}

TEST(COleDateTime, FieldsOutOfRangeGiveAnInvalidValue) {
    const int kBad[][6] = {
        {99, 12, 31, 0, 0, 0},  {10000, 1, 1, 0, 0, 0}, {2000, 0, 1, 0, 0, 0},
        {2000, 13, 1, 0, 0, 0}, {1900, 2, 29, 0, 0, 0}, {2023, 4, 31, 0, 0, 0},
        {2000, 1, 0, 0, 0, 0},  {2000, 1, 1, 24, 0, 0}, {2000, 1, 1, 0, 60, 0},
        {2000, 1, 1, 0, 0, 60}, {2000, 1, 1, -1, 0, 0},
    };
    // Each row breaks one field. 1900-02-29 is among them because 1900 divides by 100 but not by
    // 400; the leap day of 2000 after the loop does exist.
    for (const auto& f : kBad) {
        COleDateTime value;
        EXPECT_EQ(value.SetDateTime(f[0], f[1], f[2], f[3], f[4], f[5]), 1) << f[0] << "-" << f[1];
        EXPECT_EQ(value.GetStatus(), COleDateTime::invalid);
        EXPECT_EQ(value.GetYear(), -1);
        EXPECT_EQ(value.GetSecond(), -1);
        EXPECT_STREQ(value.Format().GetString(), "");
    }
    COleDateTime leap;
    EXPECT_EQ(leap.SetDate(2000, 2, 29), 0);
    EXPECT_EQ(leap.GetStatus(), COleDateTime::valid);
}

TEST(COleDateTime, OleDatesOutsideTheYearsOrNotANumberAreInvalid) {
    const double kBad[] = {-657435.0, 2958466.0, std::numeric_limits<double>::quiet_NaN(),
                           std::numeric_limits<double>::infinity()};
    for (const double date : kBad) {
        EXPECT_EQ(COleDateTime(date).GetStatus(), COleDateTime::invalid) << date;
    }
    // This is still day -657434, at about 23:58:34, although the number is below that of its
    // midnight. A plain comparison with -657434.0 would refuse it.
    EXPECT_EQ(COleDateTime(-657434.999).GetStatus(), COleDateTime::valid);
    EXPECT_EQ(COleDateTime(2958465.9999).GetStatus(), COleDateTime::valid);
}

TEST(COleDateTime, FractionsRoundToTheNearestSecond) {
    // 1899-12-30 23:59:59.8, which rounds up to midnight and must carry into the 31st.
    const COleDateTime justBefore(1.0 - 0.2 / 86400.0);
    EXPECT_EQ(justBefore.GetDay(), 31);
    EXPECT_EQ(justBefore.GetHour(), 0);
    EXPECT_EQ(justBefore.GetSecond(), 0);
    const COleDateTime beforeEpoch(-1.0 - 0.6 / 86400.0);  // 1899-12-29 00:00:00.6
    EXPECT_EQ(beforeEpoch.GetDay(), 29);
    EXPECT_EQ(beforeEpoch.GetSecond(), 1);
    // 1899-12-29 23:59:59.8 carries into the 30th, so the date goes from just above -2 straight to
    // 0.
    const COleDateTime endOfDayBeforeEpoch(-1.0 - 86399.8 / 86400.0);
    EXPECT_EQ(endOfDayBeforeEpoch.GetDay(), 30);
    EXPECT_EQ(endOfDayBeforeEpoch.GetHour(), 0);
}

TEST(COleDateTime, WeekdayDayOfYearAndFormat) {
    const COleDateTime epoch;
    EXPECT_EQ(epoch.GetDayOfWeek(), 7);  // Saturday
    // The weekday comes from day -1, a Friday. Rounding -1.25 down to -2 would give Thursday, 5.
    const COleDateTime beforeEpoch(-1.25);
    EXPECT_EQ(beforeEpoch.GetDayOfWeek(), 6);
    EXPECT_STREQ(beforeEpoch.Format().GetString(), "1899-12-29 06:00:00");
    const COleDateTime leapDay(2024, 12, 31, 23, 59, 58);
    EXPECT_EQ(leapDay.GetDayOfWeek(), 3);  // Tuesday
    EXPECT_EQ(leapDay.GetDayOfYear(), 366);
    EXPECT_STREQ(leapDay.Format("%d/%m/%Y %A").GetString(), "31/12/2024 Tuesday");
    EXPECT_STREQ(COleDateTime(100, 1, 1, 0, 0, 0).Format("%Y").GetString(), "100");
}

TEST(COleDateTime, EqualityComparesStatusAndValue) {
    EXPECT_EQ(COleDateTime(2000, 1, 1, 0, 0, 0), COleDateTime(36526.0));
    EXPECT_NE(COleDateTime(2000, 1, 1, 0, 0, 1), COleDateTime(36526.0));
    COleDateTime null;
    null.SetStatus(COleDateTime::null);
    EXPECT_NE(null, COleDateTime());
}

}  // namespace
