// "q" on a silent line: which key codes end the run, and the byte exchange
// that stops touching the line once they are waiting.
#include "link/quit_watch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/byte_exchange.h"
#include "link/link_test_support.h"

namespace {

struct codes_case {
    const char *name;
    std::vector<uint8_t> codes;
    bool ends;
};

// The codes as the loop would read them one by one: the last decides, and
// a scan code behind its lead code is no letter.
TEST(QuitWatch, KeyCodesEndTheRunAsTheLoopWouldReadThem)
{
    const codes_case cases[] = {
        {"none", {}, false},
        {"q", {'q'}, true},
        {"Q", {'Q'}, true},
        {"other key", {'x'}, false},
        {"q then another key", {'q', 'x'}, false},
        {"another key then q", {'x', 'q'}, true},
        {"d then q", {'d', 'q'}, true},
        {"high byte with q's low bits", {0xF1}, false},
        {"Page Down: scan code 0x51", {0xE0, 0x51}, false},
        {"F-key with scan code 0x71", {0x00, 0x71}, false},
        {"q after a two-code key", {0xE0, 0x48, 'q'}, true},
        {"two-code key after q", {'q', 0xE0, 0x51}, false},
        {"lone lead code", {0x00}, false},
        {"Ctrl-Space then q", {0x00, 0x03, 'q'}, true},
    };
    for (const codes_case &c : cases)
        EXPECT_EQ(key_codes_end_run(c.codes.data(), static_cast<int>(c.codes.size())), c.ends) << c.name;
}

class QuitWatchLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        open_fake_link();
        quit_watch_on(true);
    }
    void TearDown() override { quit_watch_on(false); }
};

TEST_F(QuitWatchLine, AReadThatTimesOutLooksAtTheKeysAndTakesNone)
{
    fake_console_queue_key('q');
    EXPECT_FALSE(quit_asked());
    EXPECT_EQ(send_byte(0x55, BYTE_ANSWERED), BYTE_NO_ANSWER);
    EXPECT_TRUE(quit_asked());
    // The key stays for the loop to read.
    EXPECT_TRUE(console_key_waiting());
    EXPECT_EQ(console_read_key(), 'q');
    // From now on nothing goes out and nothing is waited for.
    const size_t mark = fake_serial_timeline().size();
    const uint64_t before = clock_now_us();
    EXPECT_EQ(send_byte(0x01, BYTE_ANSWERED), BYTE_NO_ANSWER);
    EXPECT_EQ(send_byte(0x03, BYTE_UNANSWERED), BYTE_OK);
    uint8_t byte = 0x77;
    EXPECT_EQ(receive_byte(&byte, BYTE_ANSWERED), BYTE_NO_ANSWER);
    EXPECT_EQ(byte, 0x77);
    EXPECT_EQ(line_since(mark), "");
    EXPECT_EQ(clock_now_us(), before);
    quit_watch_forget();
    EXPECT_FALSE(quit_asked());
}

// A line that answers is never waited on, so a "q" waiting changes nothing
// there; other keys do not stop the exchange on a silent line either.
TEST_F(QuitWatchLine, OnlyATimedOutReadWithAQuitWaitingStopsTheExchange)
{
    fake_console_queue_key('q');
    fake_serial_queue({0xAA});
    EXPECT_EQ(send_byte(0x55, BYTE_ANSWERED), BYTE_OK);
    EXPECT_FALSE(quit_asked());

    open_fake_link();
    quit_watch_on(true);
    fake_console_queue_key('x');
    uint8_t byte = 0;
    EXPECT_EQ(receive_byte(&byte, BYTE_ANSWERED), BYTE_NO_ANSWER);
    EXPECT_FALSE(quit_asked());
    EXPECT_EQ(send_byte(0x55, BYTE_ANSWERED), BYTE_NO_ANSWER);
    EXPECT_EQ(line_since(), "r- w55 r55 r-");
}

// The cable check and every other user of the link leave the keys alone.
TEST_F(QuitWatchLine, OffTheKeysAreNotLookedAt)
{
    quit_watch_on(false);
    fake_console_queue_key('q');
    EXPECT_EQ(send_byte(0x55, BYTE_ANSWERED), BYTE_NO_ANSWER);
    EXPECT_FALSE(quit_asked());
    EXPECT_EQ(send_byte(0x55, BYTE_ANSWERED), BYTE_NO_ANSWER);
    EXPECT_EQ(line_since(), "w55 r55 r- w55 r55 r-");
}

// What else ends the exchanges, each only where it is asked for: the ECU's
// silence from its last byte (echoes are not the ECU's), a port that refuses
// its reads or writes, a stop from a signal. Without them a silent line or a
// failing port is waited out as ever.
class WatchLimits : public QuitWatchLine {
protected:
    void SetUp() override
    {
        QuitWatchLine::SetUp();
        quit_watch_on(false);
    }
    void TearDown() override
    {
        fake_serial_set_gone(false);
        quit_watch_reset();
    }
};

