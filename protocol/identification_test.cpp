// The identification exchange against a scripted ECU, and the whole link
// set-up from the wake-up to the last "*".
#include "protocol/identification.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "link/link_test_support.h"
#include "link/wakeup.h"
#include "platform/screen.h"
#include "protocol/frame.h"

namespace {

const char KEY_BYTES_SHOWN[] = "ECU ID: 55-01-8A-55-01-8A";

// Queues what the ECU sends and answers, and collects what the system must
// write in reply: the complement of every ECU byte but the end byte, and an
// acknowledgement frame carrying the ECU's counter plus 1.
struct identification_ecu {
    uint8_t counter = 0x40;
    std::vector<uint8_t> expected;

    void frame(uint8_t length)
    {
        std::vector<uint8_t> bytes = {length};
        if (static_cast<int8_t>(length) < 2) {
            bytes.push_back(counter);  // no body: taken unanswered into position 1
        } else {
            bytes.push_back(counter);
            for (int position = 2; position < length; ++position)
                bytes.push_back(static_cast<uint8_t>(0xA0 + position));
            bytes.push_back(FRAME_END);
        }
        fake_serial_queue(bytes.data(), bytes.size());
        const size_t answered = static_cast<int8_t>(length) < 2 ? 1 : length;
        for (size_t i = 0; i < answered; ++i)
            expected.push_back(static_cast<uint8_t>(~bytes[i]));
    }

    // The system's acknowledgement after a frame with counter `received`.
    void ack(uint8_t received, bool answered = true)
    {
        const uint8_t ours = static_cast<uint8_t>(received + 1);
        if (answered)
            fake_serial_queue_acks({0x03, ours, TITLE_ACK});
        expected.insert(expected.end(), {0x03, ours, TITLE_ACK, FRAME_END});
    }

