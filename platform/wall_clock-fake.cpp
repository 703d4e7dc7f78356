// Fake wall clock: a set time moved on by the virtual clock.
#include "platform/wall_clock-fake.h"

#include <cstdint>

#include "platform/clock.h"

namespace {

// 2026-12-21T14:03:07.000+01:00 until a test sets another.
wall_time base = {2026, 12, 21, 14, 3, 7, 0, 60, 0};
uint64_t base_us;

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
int64_t days_from_civil(int64_t y, int m, int d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civil_from_days(int64_t z, int *year, int *month, int *day)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *year = static_cast<int>(yoe + era * 400 + (*month <= 2));
}

}  // namespace

void fake_wall_clock_set(const wall_time &now)
{
    base = now;
    base_us = clock_now_us();
}

void wall_clock_now(wall_time *now)
{
    uint64_t now_us = clock_now_us();
    // A virtual clock reset to 0 after the setting counts from there.
    uint64_t elapsed_ms = now_us >= base_us ? (now_us - base_us) / 1000 : now_us / 1000;
    const int64_t seconds = days_from_civil(base.year, base.month, base.day) * 86400 + int64_t{base.hour} * 3600 +
                            int64_t{base.minute} * 60 + base.second;
    int64_t ms = seconds * 1000 + base.millisecond + static_cast<int64_t>(elapsed_ms);
    int64_t days = ms / 86400000;
    int64_t in_day = ms % 86400000;
    civil_from_days(days, &now->year, &now->month, &now->day);
    now->hour = static_cast<int>(in_day / 3600000);
    now->minute = static_cast<int>(in_day / 60000 % 60);
    now->second = static_cast<int>(in_day / 1000 % 60);
    now->millisecond = static_cast<int>(in_day % 1000);
    now->offset_minutes = base.offset_minutes;
    now->offset_extra_seconds = base.offset_extra_seconds;
}
