// The checks of the line once the port is open, on the Linux machine's
// adapter: the settings read back, the echo, the break.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"

#include "check/device_test_support.h"

namespace {

// The order of the line checks on a port, on the virtual clock: ten echoed
// bytes, then the break held one second with one byte written half-way;
// the fake interface returns no break, so the run ends there.
TEST_F(CheckDevice, EchoThenTheBreakWithAByteHalfWayThrough)
{
    EXPECT_EQ(run("/dev/ttyUSB0"), 1);
    EXPECT_EQ(line("echo"), "ok    echo           10 of 10 bytes back unchanged; median 0.0 ms, worst 0.0 ms");
    EXPECT_EQ(line("break").find("FAIL  break          nothing came back"), 0u);
    uint64_t break_on = 0;
    uint64_t break_off = 0;
    std::vector<uint64_t> writes;
    for (const fake_line_event &e : fake_serial_timeline()) {
        if (e.kind == FAKE_SERIAL_BREAK_ON)
            break_on = e.time_us;
        else if (e.kind == FAKE_SERIAL_BREAK_OFF)
            break_off = e.time_us;
        else if (e.kind == FAKE_SERIAL_WRITE)
            writes.push_back(e.time_us);
    }
    ASSERT_EQ(writes.size(), 11u);
    EXPECT_EQ(break_off - break_on, 1000000u);
    EXPECT_EQ(writes.back() - break_on, 500000u);
    // The line stays idle 2.5 s after the break; then the run ends.
    EXPECT_EQ(clock_now_us() - break_off, 2500000u);
    EXPECT_TRUE(line("wake-up").empty());
}

// A driver that runs the line at another speed than it was asked for.
TEST_F(CheckDevice, SettingsAreReadBackAfterTheyAreSet)
{
    fake_serial_set_speed_taken(9600);
    run("/dev/ttyUSB0");
    EXPECT_EQ(line("settings"), "FAIL  settings       read back after they were set: 9600 baud, not 4800");
    EXPECT_EQ(under("settings"), "      the driver does not take the K-line's settings\n"
                                 "      fix: try another interface, or another driver for it\n");
    // The echo still tells more: the run goes on.
    EXPECT_FALSE(line("echo").empty());
    EXPECT_EQ(status, 1);
}
}  // namespace
