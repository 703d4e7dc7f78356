// One byte each way against the fake interface and ECU: echo, complement,
// silence and an interface that does not echo.
#include "link/byte_exchange.h"

#include <gtest/gtest.h>

#include "link/link_test_support.h"

namespace {

// Runs send_byte or receive_byte once per table row on a fake port, then compares the result, the
// bytes on the line, the clock and the tally. In the transcripts w is a byte written, r a byte
// read and r- a read that timed out. A timed-out read costs 2000 ms of fake time. Each row opens
// the link and clears the tally first, so rows do not lean on each other.
enum far_side { RIGHT_COMPLEMENT, WRONG_COMPLEMENT, NOTHING, NO_ECHO };

const char *far_side_name(far_side far)
{
    switch (far) {
    case RIGHT_COMPLEMENT: return "right complement";
    case WRONG_COMPLEMENT: return "wrong complement";
    case NOTHING: return "nothing";
    case NO_ECHO: return "no echo";
    }
    return "?";
}

struct send_case {
    int mode;
    far_side far;
    int result;
    const char *line;
    uint64_t elapsed_ms;
};

TEST(ByteExchange, SendByteByModeAndFarSide)
{
    const send_case cases[] = {
        // Mode 0 reads the echo only and succeeds whatever the far side does.
        {0, RIGHT_COMPLEMENT, 0, "w55 r55", 0},
        {0, WRONG_COMPLEMENT, 0, "w55 r55", 0},
        {0, NOTHING, 0, "w55 r55", 0},
        {0, NO_ECHO, 0, "w55 rAA", 0},
        {1, RIGHT_COMPLEMENT, 0, "w55 r55 rAA", 0},
        {1, WRONG_COMPLEMENT, 2, "w55 r55 r55", 0},
        {1, NOTHING, 1, "w55 r55 r-", 2000},
        // Without an echo the answer is taken as the echo and the answer read
        // finds nothing.
        {1, NO_ECHO, 1, "w55 rAA r-", 2000},
    };
    for (const send_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << far_side_name(c.far));
        open_fake_link();
        const size_t mark = line_mark();
        // The answer is queued before the call, yet the echo is read first, as "w55 r55 rAA"
        // shows. What goes out is 0x155 & 0xFF = 0x55, so 0xAA is the right complement and 0x55 a
        // wrong one.
        switch (c.far) {
        case RIGHT_COMPLEMENT: fake_serial_queue({0xAA}); break;
        case WRONG_COMPLEMENT: fake_serial_queue({0x55}); break;
        case NOTHING: break;
        case NO_ECHO:
            fake_serial_set_echo(false);
            fake_serial_queue({0xAA});
            break;
        }
        byte_exchange_tally = byte_tally{};
        EXPECT_EQ(send_byte(0x155, c.mode), c.result);  // only the low 8 bits go out
        EXPECT_EQ(line_since(mark), c.line);
        // Compared with the clock itself, not with a difference, so the clock must stand at zero
        // when the call begins.
        EXPECT_EQ(now_ms(), c.elapsed_ms);
        EXPECT_EQ(byte_exchange_tally.sent, 1u);
        EXPECT_EQ(byte_exchange_tally.not_answered, c.result == BYTE_NO_ANSWER ? 1u : 0u);
        EXPECT_EQ(byte_exchange_tally.answered_wrongly, c.result == BYTE_WRONG_ANSWER ? 1u : 0u);
        EXPECT_EQ(byte_exchange_tally.received + byte_exchange_tally.missing, 0u);
    }
}

// The first wrong answer is kept with the send it came on, a later one
// leaves it, and only the caller clears it.
TEST(ByteExchange, TheFirstWrongAnswerIsKeptWithItsSend)
{
    open_fake_link();
    byte_exchange_tally = byte_tally{};
    byte_exchange_first_wrong = wrong_answer{};
    fake_serial_queue({0xFC, 0x0F, 0x11});
    EXPECT_EQ(send_byte(0x03, 1), BYTE_OK);
    EXPECT_EQ(byte_exchange_first_wrong.at_send, 0u);
    EXPECT_EQ(send_byte(0x0C, 1), BYTE_WRONG_ANSWER);
    EXPECT_EQ(send_byte(0x07, 1), BYTE_WRONG_ANSWER);
    EXPECT_EQ(byte_exchange_first_wrong.at_send, 2u);
    EXPECT_EQ(byte_exchange_first_wrong.sent, 0x0C);
    EXPECT_EQ(byte_exchange_first_wrong.got, 0x0F);
    byte_exchange_first_wrong = wrong_answer{};
}

struct receive_case {
    int mode;
    far_side far;
    int result;
    uint8_t dest;
    const char *line;
    uint64_t elapsed_ms;
};

TEST(ByteExchange, ReceiveByteByModeAndFarSide)
{
    // In mode 1 the 0x0F is answered with its complement 0xF0. Without an echo the read after it
    // waits out 2000 ms, but the result stays 0 because the byte itself had arrived.
    const receive_case cases[] = {
        {1, RIGHT_COMPLEMENT, 0, 0x0F, "r0F wF0 rF0", 0},
        // Nothing came: dest keeps its value and nothing is answered.
        {1, NOTHING, 1, 0x5A, "r-", 2000},
        {1, NO_ECHO, 0, 0x0F, "r0F wF0 r-", 2000},
        {0, RIGHT_COMPLEMENT, 0, 0x0F, "r0F", 0},
        {0, NOTHING, 1, 0x5A, "r-", 2000},
    };
    for (const receive_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", " << far_side_name(c.far));
        open_fake_link();
        const size_t mark = line_mark();
        if (c.far == NO_ECHO)
            fake_serial_set_echo(false);
        if (c.far != NOTHING)
            fake_serial_queue({0x0F});
        // A preset that differs from the queued 0x0F, so an untouched dest shows.
        uint8_t dest = 0x5A;
        byte_exchange_tally = byte_tally{};
        EXPECT_EQ(receive_byte(&dest, c.mode), c.result);
        EXPECT_EQ(dest, c.dest);
        EXPECT_EQ(line_since(mark), c.line);
        EXPECT_EQ(now_ms(), c.elapsed_ms);
        EXPECT_EQ(byte_exchange_tally.received, c.result == BYTE_OK ? 1u : 0u);
        EXPECT_EQ(byte_exchange_tally.missing, c.result == BYTE_NO_ANSWER ? 1u : 0u);
        // receive_byte writes the complement through line_write, not send_byte, so sent stays zero
        // in mode 1 too.
        EXPECT_EQ(byte_exchange_tally.sent + byte_exchange_tally.not_answered + byte_exchange_tally.answered_wrongly,
                  0u);
    }
}

}  // namespace
