// Virtual clock: time moves only when someone sleeps or a read times out.
#include "platform/clock-fake.h"

#include "platform/clock.h"

namespace {
uint64_t now_us;
std::vector<uint32_t> sleep_log;
}  // namespace

void fake_clock_reset()
{
    now_us = 0;
    sleep_log.clear();
}

void fake_clock_advance_us(uint64_t us) { now_us += us; }

const std::vector<uint32_t> &fake_clock_sleeps() { return sleep_log; }

void clock_sleep_ms(uint32_t ms)
{
    sleep_log.push_back(ms);
    now_us += uint64_t{ms} * 1000;
}

uint64_t clock_now_us() { return now_us; }
