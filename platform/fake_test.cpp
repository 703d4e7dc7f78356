// The fakes the unit tests stand on: cell rules of the console, the line's
// echo, queue, time-outs and timeline.
#include <gtest/gtest.h>

#include "platform/clock-fake.h"
#include "platform/clock.h"
#include "platform/console-fake.h"
#include "platform/console.h"
#include "platform/serial-fake.h"
#include "platform/serial_test_support.h"

namespace {

// Runs scripted calls through the public console and serial interfaces, then reads back what the
// fakes hold: cells, cursor, clock and timeline. Both fixtures reset their fakes before each test,
// because that state is shared by the whole program. Here the screen is filled with '#' in
// attribute 0x07 while text is drawn in 15, so a cell that was written can be told from one left
// alone, even where a blank was written.
class FakeConsole : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_console_reset('#', 0x07);
        handle = console_open();
        console_set_attribute(handle, 15);
    }
    os_handle handle = nullptr;
};

// From column 3 the tab blanks cells 3 to 7, x lands in column 8 and the cursor rests on 9. The
// attribute check at column 5 shows that the blanks are really written, not skipped over.
TEST_F(FakeConsole, TabWritesBlanksToTheNextMultipleOfEight)
{
    console_set_cursor(handle, 3, 1);
    console_printf("\tx");
    EXPECT_EQ(fake_console_row(1).substr(0, 10), "###     x#");
    EXPECT_EQ(fake_console_attribute_at(5, 1), 15);
    EXPECT_EQ(fake_console_cursor_column(), 9);
}

TEST_F(FakeConsole, WritingColumn79WrapsAtOnceAndTheLastRowScrolls)
{
    console_set_cursor(handle, 79, 3);
    console_printf("a");
    EXPECT_EQ(fake_console_cursor_row(), 4);
    EXPECT_EQ(fake_console_cursor_column(), 0);

    // The newline on row 24 has no row below to go to, so the text ends up on row 23 and the
    // cursor stays on row 24.
    console_set_cursor(handle, 0, 24);
    console_printf("bottom\n");
    EXPECT_EQ(fake_console_row(23).substr(0, 6), "bottom");
    EXPECT_EQ(fake_console_row(24), std::string(80, '#'));
    EXPECT_EQ(fake_console_cursor_row(), 24);
    // The text moves up in its colour; the row that scrolls in is the fill's.
    EXPECT_EQ(fake_console_attribute_at(0, 23), 15);
    EXPECT_EQ(fake_console_row_attributes(24), std::vector<uint16_t>(80, 0x07));
}

TEST_F(FakeConsole, CarriageReturnGoesToColumnZeroOfTheSameRow)
{
    console_set_cursor(handle, 10, 2);
    console_printf("ab\rc");
    EXPECT_EQ(fake_console_row(2).substr(0, 13), "c#########ab#");
}

// The muted calls still return true, but the place (0, 9) and attribute 12 they were given are
// dropped, not stored for later. That is why x appears at (4, 4) in 15.
TEST_F(FakeConsole, MutedDrawsNothingAndKeysStillCome)
{
    console_set_cursor(handle, 4, 4);
    console_mute(true);
    console_set_title("muted");
    EXPECT_TRUE(console_set_attribute(handle, 12));
    EXPECT_TRUE(console_set_cursor(handle, 0, 9));
    console_printf("hidden");
    fake_console_queue_key('q');
    EXPECT_TRUE(console_key_waiting());
    EXPECT_EQ(console_read_key(), 'q');
    EXPECT_EQ(fake_console_output(), "");
    EXPECT_EQ(fake_console_title(), "");
    EXPECT_EQ(fake_console_row(9), std::string(80, '#'));
    // Drawing goes on where it was left before the mute.
    console_mute(false);
    console_printf("x");
    EXPECT_EQ(fake_console_row(4).substr(3, 3), "#x#");
    EXPECT_EQ(fake_console_attribute_at(4, 4), 15);
}

// Each console_key_waiting call counts as one poll, so a key set for poll 2 is missed by the first
// call and found by the second.
TEST(FakeKeys, ScheduledKeysWaitFromTheirPoll)
{
    fake_console_reset();
    fake_console_queue_key_at_poll(2, 'q');
    EXPECT_FALSE(console_key_waiting());
    EXPECT_TRUE(console_key_waiting());
    EXPECT_EQ(console_read_key(), 'q');
    EXPECT_FALSE(console_key_waiting());
}

class FakeLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests compare the clock with absolute times, so it has to start from 0 each time.
        fake_clock_reset();
        fake_serial_reset();
        port = serial_open_named("\\\\.\\com1");
        serial_timeouts t{};
        t.read_total_constant = 2000;
        serial_set_timeouts(port, &t);
    }
    os_handle port = nullptr;
};

// The written byte is read first although the other was queued before it. The read is filled
// completely, so no time-out passes and the clock stays at 0.
TEST_F(FakeLine, EchoComesAheadOfQueuedEcuBytes)
{
    fake_serial_queue({0xAA});
    uint8_t b = 0x55;
    uint32_t n = 0;
    serial_write(port, &b, 1, &n);
    uint8_t got[2] = {};
    serial_read(port, got, 2, &n);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(got[0], 0x55);
    EXPECT_EQ(got[1], 0xAA);
    EXPECT_EQ(clock_now_us(), 0u);
}

// One of three bytes arrives, so the read takes the full 2000 ms, which is 2000000 us on the
// clock. The 9 in n and the 7s in got are there to show what the read overwrites.
TEST_F(FakeLine, ShortReadWaitsOutTheTimeOutAndKeepsTheRestOfTheDestination)
{
    uint8_t got[3] = {7, 7, 7};
    uint32_t n = 9;
    fake_serial_queue({1});
    serial_read(port, got, 3, &n);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(got[1], 7);
    EXPECT_EQ(clock_now_us(), 2000000u);
}

TEST_F(FakeLine, PurgeDropsTheEchoedBreakButNotTheEcuQueue)
{
    fake_serial_queue({0x55});
    serial_set_break(port);
    serial_clear_break(port);
    serial_purge(port, 15);
    uint8_t got = 0;
    uint32_t n = 0;
    serial_read(port, &got, 1, &n);
    EXPECT_EQ(got, 0x55);
    // Positions are counted from the end, where the read is the last entry, so entries made by the
    // set-up don't matter.
    const auto &t = fake_serial_timeline();
    ASSERT_GE(t.size(), 4u);
    EXPECT_EQ(t[t.size() - 4].kind, FAKE_SERIAL_BREAK_ON);
    EXPECT_EQ(t[t.size() - 3].kind, FAKE_SERIAL_BREAK_OFF);
    EXPECT_EQ(t[t.size() - 2].kind, FAKE_SERIAL_PURGE);
    EXPECT_EQ(t[t.size() - 2].requested, 15u);
}

TEST_F(FakeLine, SecondOpenFailsWhileTheFirstIsHeld)
{
    EXPECT_EQ(serial_open_named("\\\\.\\com1"), nullptr);
    serial_close(port);
    EXPECT_NE(serial_open_named("\\\\.\\com1"), nullptr);
}

}  // namespace
