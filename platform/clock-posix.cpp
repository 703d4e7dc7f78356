// Monotonic clock and sleep on POSIX.
#include <cerrno>
#include <ctime>

#include "platform/clock.h"

void clock_sleep_ms(uint32_t ms)
{
    // 1500 ms becomes 1 s and 500000000 ns.
    timespec rest{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // An interrupted nanosleep leaves the unslept time in rest, so the loop waits only for that.
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

uint64_t clock_now_us()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}
