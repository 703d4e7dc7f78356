// The simulated ECU behind a serial port: the "\\.\comsim" port on the
// virtual clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/clock-fake.h"
#include "platform/clock.h"
#include "platform/file-fake.h"
#include "platform/serial.h"
#include "platform/trace_test_support.h"
#include "sim/sim.h"
#include "sim/sim_env_test_support.h"
#include "sim/sim_port.h"

namespace {

constexpr uint64_t MS = 1000;

// The console's wake-up on the given operations: eleven 200 ms periods with
// the level set at periods 1, 3, 8 and 9, then idle and a purge.
template <typename Break, typename Idle, typename Purge> void five_baud(Break set_break, Idle clear_break, Purge purge)
{
    for (int period = 1; period <= 11; ++period) {
        if (period == 1 || period == 8)
            clear_break();
        if (period == 3 || period == 9)
            set_break();
        clock_sleep_ms(200);
    }
    clear_break();
    purge();
}

class ComsimPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_clock_reset();
        clear_sim_settings();
    }
    void TearDown() override
    {
        sim_port_close();
        trace_close(SIM_TRACE);
        clear_sim_settings();
    }
    void open_with_timeout(uint32_t ms)
    {
        ASSERT_NE(sim_port_open(&refusal), nullptr);
        serial_timeouts t{};
        t.read_total_constant = ms;
        ASSERT_TRUE(sim_port_set_timeouts(&t));
    }
    void wake()
    {
        five_baud([] { sim_port_set_break(); }, [] { sim_port_clear_break(); }, [] { sim_port_purge(15); });
    }
    sim_port_refusal refusal = SIM_PORT_OPENED;
};

TEST_F(ComsimPort, OpensOnceAndKeepsSettingsAndTimeouts)
{
    sim_port_refusal why = SIM_PORT_IN_USE;
    os_handle port = sim_port_open(&why);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(why, SIM_PORT_OPENED);
    EXPECT_TRUE(sim_port_owns(port));
    EXPECT_EQ(sim_port_open(&why), nullptr);
    EXPECT_EQ(why, SIM_PORT_IN_USE);
    serial_settings s{};
    ASSERT_TRUE(sim_port_get_settings(&s));
    s.baud_rate = 4800;
    ASSERT_TRUE(sim_port_set_settings(&s));
    serial_settings back{};
    ASSERT_TRUE(sim_port_get_settings(&back));
    EXPECT_EQ(back.baud_rate, 4800u);
    serial_timeouts t{};
    t.read_total_constant = 2000;
    ASSERT_TRUE(sim_port_set_timeouts(&t));
    serial_timeouts tb{};
    ASSERT_TRUE(sim_port_get_timeouts(&tb));
    EXPECT_EQ(tb.read_total_constant, 2000u);
    EXPECT_TRUE(sim_port_close());
    EXPECT_FALSE(sim_port_owns(port));
    EXPECT_FALSE(sim_port_close());
}

