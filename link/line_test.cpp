// Which line a port name opens: the built-in simulated ECU for "\\\\.\\comsim"
// in any case, the platform's serial port for every other name.
#include "link/line.h"

#include <gtest/gtest.h>

#include <string>

#include "link/serial_port.h"
#include "link/wakeup.h"
#include "platform/clock-fake.h"
#include "platform/clock.h"
#include "platform/console-fake.h"
#include "platform/file-fake.h"
#include "platform/serial-fake.h"
#include "sim/sim.h"
#include "sim/sim_env_test_support.h"
#include "sim/sim_port.h"

namespace {

class LineOpen : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_clock_reset();
        fake_serial_reset();
    }
};

TEST_F(LineOpen, SimulatedPortByNameInAnyCase)
{
    struct name_case {
        const char *name;
        bool simulated;
    };
    const name_case cases[] = {
        {"\\\\.\\comsim", true},    {"\\\\.\\COMSIM", true},   {"\\\\.\\ComSim", true}, {"\\\\.\\comsimx", false},
        {"\\\\.\\comsi", false},    {"\\\\.\\com1", false},    {"comsim", false},       {"\\\\.\\com/sim", false},
        {"\\\\.\\comsim\\", false}, {"\\\\.\\com sim", false},
    };
    for (const name_case &c : cases) {
        SCOPED_TRACE(c.name);
        fake_serial_reset();
        os_handle port = line_open(c.name);
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(line_is_simulated(port), c.simulated);
        EXPECT_EQ(sim_port_is_open(), c.simulated);
        // The platform never hears of the simulated port.
        EXPECT_EQ(fake_serial_opened_name(), c.simulated ? std::string() : std::string(c.name));
        // Every operation goes to the line that was opened.
        serial_timeouts t{};
        t.read_total_constant = 2000;
        EXPECT_TRUE(line_set_timeouts(port, &t));
        EXPECT_EQ(fake_serial_timeouts().read_total_constant, c.simulated ? 0u : 2000u);
        EXPECT_TRUE(line_close(port));
        EXPECT_FALSE(sim_port_is_open());
        EXPECT_FALSE(fake_serial_is_open());
    }
}

TEST_F(LineOpen, NoNameOpensNothing)
{
    EXPECT_EQ(line_open(nullptr), nullptr);
    EXPECT_FALSE(sim_port_is_open());
    EXPECT_FALSE(fake_serial_is_open());
}

// The reason of a failed open comes from the platform's port, or from the
// simulated line, with the system's code; a later open that succeeds
// clears it.
TEST_F(LineOpen, SaysWhyAnOpenFailed)
{
    struct reason_case {
        serial_open_reason failure;  // the platform port's
        line_open_reason reason;     // the line's
        uint32_t code;
        const char *words;
    };
    const reason_case cases[] = {
        {SERIAL_NO_DEVICE, LINE_NO_DEVICE, 2, "no such device"},
        {SERIAL_NO_ACCESS, LINE_NO_ACCESS, 13, "permission denied"},
        {SERIAL_BUSY, LINE_BUSY, 11, "in use by another program"},
        {SERIAL_NOT_SERIAL, LINE_NOT_SERIAL, 25, "not a serial device"},
        {SERIAL_OWN_TERMINAL, LINE_OWN_TERMINAL, 0, "not a serial device but this terminal"},
        {SERIAL_REFUSED, LINE_REFUSED, 22, "refused by the system (error 22)"},
    };
    for (const reason_case &c : cases) {
        SCOPED_TRACE(c.words);
        fake_serial_reset();
        fake_serial_set_open_failure(c.failure, c.code);
        EXPECT_EQ(line_open("\\\\.\\com3"), nullptr);
        uint32_t code = 99;
        const line_open_reason failure = line_open_failure(&code);
        EXPECT_EQ(failure, c.reason);
        EXPECT_EQ(code, c.code);
        char words[80];
        format_open_failure(failure, code, words, sizeof words);
        EXPECT_STREQ(words, c.words);

        fake_serial_set_open_failure(SERIAL_OPENED, 0);
        os_handle port = line_open("\\\\.\\com3");
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(line_open_failure(&code), LINE_OPENED);
        EXPECT_EQ(code, 0u);
        line_close(port);
    }

    os_handle sim = line_open("\\\\.\\comsim");
    ASSERT_NE(sim, nullptr);
    uint32_t code = 99;
    EXPECT_EQ(line_open("\\\\.\\COMSIM"), nullptr);
    EXPECT_EQ(line_open_failure(&code), LINE_BUSY);
    line_close(sim);
    EXPECT_EQ(line_open(nullptr), nullptr);
    EXPECT_EQ(line_open_failure(&code), LINE_NO_DEVICE);
}

