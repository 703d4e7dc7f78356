// "q" on a line that does not answer, on the virtual clock: typed at any
// time of a run on a silent line it ends the run within 3 s; other keys
// do not; on a line that answers the pass it was typed in runs to its end.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "platform/clock-fake.h"
#include "platform/clock.h"
#include "platform/console-fake.h"
#include "platform/serial-fake.h"
#include "sim/sim.h"
#include "sim/sim_port.h"
#include "tools/robust/system_state.h"

namespace {

constexpr uint64_t S = 1000000;
constexpr uint64_t QUIT_WITHIN_US = 3 * S;

class QuitOnSilentLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_console_reset();
        fake_serial_reset();
        fake_clock_reset();
        system_state_reset();
    }

    // The spinner marks drawn: one per full pass.
    static size_t full_passes()
    {
        size_t passes = 0;
        for (const fake_console_write &w : fake_console_writes())
            passes += w.column == 16 && w.row == 3 && w.text.size() == 1;
        return passes;
    }

    // The last byte the run wrote, by virtual time.
    static uint64_t last_write_us()
    {
        uint64_t at = 0;
        for (const fake_line_event &e : fake_serial_timeline())
            if (e.kind == FAKE_SERIAL_WRITE)
                at = e.time_us;
        return at;
    }
};

struct quit_case {
    const char *phase;
    uint64_t typed_us;
};

// A silent ECU costs 2 s of settling, 2.2 s of wake-up, 2 s for the key
// bytes, then read time-outs: the identification to about 30 s (with an
// echo) and 60 s a pass after it.
const quit_case QUIT_CASES[] = {
    {"port settling", 500000},    {"end of settling", 1999000}, {"wake-up", 3000000},        {"key bytes", 5000000},
    {"identification", 12000000}, {"first pass", 40000000},     {"a later pass", 150000000}, {"error memory read", 0},
};

TEST_F(QuitOnSilentLine, QTypedAtAnyTimeEndsTheRunWithinThreeSeconds)
{
    for (bool echo : {false, true}) {
        for (const quit_case &c : QUIT_CASES) {
            SCOPED_TRACE(std::string(echo ? "interface, silent ECU: " : "nothing attached: ") + c.phase);
            SetUp();
            fake_serial_set_echo(echo);
            uint64_t typed = c.typed_us;
            if (typed == 0) {
                // The 20th pass reads the fault memory after its values:
                // find when, from a run that is ended by a q at the 21st poll.
                fake_console_queue_key_at_poll(21, 'q');
                ASSERT_EQ(run_corvane({"3"}), 0);
                typed = last_write_us() - 1000000;
                SetUp();
                fake_serial_set_echo(echo);
            }
            fake_console_queue_key_at_us(typed, 'q');
            ASSERT_EQ(run_corvane({"3"}), 0);
            EXPECT_LT(clock_now_us(), typed + QUIT_WITHIN_US) << "typed at " << typed / 1000 << " ms";
            EXPECT_EQ(fake_console_row(22).substr(0, 6), "Bye...");
            // Nothing goes out once the q has been seen.
            EXPECT_LE(last_write_us(), typed + QUIT_WITHIN_US);
            EXPECT_FALSE(console_key_waiting());
        }
    }
}

// A key other than q, or one typed after the q, does not end the run: it
// goes on with full passes until a q stands last.
TEST_F(QuitOnSilentLine, OtherKeysDoNotEndTheRun)
{
    struct keys_case {
        const char *name;
        std::vector<int> keys;
    };
    const keys_case cases[] = {
        {"x", {'x'}},
        {"q then x", {'q', 'x'}},
        {"Page Down (scan code 0x51)", {0xE0, 0x51}},
        {"d", {'d'}},
    };
    for (const keys_case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        for (int key : c.keys)
            fake_console_queue_key_at_us(40 * S, key);
        fake_console_queue_key_at_us(200 * S, 'q');
        ASSERT_EQ(run_corvane({"3"}), 0);
        EXPECT_GE(clock_now_us(), 200 * S);
        EXPECT_LT(clock_now_us(), 200 * S + QUIT_WITHIN_US);
        EXPECT_GE(full_passes(), 3u);
    }
}

// "d" then "q" typed on a silent line: the run ends, and no clear request
// goes out first (it could not reach the ECU).
TEST_F(QuitOnSilentLine, NoClearGoesOutBeforeTheQuit)
{
    fake_console_queue_key_at_us(40 * S, 'd');
    fake_console_queue_key_at_us(41 * S, 'q');
    ASSERT_EQ(run_corvane({"3"}), 0);
    EXPECT_LT(clock_now_us(), 41 * S + QUIT_WITHIN_US);
    for (size_t i = 0; i + 2 < fake_serial_written().size(); ++i) {
        const std::vector<uint8_t> w = fake_serial_written();
        EXPECT_FALSE(w[i] == 0x03 && w[i + 2] == 0x05 && (i + 3 >= w.size() || w[i + 3] == 0x03)) << i;
    }
}

class QuitOnAnsweringLine : public SessionOnSimulator {};

// On a line that answers nothing waits, so nothing is looked at in a pass:
// a q typed during one is read when the pass ends, as with no watch at all.
TEST_F(QuitOnAnsweringLine, TheKeyIsTakenWhenThePassEnds)
{
    // The time of the tenth pass's end, from a run that q ends there.
    start_simulator();
    fake_console_queue_key_at_poll(11, 'q');
    ASSERT_EQ(run_corvane({"sim"}), 0);
    const std::vector<uint8_t> reference = fake_serial_written();
    const uint64_t ten_passes_end = clock_now_us();
    ASSERT_GT(ten_passes_end, 0u);
    sim_port_close();

    // The same run, a q typed a moment before the tenth pass ends.
    SetUp();
    start_simulator();
    fake_console_queue_key_at_us(ten_passes_end - 1000, 'q');
    ASSERT_EQ(run_corvane({"sim"}), 0);
    EXPECT_EQ(sim_protocol_errors(), 0u) << sim_last_protocol_error();
    EXPECT_EQ(fake_serial_written(), reference);
}

}  // namespace
