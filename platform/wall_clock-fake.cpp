// Fake wall clock: a set time moved on by the virtual clock.
#include "platform/wall_clock-fake.h"

#include <cstdint>

#include "platform/civil_date.h"
#include "platform/clock.h"

namespace {

// 2026-12-21T14:03:07.000+01:00 until a test sets another.
wall_time base = {2026, 12, 21, 14, 3, 7, 0, 60, 0};
uint64_t base_us;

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