TEST_F(ComsimPort, ReadSleepsUntilEachByteAndToTheDeadline)
{
    open_with_timeout(2000);
    wake();
    uint64_t stop_bit = clock_now_us();
    uint8_t keys[6] = {};
    uint32_t got = 0;
    ASSERT_TRUE(sim_port_read(keys, 6, &got));
    ASSERT_EQ(got, 6u);
    EXPECT_EQ(keys[0], 0x55);
    EXPECT_EQ(keys[5], 0x8A);
    // The sixth byte: the repeat 230 ms after the first key byte 2.
    const sim_options &o = *sim_current_options();
    uint64_t first_key2 = stop_bit + 200 * MS + o.w1_us + o.w2_us + o.w3_us + 3 * o.byte_us;
    uint64_t sixth = first_key2 + o.resync_us + o.w2_us + o.w3_us + 3 * o.byte_us;
    // Slept in whole milliseconds, rounded down: the byte is handed over
    // when less than a millisecond of its wait is left.
    EXPECT_LE(clock_now_us(), sixth);
    EXPECT_GT(clock_now_us() + 1000, sixth);

    uint8_t complement = 0x75;
    uint32_t written = 0;
    ASSERT_TRUE(sim_port_write(&complement, 1, &written));
    EXPECT_EQ(written, 1u);
    uint8_t echo = 0;
    ASSERT_TRUE(sim_port_read(&echo, 1, &got));
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(echo, 0x75);
    EXPECT_EQ(sim_get_stats().state, SIM_SESSION);

    // The identification frame waits for its complement: after its length
    // nothing comes, and the read takes its whole time-out.
    uint8_t b = 0;
    ASSERT_TRUE(sim_port_read(&b, 1, &got));
    EXPECT_EQ(b, 13);
    uint64_t before = clock_now_us();
    ASSERT_TRUE(sim_port_read(&b, 1, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(clock_now_us() - before, 2000 * MS);
}

TEST_F(ComsimPort, SettingsFromTheEnvironment)
{
    set_sim_settings("gap=0,delay=0,w1=250");
    ASSERT_NE(sim_port_open(&refusal), nullptr);
    EXPECT_EQ(sim_current_options()->gap_us, 0u);
    EXPECT_EQ(sim_current_options()->w1_us, 250000u);
    sim_port_close();

    set_sim_settings("gap=fast");
    EXPECT_EQ(sim_port_open(&refusal), nullptr);
}

// The trace setting makes one trace for the run, however often the port is
// opened (the check opens it more than once), and never writes over a file.
TEST_F(ComsimPort, TraceSettingMakesOneTraceAndNeverWritesOverAFile)
{
    fake_files_reset();
    set_sim_settings("trace=sim.trace");
    open_with_timeout(3000);
    wake();
    uint8_t sync = 0;
    uint32_t got = 0;
    ASSERT_TRUE(sim_port_read(&sync, 1, &got));
    EXPECT_EQ(got, 1u);
    sim_port_close();
    open_with_timeout(10);
    sim_port_close();
    trace_close(SIM_TRACE);
    const std::string text = fake_files_content("sim.trace");
    auto count = [&text](const std::string &what) { return occurrences_in(text, what); };
    EXPECT_EQ(count(" open\n"), 2u);
    EXPECT_EQ(count(" close\n"), 2u);
    EXPECT_EQ(count(" purge 0F\n"), 1u);
    EXPECT_EQ(count(" break on\n"), 2u);
    EXPECT_EQ(count(" note wake-up: address 10\n"), 1u);
    EXPECT_EQ(count(" in 55 ecu\n"), 1u);

    // The file stands; the open is refused and says it was the file.
    sim_port_refusal why = SIM_PORT_OPENED;
    EXPECT_EQ(sim_port_open(&why), nullptr);
    EXPECT_EQ(why, SIM_PORT_FILE_REFUSED);
    EXPECT_EQ(fake_files_content("sim.trace"), text);
    set_sim_settings("gap=fast");
    EXPECT_EQ(sim_port_open(&why), nullptr);
    EXPECT_EQ(why, SIM_PORT_BAD_SETTINGS);
}

// A run in-process sets the simulated ECU up itself: the open then takes
// it as it stands and leaves the environment alone.
TEST_F(ComsimPort, ServesTheCurrentSimulatorWhenAsked)
{
    set_sim_settings("gap=fast");  // would refuse the open
    sim_options o;
    sim_default_options(&o);
    o.w1_us = 123000;
    sim_reset(&o, clock_now_us());
    sim_set_faults(nullptr, 0);
    sim_port_use_current_simulator(true);
    EXPECT_NE(sim_port_open(&refusal), nullptr);
    EXPECT_EQ(sim_current_options()->w1_us, 123000u);
    const sim_fault *faults = nullptr;
    EXPECT_EQ(sim_faults(&faults), 0u);
    sim_port_close();

    sim_port_use_current_simulator(false);
    EXPECT_EQ(sim_port_open(&refusal), nullptr);
}

TEST_F(ComsimPort, ClosedPortRefusesEverything)
{
    uint8_t b = 0;
    uint32_t n = 7;
    EXPECT_FALSE(sim_port_read(&b, 1, &n));
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(sim_port_write(&b, 1, &n));
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(sim_port_set_break());
    EXPECT_FALSE(sim_port_purge(15));
}

}  // namespace
