// Frames against the fake line: what goes out, what is answered, what lands
// in frame_buffer and what frame_counter becomes. Runs under AddressSanitizer
// too, so a write past the buffer fails.
#include "protocol/frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "link/link_test_support.h"

namespace {

// The table tests call SetUp again for each case, so all that one case leaves behind must be reset
// here. The mark is taken last, so line_since(mark) holds only what the test itself put on the
// line.
class Frame : public ::testing::Test {
protected:
    void SetUp() override
    {
        open_fake_link();
        std::memset(frame_buffer, 0, sizeof frame_buffer);
        frame_counter = 0;
        mark = line_mark();
    }
    std::vector<uint8_t> buffer() const { return std::vector<uint8_t>(frame_buffer, frame_buffer + FRAME_BUFFER_SIZE); }
    size_t mark = 0;
};

// Each sent byte shows as three events: the write, the read of its echo and the read of its
// answer, which is the complement (03 gives FC, 2A gives D5, 09 gives F6). The end byte has only
// its echo. The first 03 is the length: 0 data bytes plus 3.
TEST_F(Frame, AckFrameCarriesTheCounterAndEachByteIsEchoedAndAnswered)
{
    frame_counter = 0x2A;
    fake_serial_queue_acks({0x03, 0x2A, 0x09});
    EXPECT_EQ(send_frame(TITLE_ACK, 0), 0);
    EXPECT_EQ(line_since(mark), "w03 r03 rFC w2A r2A rD5 w09 r09 rF6 w03 r03");
    // Sending leaves the counter alone; receive_frame is what moves it on.
    EXPECT_EQ(frame_counter, 0x2A);
    EXPECT_EQ(fake_serial_pending(), 0u);
}

TEST_F(Frame, ReadRamFrameSendsItsDataThenTheEndByte)
{
    frame_counter = 0x05;
    frame_buffer[3] = 0x0A;
    frame_buffer[4] = 0x20;
    frame_buffer[5] = 0x00;
    fake_serial_queue_acks({0x06, 0x05, 0x01, 0x0A, 0x20, 0x00});
    EXPECT_EQ(send_frame(TITLE_READ_RAM, 3), 0);
    EXPECT_EQ(fake_serial_written(), (std::vector<uint8_t>{0x06, 0x05, 0x01, 0x0A, 0x20, 0x00, 0x03}));
    EXPECT_EQ(fake_serial_pending(), 0u);
    EXPECT_EQ(now_ms(), 0u);
}

struct failed_send_case {
    const char *name;
    std::vector<uint8_t> answers;  // the ECU's answers to 06 05 01 0A 20 00
    int result;
    // Each answer that does not come costs one time-out of 2000 ms; the end byte asks for no
    // answer and adds nothing.
    uint64_t elapsed_ms;
};

// A failure never stops the frame: every byte and the end byte still go out,
// and the first failure is the result.
TEST_F(Frame, FailedAcknowledgementStillSendsTheWholeFrame)
{
    // In the second case F9 is right for 06, 05 is wrong for 05 (FA is due) and the last four
    // bytes get nothing. The result stays 2 because send_frame keeps the first failure, and the
    // wait is 4 times 2000 ms.
    const failed_send_case cases[] = {
        {"wrong title answer", {0xF9, 0xFA, 0x01, 0xF5, 0xDF, 0xFF}, 2, 0},
        {"wrong answer then silence", {0xF9, 0x05}, 2, 4 * 2000},
        {"silent ECU", {}, 1, 6 * 2000},
    };
    for (const failed_send_case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        frame_counter = 0x05;
        frame_buffer[3] = 0x0A;
        frame_buffer[4] = 0x20;
        frame_buffer[5] = 0x00;
        fake_serial_queue(c.answers.data(), c.answers.size());
        EXPECT_EQ(send_frame(TITLE_READ_RAM, 3), c.result);
        EXPECT_EQ(fake_serial_written(), (std::vector<uint8_t>{0x06, 0x05, 0x01, 0x0A, 0x20, 0x00, 0x03}));
        EXPECT_EQ(now_ms(), c.elapsed_ms);
    }
}

TEST_F(Frame, SendOfThirteenDataBytesFillsTheBufferAndMoreIsRefused)
{
    // Positions 3 to 15 hold the 13 data bytes, which makes the length byte 16, the size of the
    // whole buffer.
    for (int i = 3; i < 16; ++i)
        frame_buffer[i] = static_cast<uint8_t>(i);
    frame_counter = 0x40;
    EXPECT_NE(send_frame(TITLE_READ_RAM, 13), 0);  // nobody answers
    std::vector<uint8_t> expected = {16, 0x40, TITLE_READ_RAM};
    for (int i = 3; i < 16; ++i)
        expected.push_back(static_cast<uint8_t>(i));
    expected.push_back(FRAME_END);
    EXPECT_EQ(fake_serial_written(), expected);

    const size_t before = line_mark();
    const std::vector<uint8_t> kept = buffer();
    EXPECT_EQ(send_frame(TITLE_READ_RAM, 14), FRAME_TOO_LONG);
    EXPECT_EQ(send_frame(TITLE_READ_RAM, 255), FRAME_TOO_LONG);
    EXPECT_EQ(line_since(before), "");
    // The size check stands ahead of the header writes, so a refused frame leaves even positions 0
    // to 2 as they were.
    EXPECT_EQ(buffer(), kept);
}

TEST_F(Frame, ReceiveAnswersEveryByteButTheEndByte)
{
    // The AB filling shows that receive_frame zeroes the positions the frame does not reach.
    std::memset(frame_buffer, 0xAB, sizeof frame_buffer);
    fake_serial_queue({0x03, 0x07, 0x09, 0x03});
    EXPECT_EQ(receive_frame(), 0);
    EXPECT_EQ(line_since(mark), "r03 wFC rFC r07 wF8 rF8 r09 wF6 rF6 r03");
    EXPECT_EQ(buffer(), (std::vector<uint8_t>{0x03, 0x07, 0x09, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(frame_counter, 0x08);
}

TEST_F(Frame, ReceivedCounterWrapsFromFFToZero)
{
    fake_serial_queue({0x03, 0xFF, 0x09, 0x03});
    receive_frame();
    EXPECT_EQ(frame_counter, 0x00);
}

TEST_F(Frame, SilentLineWaitsTwoTimeOutsAndLeavesTheBufferZero)
{
    std::memset(frame_buffer, 0xAB, sizeof frame_buffer);
    EXPECT_EQ(receive_frame(), 1);
    // The length byte times out and stays 0, so the body loop is skipped and the closing read at
    // position 1 times out as well. The counter then comes from the zeroed position 1, plus 1.
    EXPECT_EQ(line_since(mark), "r- r-");
    EXPECT_EQ(buffer(), std::vector<uint8_t>(16, 0));
    EXPECT_EQ(frame_counter, 1);
    EXPECT_EQ(now_ms(), 4000u);
}

TEST_F(Frame, FrameThatStopsEarlyKeepsWhatCameAndSetsTheCounter)
{
    fake_serial_queue({0x06, 0x11, 0x22, 0x33});
    EXPECT_EQ(receive_frame(), 1);
    // Position 4 fails, then the unanswered read at the same position.
    EXPECT_EQ(line_since(mark), "r06 wF9 rF9 r11 wEE rEE r22 wDD rDD r33 wCC rCC r- r-");
    EXPECT_EQ(buffer(), (std::vector<uint8_t>{0x06, 0x11, 0x22, 0x33, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(frame_counter, 0x12);
    EXPECT_EQ(now_ms(), 4000u);
}

struct length_case {
    uint8_t length;
    bool has_body;  // lengths below 2 and from 0x80 up carry none
};

// Every received length: what is answered, what is read and what is kept.
TEST_F(Frame, ReceivedLengths)
{
    // The edges: 02 has only the counter as its body, 0F puts the end byte into the last position,
    // 10 puts it one past the buffer, 7F is the largest length still positive as a signed byte and
    // 80 the first negative one.
    const length_case cases[] = {{0x00, false}, {0x01, false}, {0x02, true},  {0x0F, true},
                                 {0x10, true},  {0x7F, true},  {0x80, false}, {0xFF, false}};
    const uint8_t SENTINEL = 0xEE;
    for (const length_case &c : cases) {
        SCOPED_TRACE(testing::Message() << "length 0x" << std::hex << int{c.length});
        SetUp();
        std::vector<uint8_t> frame = {c.length};
        if (c.has_body) {
            for (int position = 1; position < c.length; ++position)
                frame.push_back(static_cast<uint8_t>(0x20 + position));
            frame.push_back(FRAME_END);
        } else {
            frame.push_back(0x77);  // taken unanswered into position 1
        }
        fake_serial_queue(frame.data(), frame.size());
        fake_serial_queue({SENTINEL});  // must stay unread

        EXPECT_EQ(receive_frame(), 0);

        const size_t answered = c.has_body ? c.length : 1;
        std::vector<uint8_t> written;
        for (size_t i = 0; i < answered; ++i)
            written.push_back(static_cast<uint8_t>(~frame[i]));
        EXPECT_EQ(fake_serial_written(), written);
        size_t reads = 0;
        for (size_t i = mark; i < fake_serial_timeline().size(); ++i)
            reads += fake_serial_timeline()[i].kind == FAKE_SERIAL_READ;
        // An answered byte costs two reads, the byte and the echo of its answer; the closing byte
        // costs one. Length 7F gives 2 * 127 + 1 = 255.
        EXPECT_EQ(reads, 2 * answered + 1);
        EXPECT_EQ(fake_serial_pending(), 1u);

        std::vector<uint8_t> kept(frame.begin(), frame.begin() + std::min(frame.size(), FRAME_BUFFER_SIZE));
        kept.resize(FRAME_BUFFER_SIZE, 0);
        EXPECT_EQ(buffer(), kept);
        EXPECT_EQ(frame_counter, static_cast<uint8_t>(frame[1] + 1));
    }
}

}  // namespace
