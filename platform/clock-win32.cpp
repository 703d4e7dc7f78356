// Monotonic clock and sleep on Windows: the performance counter and a
// non-alertable SleepEx.
#include "platform/clock.h"
#include "platform/win32.h"

void clock_sleep_ms(uint32_t ms)
{
    // The longest finite wait: SleepEx takes INFINITE as "never wake".
    SleepEx(ms == INFINITE ? INFINITE - 1 : ms, FALSE);
}

uint64_t clock_now_us()
{
    // The counter's frequency is fixed at boot; ask once.
    static uint64_t frequency = 0;
    if (frequency == 0) {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        frequency = static_cast<uint64_t>(f.QuadPart);
    }
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return counter_ticks_to_us(static_cast<uint64_t>(now.QuadPart), frequency);
}
