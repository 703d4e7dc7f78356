// A whole run against a scripted ECU on the fake line: start-up, the link
// set-up, forty full passes with two fault reads, a clear request and "q".
// The line must carry exactly the conversation, and the screen must end
// showing the last pass.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/corvane.h"
#include "diag/diag_test_support.h"
#include "diag/error_memory.h"
#include "diag/live_data.h"
#include "link/link_test_support.h"
#include "platform/screen.h"
#include "protocol/frame.h"

namespace {

constexpr uint8_t REPLY_TITLE = 0xFE;
constexpr uint8_t FAULT_TITLE = 0xFC;

const std::vector<uint8_t> LAST_AREA_2000 = {80, 0, 214, 215, 12, 32, 0, 106, 3, 0};
const std::vector<uint8_t> LAST_AREA_2010 = {185, 255, 0, 0, 204, 0, 130};

void live_pass(exchange_script &ecu, int pass)
{
    std::vector<uint8_t> a(10), b(7);
    for (size_t i = 0; i < a.size(); ++i)
        a[i] = static_cast<uint8_t>(pass * (i + 1));
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<uint8_t>(pass * (i + 3));
    if (pass == 40) {
        a = LAST_AREA_2000;
        b = LAST_AREA_2010;
    }
    system_sends(ecu, TITLE_READ_RAM, {0x0A, 0x20, 0x00});
    ecu_sends(ecu, REPLY_TITLE, a);
    system_sends(ecu, TITLE_READ_RAM, {0x07, 0x20, 0x10});
    ecu_sends(ecu, REPLY_TITLE, b);
}

void fault_read(exchange_script &ecu, const std::vector<std::vector<uint8_t>> &frames)
{
    system_sends(ecu, TITLE_READ_ERRORS);
    for (const auto &data : frames) {
        ecu_sends(ecu, FAULT_TITLE, data);
        system_sends(ecu, TITLE_ACK);
        system_sends(ecu, TITLE_READ_ERRORS);
    }
    ecu_sends(ecu, TITLE_ACK);
}

std::string padded(const std::string &text) { return text + std::string(80 - text.size(), ' '); }

TEST(DiagnosticSession, FortyPassesTwoFaultReadsAClearAndQuit)
{
    fake_clock_reset();
    fake_serial_reset();
    fake_console_reset();
    memset(frame_buffer, 0, sizeof frame_buffer);
    frame_counter = 0;

    exchange_script ecu;
    // Sync byte and key bytes, the ECU's repeat of them, then the
    // complement of key byte 2 goes back.
    fake_serial_queue({0x55, 0x01, 0x8A, 0x55, 0x01, 0x8A});
    ecu.expected_written.push_back(0x75);
    // Identification: 12 + 12 + 6 data bytes, each frame acknowledged, then
    // the ECU's answer to the last acknowledgement.
    ecu.counter = 0x3F;
    for (size_t count : {12u, 12u, 6u}) {
        ecu_sends(ecu, 0xF6, std::vector<uint8_t>(count, 0x41));
        system_sends(ecu, TITLE_ACK);
    }
    ecu_sends(ecu, TITLE_ACK);

    for (int pass = 1; pass <= 40; ++pass) {
        live_pass(ecu, pass);
        if (pass == 20)
            fault_read(ecu, {{0x02, 0x01, 0, 0, 70}, {0x0D, 0x00, 0, 0, 5, 0xC8, 0x00, 0, 0, 1}});
        if (pass == 40)
            fault_read(ecu, {{0x1C, 0x04, 0, 0, 3}});
    }
    system_sends(ecu, TITLE_CLEAR_ERRORS);
    ecu_sends(ecu, TITLE_ACK);

    fake_console_queue_key_at_poll(41, 'd');
    fake_console_queue_key_at_poll(42, 'q');

    char program[] = "corvane";
    char port[] = "3";
    char *argv[] = {program, port, nullptr};
    EXPECT_EQ(corvane_main(2, argv), 0);

    EXPECT_EQ(fake_serial_opened_name(), "\\\\.\\com3");
    EXPECT_EQ(fake_serial_written(), ecu.expected_written);
    EXPECT_EQ(fake_serial_pending(), 0u);
    EXPECT_FALSE(fake_serial_is_open());
    // The settle wait and the wake-up's bit periods: no exchange timed out.
    EXPECT_EQ(now_ms(), 2000u + 2200u);
    EXPECT_EQ(fake_console_polls(), 43u);

    // Forty spins end on the hyphen.
    EXPECT_EQ(fake_console_row(3).substr(0, 18), "Hit 'q' to quit -" + std::string(1, ' '));

    const std::string rows[][2] = {
        {"Revs:           3200 rpm     ", "Water temp:     105 degrees    "},
        {"Air temp:       106 degrees    ", "Throttle:       5 degrees    "},
        {"Mass air flow:  51 m^3/hr    ", "Ign. advance:   -1 degrees    "},
        {"Injector time:  1.2 ms   ", "Battery:        13.0 V   "},
        {"Speed:          255 kph   ", "Lambda:         1.00 V   "},
        {"Int. lambda:    1 %   ", ""},
    };
    for (int i = 0; i < 6; ++i) {
        const std::string row = fake_console_row(5 + i);
        EXPECT_EQ(row.substr(0, rows[i][0].size()), rows[i][0]) << 5 + i;
        EXPECT_EQ(row.substr(40, rows[i][1].size()), rows[i][1]) << 5 + i;
    }
    EXPECT_EQ(fake_console_attribute_at(16, 5), COLOUR_GREEN);
    EXPECT_EQ(fake_console_attribute_at(56, 5), COLOUR_GREEN);
    EXPECT_EQ(fake_console_attribute_at(16, 6), COLOUR_YELLOW);
    EXPECT_EQ(fake_console_attribute_at(56, 8), COLOUR_GREEN);

    // The second read's one fault over the first read's longer line.
    const std::string first = "(70) Idle actuator (closing) s/c to 12v";
    const std::string second = "(3) Lambda sensor open circuit";
    EXPECT_EQ(fake_console_row(13), padded(second + first.substr(second.size())));
    EXPECT_EQ(fake_console_attribute_at(0, 13), COLOUR_YELLOW);
    for (int row = 14; row <= 19; ++row)
        EXPECT_EQ(fake_console_row(row), padded("")) << row;
    EXPECT_EQ(fake_console_row(20), padded(""));
    EXPECT_EQ(fake_console_row(21), padded("ECU ID: 55-01-8A-55-01-8A***"));
    EXPECT_EQ(fake_console_row(22), padded("Bye..."));
    EXPECT_EQ(fake_console_output().find("Error in"), std::string::npos);
}

}  // namespace
