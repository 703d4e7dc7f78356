// The five-baud wake-up and the key-byte handshake on the fake line, screen
// and virtual clock.
#include "link/wakeup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "link/link_test_support.h"
#include "platform/screen.h"

namespace {

class Wakeup : public ::testing::Test {
protected:
    void SetUp() override
    {
        console = open_fake_link('#');
        std::memset(tmp, 0, sizeof tmp);
        std::strcpy(tmp, "\\\\.\\com1");
        mark = line_mark();
        // Start-up leaves the cursor at the start of row 4 in blue.
        print_at(console, "", 0, 4, COLOUR_BLUE);
    }
    os_handle console = nullptr;
    char tmp[LINE_BUFFER_SIZE] = {};
    size_t mark = 0;
};

TEST_F(Wakeup, SendsTheAddressByBreakAndIdleThenPurges)
{
    five_baud_wakeup(port_handle);
    struct level_change {
        fake_line_event_kind kind;
        uint64_t at_ms;
    };
    const level_change expected[] = {{FAKE_SERIAL_BREAK_OFF, 0},    {FAKE_SERIAL_BREAK_ON, 400},
                                     {FAKE_SERIAL_BREAK_OFF, 1400}, {FAKE_SERIAL_BREAK_ON, 1600},
                                     {FAKE_SERIAL_BREAK_OFF, 2200}, {FAKE_SERIAL_PURGE, 2200}};
    const auto &timeline = fake_serial_timeline();
    ASSERT_EQ(timeline.size() - mark, std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(timeline[mark + i].kind, expected[i].kind);
        EXPECT_EQ(timeline[mark + i].time_us, expected[i].at_ms * 1000);
    }
    EXPECT_EQ(timeline.back().requested, 15u);
    EXPECT_EQ(fake_clock_sleeps(), std::vector<uint32_t>(11, 200));
}

TEST_F(Wakeup, ShowsOneDigitPerBitPeriodAndTheHandshakeBlanksThem)
{
    five_baud_wakeup(port_handle);
    EXPECT_EQ(fake_console_row(4).substr(0, 32), "Initialising comms: 11000001000#");
    for (int column = 0; column < 31; ++column)
        EXPECT_EQ(fake_console_attribute_at(column, 4), COLOUR_BLUE) << column;
    // Each digit is its own write, so it reaches the screen as its period ends.
    const auto &writes = fake_console_writes();
    ASSERT_EQ(writes.size(), 13u);  // the empty print_at, the label, eleven digits
    for (int period = 0; period < 11; ++period) {
        EXPECT_EQ(writes[2 + period].text.size(), 1u);
        EXPECT_EQ(writes[2 + period].column, 20 + period);
    }

    key_byte_handshake(console, tmp);
    EXPECT_EQ(fake_console_row(4), std::string(32, ' ') + std::string(48, '#'));
    // Blanked before the answer is read and shown.
    ASSERT_GE(writes.size(), 15u);
    EXPECT_EQ(writes[13].text, std::string(32, ' '));
    EXPECT_EQ(writes[13].row, 4);
    EXPECT_EQ(writes[13].attribute, COLOUR_BLUE);
    EXPECT_EQ(writes[14].text, "ECU ID: ");
}

TEST_F(Wakeup, PurgeDropsTheEchoedBreakSoTheEcuBytesComeFirst)
{
    fake_serial_queue({0x55, 0x01, 0x8A, 0x55, 0x01, 0x8A});
    five_baud_wakeup(port_handle);
    key_byte_handshake(console, tmp);
    EXPECT_EQ(fake_console_row(21).substr(0, 25), "ECU ID: 55-01-8A-55-01-8A");
}

struct handshake_case {
    const char *name;
    std::vector<uint8_t> ecu;
    const char *shown;
    std::vector<uint8_t> written;  // the complement, when one is sent
    uint64_t written_at_ms;
};

TEST_F(Wakeup, HandshakeShowsTheBytesAndAnswersKeyByteTwo)
{
    const handshake_case cases[] = {
        // The read ends on the repeated key byte 2 and the answer goes at once.
        {"six bytes", {0x55, 0x01, 0x8A, 0x55, 0x01, 0x8A}, "55-01-8A-55-01-8A", {0x75}, 0},
        {"0x01 answered 0xFE", {0x55, 0x8A, 0x01, 0x55, 0x8A, 0x01}, "55-8A-01-55-8A-01", {0xFE}, 0},
        {"0xFF answered 0x00", {0x00, 0x0F, 0xFF, 0xF0, 0xAB, 0xCD}, "00-0F-FF-F0-AB-CD", {0x00}, 0},
        // Short answers: the read waits out its time-out before the answer.
        {"five bytes", {0x55, 0x01, 0x8A, 0x55, 0x01}, "55-01-8A-55-01-..", {0x75}, 2000},
        {"three bytes", {0x55, 0x01, 0x8A}, "55-01-8A-..-..-..", {0x75}, 2000},
        // No key byte 2 to answer: nothing is sent.
        {"two bytes", {0x55, 0x01}, "55-01-..-..-..-..", {}, 0},
        {"silent ECU", {}, "..-..-..-..-..-..", {}, 0},
    };
    for (const handshake_case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const char port_name[] = "\\\\.\\com1";
        fake_serial_queue(c.ecu.data(), c.ecu.size());
        key_byte_handshake(console, tmp);

        EXPECT_EQ(fake_console_row(21), std::string("ECU ID: ") + c.shown + std::string(55, '#'));
        for (int column = 0; column < 25; ++column)
            EXPECT_EQ(fake_console_attribute_at(column, 21), COLOUR_GREEN) << column;
        EXPECT_EQ(fake_console_cursor_column(), 25);
        EXPECT_EQ(fake_console_cursor_row(), 21);
        EXPECT_EQ(fake_console_attribute(), COLOUR_GREEN);

        EXPECT_EQ(fake_serial_written(), c.written);
        const auto &timeline = fake_serial_timeline();
        if (c.written.empty()) {
            EXPECT_EQ(line_since(mark), "r" + std::to_string(c.ecu.size()) + "/6");
            EXPECT_EQ(std::memcmp(tmp + c.ecu.size(), port_name + c.ecu.size(), 6 - c.ecu.size()), 0);
            continue;
        }
        // The six-byte read, the complement, and its echo taken off the line.
        ASSERT_EQ(timeline.size() - mark, 3u);
        EXPECT_EQ(timeline[mark + 1].time_us, c.written_at_ms * 1000);
        EXPECT_EQ(timeline[mark + 2].kind, FAKE_SERIAL_READ);
        EXPECT_EQ(timeline[mark + 2].got, 1u);
        EXPECT_EQ(static_cast<uint8_t>(tmp[2]), c.written[0]);
        EXPECT_EQ(static_cast<uint8_t>(tmp[0]), c.written[0]);  // the echo
        EXPECT_EQ(fake_serial_pending(), 0u);
    }
}

}  // namespace
