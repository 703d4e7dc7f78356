// Time as the system sees it: a monotonic clock and a sleep. The fake
// implementation runs on virtual time.
#pragma once

#include <cstdint>

// Waits the given time, not interruptible (SleepEx, not alertable).
void clock_sleep_ms(uint32_t ms);

// Microseconds on a monotonic clock with an arbitrary origin.
uint64_t clock_now_us();
