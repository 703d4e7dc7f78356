// Waking the ECU again: the pauses between wake-ups it does not answer, and
// what each outcome of a wake-up is, against the simulated ECU on the
// virtual clock.
#include "diag/rewake.h"

#include <gtest/gtest.h>

#include <cstring>

#include "link/line.h"
#include "link/serial_port.h"
#include "platform/clock-fake.h"
#include "platform/clock.h"
#include "platform/console-fake.h"
#include "platform/screen.h"
#include "platform/serial-fake.h"
#include "sim/sim.h"
#include "sim/sim_port.h"
#include "tools/robust/system_state.h"

namespace {

TEST(RewakePause, GrowsFromFiveSecondsToThirty)
{
    const uint32_t pauses[] = {5000, 5000, 10000, 20000, 30000, 30000, 30000};
    const unsigned unanswered[] = {0, 1, 2, 3, 4, 5, 1000000};
    for (size_t i = 0; i < sizeof pauses / sizeof pauses[0]; ++i)
        EXPECT_EQ(rewake_pause_ms(unanswered[i]), pauses[i]) << unanswered[i];
}

TEST(RewakeReason, SaysTheSilenceLimitAsGiven)
{
    char text[96];
    rewake_lost_reason(WAKE_NO_ANSWER, 5000000, text, sizeof text);
    EXPECT_STREQ(text, "the ECU answered nothing for 5 s");
    rewake_lost_reason(WAKE_NO_ANSWER, 2500000, text, sizeof text);
    EXPECT_STREQ(text, "the ECU answered nothing for 2.500 s");
    rewake_lost_reason(WAKE_PORT_FAILED, 5000000, text, sizeof text);
    EXPECT_STREQ(text, "the port failed: the interface is gone");
}

class Rewake : public ::testing::Test {
protected:
    void SetUp() override
    {
        system_state_reset();
        fake_clock_reset();
        fake_serial_reset();
        fake_console_reset();
        sim_default_options(&options);
    }
    void TearDown() override
    {
        if (port_handle != nullptr)
            line_close(port_handle);
        sim_port_use_current_simulator(false);
        system_state_reset();
    }

    wake_outcome wake(uint64_t lost_after_us = 5000000)
    {
        sim_reset(&options, clock_now_us());
        sim_port_use_current_simulator(true);
        if (open_serial_port(LINE_BAUD, SIMULATED_PORT_NAME) == nullptr)
            ADD_FAILURE() << "the simulated port did not open";
        return rewake_wake(nullptr, tmp, false, lost_after_us, &identification);
    }

    sim_options options{};
    char tmp[LINE_BUFFER_SIZE] = {};
    ecu_identification identification{};
};

TEST_F(Rewake, AnECUThatAnswersIsUpWithItsIdentification)
{
    EXPECT_EQ(wake(), WAKE_ANSWERED);
    EXPECT_EQ(identification.key_bytes, 6u);
    ASSERT_GE(identification.frame_count, 3);
    EXPECT_EQ(std::memcmp(identification.frames[0].bytes + 3, "0261204947", 10), 0);
    EXPECT_EQ(sim_get_stats().state, SIM_SESSION);
    EXPECT_FALSE(quit_asked());
}

// The address takes 2.2 s of a silent line and the key bytes' read 2 s
// more: a silence limit shorter than that, the last drive's too, must not
// cut the wake-up, only what follows the key bytes.
TEST_F(Rewake, ASilenceLimitShorterThanTheWakeUpStillWakesTheECU)
{
    quit_watch_limits(1000000, true);
    EXPECT_EQ(wake(1000000), WAKE_ANSWERED);
    EXPECT_EQ(identification.key_bytes, 6u);
}

TEST_F(Rewake, NoKeyBytesIsNoAnswerAndAStopAskedIsAStop)
{
    options.ecu_present = false;
    EXPECT_EQ(wake(), WAKE_NO_ANSWER);
    EXPECT_EQ(identification.key_bytes, 0u);
    line_close(port_handle);
    port_handle = nullptr;

    options.ecu_present = true;
    quit_watch_stop();
    const uint64_t before = clock_now_us();
    EXPECT_EQ(wake(), WAKE_STOPPED);
    EXPECT_EQ(sim_get_stats().wakeups, 0u);
    EXPECT_EQ(clock_now_us(), before);
}

// The ECU that answers the address and then says nothing more: no link.
TEST_F(Rewake, SilenceInTheIdentificationIsNoAnswer)
{
    options.silent_from = sim_spot{SIM_AT_IDENT_FRAME, 1, 0};
    EXPECT_EQ(wake(3000000), WAKE_NO_ANSWER);
    EXPECT_EQ(quit_watch_reason(), WATCH_ECU_SILENT);
}

}  // namespace