// The simulated line's own reasons: its settings, and a file they name.
TEST_F(LineOpen, SaysWhyTheSimulatedLineDidNotOpen)
{
    struct sim_case {
        const char *settings;
        line_open_reason reason;
        const char *words;
    };
    const sim_case cases[] = {
        {"gap=fast", LINE_BAD_SIM_SETTINGS, "the simulator's settings in CORVANE_SIM are malformed"},
        {"trace=taken.trace", LINE_SIM_FILE_REFUSED, "the simulator cannot use a file CORVANE_SIM names (said above)"},
        {"replay_trace=/no/such/folder/replay.trace", LINE_SIM_FILE_REFUSED,
         "the simulator cannot use a file CORVANE_SIM names (said above)"},
    };
    for (const sim_case &c : cases) {
        SCOPED_TRACE(c.settings);
        fake_files_reset();
        fake_files_put("taken.trace", "");
        set_sim_settings(c.settings);
        testing::internal::CaptureStderr();
        EXPECT_EQ(line_open("\\\\.\\comsim"), nullptr);
        testing::internal::GetCapturedStderr();
        uint32_t code = 99;
        EXPECT_EQ(line_open_failure(&code), c.reason);
        EXPECT_EQ(code, 0u);
        char words[80];
        format_open_failure(c.reason, code, words, sizeof words);
        EXPECT_STREQ(words, c.words);
    }
    clear_sim_settings();
    os_handle sim = line_open("\\\\.\\comsim");
    ASSERT_NE(sim, nullptr);
    uint32_t code = 99;
    EXPECT_EQ(line_open_failure(&code), LINE_OPENED);
    line_close(sim);
}

// The arrival log against the simulated ECU: the six answer bytes of a
// wake-up each with its own time, in the time one read of six may take.
TEST_F(LineOpen, ArrivalLogTimesEachByteOfARead)
{
    struct arrival_case {
        const char *name;
        bool ecu;
        size_t bytes;
    };
    const arrival_case cases[] = {{"an ECU answers", true, 6}, {"nothing answers", false, 0}};
    for (const arrival_case &c : cases) {
        SCOPED_TRACE(c.name);
        fake_clock_reset();
        fake_console_reset();
        sim_options options;
        sim_default_options(&options);
        options.ecu_present = c.ecu;
        sim_reset(&options, clock_now_us());
        sim_port_use_current_simulator(true);
        ASSERT_NE(open_serial_port(4800, "\\\\.\\comsim"), nullptr);
        five_baud_wakeup(port_handle);
        const uint64_t stop_bit = clock_now_us();

        line_log_arrivals(true);
        uint8_t keys[6] = {};
        uint32_t got = 0;
        ASSERT_TRUE(line_read(port_handle, keys, 6, &got));
        line_log_arrivals(false);
        const uint64_t returned = clock_now_us();
        uint8_t later = 0;
        uint32_t more = 0;
        line_read(port_handle, &later, 1, &more);

        EXPECT_EQ(got, c.bytes);
        const line_arrival *log = nullptr;
        ASSERT_EQ(line_arrivals(&log), c.bytes);
        // The sync byte after the stop bit's period and W1, the key bytes
        // after W2 and W3, each handed over within a millisecond of it.
        const uint64_t sync = stop_bit + 200000 + options.w1_us + options.byte_us;
        const uint64_t due[3] = {sync, sync + options.w2_us + options.byte_us,
                                 sync + options.w2_us + options.w3_us + 2 * options.byte_us};
        for (size_t i = 0; i < c.bytes; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(log[i].byte, keys[i]);
            EXPECT_EQ(log[i].read, 0u);
            if (i < 3) {
                EXPECT_LE(log[i].at_us, due[i]);
                EXPECT_GE(log[i].at_us + 1000, due[i]);
            }
        }
        if (c.bytes == 0) {
            EXPECT_EQ(returned - stop_bit, 2000000u);  // the whole read's time-out, not six
        }
        // The port's time-out is as it was, and bytes read after the log is
        // off are not kept.
        serial_timeouts t{};
        line_get_timeouts(port_handle, &t);
        EXPECT_EQ(t.read_total_constant, 2000u);
        EXPECT_EQ(line_arrivals(&log), c.bytes);
        line_close(port_handle);
        sim_port_use_current_simulator(false);
    }
}

TEST_F(LineOpen, AClosedOrUnknownHandleIsRefused)
{
    os_handle port = line_open("\\\\.\\comsim");
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(line_close(port));
    uint8_t byte = 0;
    uint32_t got = 7;
    EXPECT_FALSE(line_read(port, &byte, 1, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(line_close(port));
    EXPECT_FALSE(line_is_simulated(nullptr));
}

}  // namespace
