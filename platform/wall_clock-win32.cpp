// The wall clock on Windows: the system time turned into local time by the
// time zone's rules for that moment; the offset is the difference of the
// two, so it follows summer time without asking which rule is in force.
#include "platform/wall_clock.h"
#include "platform/win32.h"

namespace {

int64_t ticks_of(const FILETIME &t)
{
    return static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

}  // namespace

void wall_clock_now(wall_time *now)
{
    FILETIME utc_time;
    GetSystemTimeAsFileTime(&utc_time);
    SYSTEMTIME utc;
    FileTimeToSystemTime(&utc_time, &utc);
    SYSTEMTIME local;
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local))
        local = utc;
    FILETIME local_time;
    SystemTimeToFileTime(&local, &local_time);
    // 100 ns ticks; the offset is whole minutes, rounded to the nearest.
    constexpr int64_t TICKS_PER_MINUTE = 600000000;
    int64_t difference = ticks_of(local_time) - ticks_of(utc_time);
    int64_t minutes = difference >= 0 ? (difference + TICKS_PER_MINUTE / 2) / TICKS_PER_MINUTE
                                      : -((-difference + TICKS_PER_MINUTE / 2) / TICKS_PER_MINUTE);
    now->year = local.wYear;
    now->month = local.wMonth;
    now->day = local.wDay;
    now->hour = local.wHour;
    now->minute = local.wMinute;
    now->second = local.wSecond;
    now->millisecond = local.wMilliseconds;
    now->offset_minutes = static_cast<int>(minutes);
    // A Windows zone's bias is whole minutes.
    now->offset_extra_seconds = 0;
}
