// The wall clock: the local date and time as the system keeps it, to the
// millisecond, with its offset from UTC. For time stamps only; durations
// come from the monotonic clock of platform/clock.h.
#pragma once

#include <cstdint>

struct wall_time {
    int year;            // 2026
    int month;           // 1 to 12
    int day;             // 1 to 31
    int hour;            // 0 to 23
    int minute;          // 0 to 59
    int second;          // 0 to 60 (a leap second)
    int millisecond;     // 0 to 999
    int offset_minutes;  // local time minus UTC: 60 for UTC+01:00, -300 for UTC-05:00
    // The seconds of the offset beyond its whole minutes, with its sign
    // (-45 for UTC-03:30:45); 0 in every zone in use today.
    int offset_extra_seconds;
};

// Local time now.
void wall_clock_now(wall_time *now);
