// Dates of the proleptic Gregorian calendar as days since 1970-01-01 and
// back, for the wall clock's arithmetic: a time moved on, a time in UTC.
#pragma once

#include <cstdint>

// Days since 1970-01-01 of a date (negative before it).
inline int64_t days_from_civil(int64_t year, int month, int day)
{
    year -= month <= 2 ? 1 : 0;
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t year_of_era = year - era * 400;
    const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

// The date `days` days after 1970-01-01.
inline void civil_from_days(int64_t days, int *year, int *month, int *day)
{
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t day_of_era = days - era * 146097;
    const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const int64_t mp = (5 * day_of_year + 2) / 153;
    *day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
    *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *year = static_cast<int>(year_of_era + era * 400 + (*month <= 2 ? 1 : 0));
}

// The seconds since 1970-01-01 00:00 UTC of a local date and clock whose
// offset east of UTC is offset_seconds. A leap second (60) counts as the
// second before it, so that it stays within its minute.
inline int64_t utc_seconds_of(int64_t year, int month, int day, int hour, int minute, int second,
                              int64_t offset_seconds)
{
    const int leap = second == 60 ? 1 : 0;
    return days_from_civil(year, month, day) * 86400 + int64_t{hour} * 3600 + int64_t{minute} * 60 + (second - leap) -
           offset_seconds;
}

// A date and clock in UTC.
struct utc_clock {
    int year;
    int month;
    int day;
    int hour;
    int minute;
    int second;  // 0..60: a leap second keeps its 60
};

// The UTC date and clock of a local one whose offset east of UTC is
// offset_seconds.
inline utc_clock utc_clock_of(int64_t year, int month, int day, int hour, int minute, int second,
                              int64_t offset_seconds)
{
    const int leap = second == 60 ? 1 : 0;
    const int64_t seconds = utc_seconds_of(year, month, day, hour, minute, second, offset_seconds);
    const int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
    const int64_t in_day = seconds - days * 86400;
    utc_clock utc{};
    civil_from_days(days, &utc.year, &utc.month, &utc.day);
    utc.hour = static_cast<int>(in_day / 3600);
    utc.minute = static_cast<int>(in_day / 60 % 60);
    utc.second = static_cast<int>(in_day % 60) + leap;
    return utc;
}
