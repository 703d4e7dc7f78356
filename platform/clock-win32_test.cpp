// Performance-counter ticks to microseconds: exact, and free of overflow for
// counters that have run for years at any frequency Windows reports.
#include <gtest/gtest.h>

#include "platform/win32.h"

namespace {

struct ticks_case {
    uint64_t ticks;
    uint64_t frequency;
    uint64_t expected_us;
};

TEST(CounterTicks, ConvertExactlyWithoutOverflow)
{
    const ticks_case cases[] = {
        {0, 10000000, 0},
        {10, 10000000, 1},
        {9, 10000000, 0},
        {10000000, 10000000, 1000000},
        // The old ACPI timer rate: a tick is not a whole number of microseconds.
        {3, 3579545, 0},
        {3579545ull * 86400 + 1, 3579545, 86400000000ull},
        // ticks * 1000000 would overflow long before these.
        {1ull << 63, 10000000, 922337203685477580ull},
        {~0ull, 3579545, 5153376776576227317ull},
        {~0ull, 1000000, ~0ull},
        // A counter that reports no frequency gives a still clock, not a crash.
        {12345, 0, 0},
    };
    for (const ticks_case &c : cases) {
        EXPECT_EQ(counter_ticks_to_us(c.ticks, c.frequency), c.expected_us)
            << c.ticks << " ticks at " << c.frequency << " Hz";
    }
}

}  // namespace
