// The wall clock on POSIX: CLOCK_REALTIME in the local time zone.
#include <ctime>

#include "platform/wall_clock.h"

void wall_clock_now(wall_time *now)
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    time_t seconds = ts.tv_sec;
    tm local{};
    localtime_r(&seconds, &local);
    now->year = local.tm_year + 1900;
    now->month = local.tm_mon + 1;
    now->day = local.tm_mday;
    now->hour = local.tm_hour;
    now->minute = local.tm_min;
    now->second = local.tm_sec;
    now->millisecond = static_cast<int>(ts.tv_nsec / 1000000);
    // tm_gmtoff is in seconds east of UTC: 3600 gives 60 minutes and 0 extra. Division truncates
    // towards zero, so west of UTC neither part is positive: -1250 gives -20 and -50.
    now->offset_minutes = static_cast<int>(local.tm_gmtoff / 60);
    now->offset_extra_seconds = static_cast<int>(local.tm_gmtoff % 60);
}