    void frame_and_ack(uint8_t length)
    {
        frame(length);
        ack(counter);
        counter = static_cast<uint8_t>(counter + 2);
    }
};

class Identification : public ::testing::Test {
protected:
    void SetUp() override
    {
        console = open_fake_link();
        std::memset(frame_buffer, 0, sizeof frame_buffer);
        frame_counter = 0;
        print_at(console, KEY_BYTES_SHOWN, 0, 21, COLOUR_GREEN);
    }
    os_handle console = nullptr;
};

struct identification_case {
    const char *name;
    std::vector<uint8_t> lengths;
    int silent_tries;  // receives on a line that has fallen silent
    int result;
};

TEST_F(Identification, AcknowledgesFramesUntilThirtyDataBytes)
{
    const identification_case cases[] = {
        {"totals 12, 24, 30", {15, 15, 9}, 0, 0},
        {"totals 12, 24, 36", {15, 15, 15}, 0, 0},
        {"an empty frame counts nothing", {15, 3, 15, 9}, 0, 0},
        // A negative length (0x81: -130 data bytes) wraps the total past 30.
        {"length from 0x80 up", {15, 0x81}, 0, 0},
        // A silent frame counts -3: from 0 the total wraps to 253.
        {"silent ECU", {}, 1, 1},
        // From 12 down by 3 to 0, then the wrap.
        {"ECU falls silent", {15}, 5, 1},
    };
    for (const identification_case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        identification_ecu ecu;
        for (uint8_t length : c.lengths)
            ecu.frame_and_ack(length);
        uint8_t counter = 0;  // a silent receive leaves position 1 zero
        for (int i = 0; i < c.silent_tries; ++i)
            ecu.ack(counter, false);
        if (c.silent_tries == 0)
            ecu.frame(3);  // the answer to the last acknowledgement

        EXPECT_EQ(read_ecu_identification(), c.result);

        const size_t frames = c.lengths.size() + c.silent_tries;
        EXPECT_EQ(fake_serial_written(), ecu.expected);
        EXPECT_EQ(fake_serial_pending(), 0u);
        const std::string shown = KEY_BYTES_SHOWN + std::string(frames, '*');
        EXPECT_EQ(fake_console_output(), shown);
        EXPECT_EQ(fake_console_row(21), shown + std::string(80 - shown.size(), ' '));
        if (c.silent_tries == 0) {
            EXPECT_EQ(now_ms(), 0u);  // no read waited
        }
        // Each frame is kept as it came, length byte first; a silent one as
        // the zeros it left, not whole.
        ASSERT_EQ(identification_frame_count, static_cast<int>(frames));
        for (size_t i = 0; i < frames; ++i) {
            SCOPED_TRACE(i);
            const identification_frame &kept = identification_frames[i];
            const bool came = i < c.lengths.size();
            EXPECT_EQ(kept.whole, came);
            EXPECT_EQ(kept.bytes[0], came ? c.lengths[i] : 0);
        }
    }
}

TEST_F(Identification, EndlessEmptyFramesAreCutOffAndTheRowStaysWhole)
{
    identification_ecu ecu;
    for (int i = 0; i < IDENTIFICATION_MAX_FRAMES; ++i)
        ecu.frame_and_ack(3);
    ecu.frame(3);
    const size_t final_frame = ecu.expected.size();
    ecu.frame_and_ack(3);  // would follow an acknowledgement never sent

    EXPECT_EQ(read_ecu_identification(), 0);

    ecu.expected.resize(final_frame);
    EXPECT_EQ(fake_serial_written(), ecu.expected);
    const std::string shown = KEY_BYTES_SHOWN + std::string(IDENTIFICATION_MAX_FRAMES, '*') + " too many frames";
    ASSERT_LE(shown.size(), 79u);
    EXPECT_EQ(fake_console_row(21), shown + std::string(80 - shown.size(), ' '));
    EXPECT_EQ(fake_console_cursor_row(), 21);
    EXPECT_EQ(fake_console_attribute_at(static_cast<int>(shown.size()) - 1, 21), COLOUR_GREEN);
}

// The link set-up as start-up runs it once the port has settled: the cursor
// to row 4 in blue, the wake-up, the key-byte handshake and the
// identification, against one scripted ECU.
TEST(LinkSetUp, FromInitialisingCommsToTheLastStar)
{
    os_handle console = open_fake_link('#');
    std::memset(frame_buffer, 0, sizeof frame_buffer);
    frame_counter = 0;
    char tmp[LINE_BUFFER_SIZE] = "\\\\.\\com1";
    const size_t mark = line_mark();

    fake_serial_queue({0x55, 0x01, 0x8A, 0x55, 0x01, 0x8A});
    identification_ecu ecu;
    ecu.expected.push_back(0x75);  // the complement of key byte 2
    ecu.frame_and_ack(15);
    ecu.frame_and_ack(15);
    ecu.frame_and_ack(9);
    ecu.frame(3);

    print_at(console, "", 0, 4, COLOUR_BLUE);
    five_baud_wakeup(port_handle);
    key_byte_handshake(console, tmp);
    read_ecu_identification();

    EXPECT_EQ(fake_serial_written(), ecu.expected);
    EXPECT_EQ(fake_serial_pending(), 0u);
    const std::string line = line_since(mark);
    EXPECT_EQ(line.substr(0, 64), "idle break idle break idle purge15 r6/6 w75 r75 r0F wF0 rF0 r40 ");
    EXPECT_EQ(now_ms(), 2200u);  // the bit periods only: nothing timed out

    EXPECT_EQ(fake_console_row(4), std::string(32, ' ') + std::string(48, '#'));
    EXPECT_EQ(fake_console_row(21), "ECU ID: 55-01-8A-55-01-8A***" + std::string(52, '#'));
    for (int column = 0; column < 28; ++column)
        EXPECT_EQ(fake_console_attribute_at(column, 21), COLOUR_GREEN) << column;
    EXPECT_EQ(fake_console_output(), "Initialising comms: 11000001000                                "
                                     "ECU ID: 55-01-8A-55-01-8A***");
}

}  // namespace
