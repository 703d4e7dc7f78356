// The line is waited on to fall quiet before the first test byte: bytes of
// something still talking are named and never taken for echoes, and a
// second check right after the first finds the ECU out of the session the
// first one left open.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check/check.h"
#include "check/device_test_support.h"
#include "platform/clock-fake.h"
#include "platform/clock.h"
#include "platform/console-fake.h"
#include "platform/serial-fake.h"
#include "sim/sim.h"
#include "sim/sim_port.h"

namespace {

// On the fake interface the bytes of a talker are there at once, however
// many: what ends the wait on them is their count.
TEST_F(CheckDevice, BytesOnTheLineBeforeTheTestAreNamedAndNotTakenForEchoes)
{
    struct noise_case {
        const char *name;
        size_t bytes;
        int status;
        const char *line;
        const char *under;
    };
    const noise_case cases[] = {
        {"a few, then quiet", 6, 1, "warn  line           not quiet at first: 6 bytes in 0.0 s, then quiet",
         "      the first: 55 01 8A\n"
         "      fix: if it happens again, end the other tester or program on the line\n"},
        {"one", 1, 1, "warn  line           not quiet at first: 1 byte in 0.0 s, then quiet",
         "      the first: 55\n"
         "      fix: if it happens again, end the other tester or program on the line\n"},
        {"never quiet", 3000, 1, "FAIL  line           something is still talking on the line: 2500 bytes in 0.0 s",
         "      never 1.2 s without a byte; the first: 55 01 8A\n"
         "      fix: end any other tester or program on the port or K-line; check again\n"},
    };
    for (const noise_case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::vector<uint8_t> talk;
        for (size_t i = 0; i < c.bytes; ++i)
            talk.push_back(i % 3 == 0 ? 0x55 : i % 3 == 1 ? 0x01 : 0x8A);
        fake_serial_queue(talk.data(), talk.size());
        EXPECT_EQ(run("/dev/ttyUSB0"), c.status);
        EXPECT_EQ(line("line"), c.line) << report;
        EXPECT_EQ(under("line"), c.under) << report;
        const bool quiet_at_last = c.bytes < 2500;
        if (quiet_at_last) {
            // The echo test runs after the noise, on echoes alone.
            EXPECT_EQ(line("echo"), "ok    echo           10 of 10 bytes back unchanged; median 0.0 ms, worst 0.0 ms")
                << report;
        } else {
            // Nothing is written into a line that is still talking.
            EXPECT_TRUE(line("echo").empty()) << report;
            EXPECT_TRUE(fake_serial_written().empty());
        }
    }
}

// A quiet line costs the wait, and nothing is written before it is over.
TEST_F(CheckDevice, TheFirstTestByteWaitsForTheLineToBeQuiet)
{
    run("/dev/ttyUSB0");
    EXPECT_TRUE(line("line").empty()) << report;
    uint64_t opened = 0;
    uint64_t first_write = 0;
    for (const fake_line_event &e : fake_serial_timeline()) {
        if (e.kind == FAKE_SERIAL_OPEN)
            opened = e.time_us;
        if (e.kind == FAKE_SERIAL_WRITE && first_write == 0)
            first_write = e.time_us;
    }
    EXPECT_GE(first_write - opened, 1200000u);
}

class CheckTwiceOnSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_clock_reset();
        fake_serial_reset();
        fake_console_reset('#');
        sim_default_options(&options);
    }
    void TearDown() override { sim_port_use_current_simulator(false); }
    sim_options options{};
};

// The first check leaves the ECU in its session; the second, at once on the
// same simulator, sends nothing into it: no protocol error, both sound.
TEST_F(CheckTwiceOnSim, ASecondCheckRightAfterTheFirstSendsNothingIntoItsSession)
{
    sim_reset(&options, 0);
    sim_port_use_current_simulator(true);
    ASSERT_EQ(check_run("sim"), 0);
    EXPECT_EQ(sim_get_stats().state, SIM_SESSION);
    EXPECT_EQ(sim_protocol_errors(), 0u);
    fake_console_reset('#');
    EXPECT_EQ(check_run("sim"), 0) << fake_console_plain_output(PLAIN_OUT);
    EXPECT_EQ(sim_protocol_errors(), 0u) << sim_last_protocol_error();
    EXPECT_EQ(sim_get_stats().wakeups, 2u);
}

}  // namespace
