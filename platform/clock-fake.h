// Test controls of the virtual clock: sleeps and read time-outs advance it
// at once, so timing is asserted without waiting.
#pragma once

#include <cstdint>
#include <vector>

// Back to time 0 with an empty sleep log.
void fake_clock_reset();

// Moves virtual time on (the fake serial line uses it for its time-outs).
void fake_clock_advance_us(uint64_t us);

// Every clock_sleep_ms call so far, in order, in milliseconds.
const std::vector<uint32_t> &fake_clock_sleeps();