TEST_F(WatchLimits, TheECUsSilenceEndsTheExchangesOnceItLastsTheLimit)
{
    quit_watch_limits(5000000, false);
    // Answered at 0, then silent: each unanswered byte waits 2 s.
    fake_serial_queue({0xAA});
    EXPECT_EQ(send_byte(0x55, BYTE_ANSWERED), BYTE_OK);
    EXPECT_EQ(send_byte(0x55, BYTE_ANSWERED), BYTE_NO_ANSWER);
    EXPECT_EQ(send_byte(0x55, BYTE_ANSWERED), BYTE_NO_ANSWER);
    EXPECT_EQ(quit_watch_reason(), WATCH_GOING);
    EXPECT_EQ(clock_now_us(), 4000000u);
    // The echo that comes is the interface's: the silence goes on.
    EXPECT_EQ(send_byte(0x55, BYTE_ANSWERED), BYTE_NO_ANSWER);
    EXPECT_EQ(quit_watch_reason(), WATCH_ECU_SILENT);
    EXPECT_TRUE(quit_asked());
    const size_t mark = fake_serial_timeline().size();
    EXPECT_EQ(send_byte(0x01, BYTE_ANSWERED), BYTE_NO_ANSWER);
    EXPECT_EQ(line_since(mark), "");
    // Forgetting the keys does not forget the silence; a new watch does.
    quit_watch_forget();
    EXPECT_TRUE(quit_asked());
    quit_watch_on(false);
    EXPECT_FALSE(quit_asked());
}

TEST_F(WatchLimits, AByteOfTheECUsFrameBreaksTheSilence)
{
    quit_watch_limits(3000000, false);
    uint8_t byte = 0;
    EXPECT_EQ(receive_byte(&byte, BYTE_ANSWERED), BYTE_NO_ANSWER);
    fake_serial_queue({0x42});
    EXPECT_EQ(receive_byte(&byte, BYTE_UNANSWERED), BYTE_OK);
    EXPECT_EQ(receive_byte(&byte, BYTE_ANSWERED), BYTE_NO_ANSWER);
    EXPECT_FALSE(quit_asked());
    EXPECT_EQ(receive_byte(&byte, BYTE_ANSWERED), BYTE_NO_ANSWER);
    EXPECT_EQ(quit_watch_reason(), WATCH_ECU_SILENT);
}

TEST_F(WatchLimits, APortThatFailsEndsTheExchangesOnlyWhereAsked)
{
    fake_serial_set_gone(true);
    EXPECT_EQ(send_byte(0x55, BYTE_ANSWERED), BYTE_NO_ANSWER);
    EXPECT_FALSE(quit_asked());

    quit_watch_limits(0, true);
    EXPECT_EQ(send_byte(0x55, BYTE_ANSWERED), BYTE_NO_ANSWER);
    EXPECT_EQ(quit_watch_reason(), WATCH_LINE_FAILED);
    // Nothing more is waited for.
    const uint64_t before = clock_now_us();
    uint8_t byte = 0;
    EXPECT_EQ(receive_byte(&byte, BYTE_ANSWERED), BYTE_NO_ANSWER);
    EXPECT_EQ(clock_now_us(), before);
    // The port back (a new open) and a new watch: the exchanges run again.
    fake_serial_set_gone(false);
    quit_watch_on(false);
    fake_serial_queue({0xAA});
    EXPECT_EQ(send_byte(0x55, BYTE_ANSWERED), BYTE_OK);
}

// The program's hook runs at every wait that brought nothing, and only
// there: a byte that comes calls it not; a reset takes it away.
int hook_calls;
void count_hook_call() { ++hook_calls; }

TEST_F(WatchLimits, TheHookRunsAfterEveryWaitThatBroughtNothing)
{
    hook_calls = 0;
    quit_watch_after_wait(count_hook_call);
    fake_serial_queue({0xAA});
    EXPECT_EQ(send_byte(0x55, BYTE_ANSWERED), BYTE_OK);
    EXPECT_EQ(hook_calls, 0);
    EXPECT_EQ(send_byte(0x55, BYTE_ANSWERED), BYTE_NO_ANSWER);
    EXPECT_EQ(hook_calls, 1);
    uint8_t byte = 0;
    EXPECT_EQ(receive_byte(&byte, BYTE_ANSWERED), BYTE_NO_ANSWER);
    EXPECT_EQ(hook_calls, 2);
    quit_watch_reset();
    EXPECT_EQ(receive_byte(&byte, BYTE_ANSWERED), BYTE_NO_ANSWER);
    EXPECT_EQ(hook_calls, 2);
}

TEST_F(WatchLimits, AStopAskedEndsTheExchangesAtTheNextWaitAndStays)
{
    fake_serial_queue({0xAA});
    quit_watch_stop();
    EXPECT_EQ(send_byte(0x55, BYTE_ANSWERED), BYTE_OK);
    EXPECT_FALSE(quit_asked());
    EXPECT_EQ(send_byte(0x55, BYTE_ANSWERED), BYTE_NO_ANSWER);
    EXPECT_EQ(quit_watch_reason(), WATCH_STOP_ASKED);
    quit_watch_on(true);
    EXPECT_EQ(quit_watch_reason(), WATCH_STOP_ASKED);
}

}  // namespace
