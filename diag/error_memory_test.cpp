// Fault lines on the fake console: the wording chosen by code and status,
// the count and its colour, and which records reach rows 13 to 19.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/screen.h"
#include "diag/error_memory.h"
#include "platform/console-fake.h"
#include "platform/console.h"

namespace {

const std::string BLANK_LINE(68, ' ');

// A row as the fake screen shows it after `text` was written at column 0
// over a screen filled with '#'.
std::string row_showing(const std::string &text)
{
    std::string row = text;
    row.resize(FAKE_CONSOLE_COLUMNS, '#');
    return row;
}

class FaultLines : public ::testing::Test {
protected:
    void SetUp() override { fresh(); }

    // A screen of '#', no records, and a stale live line in tmp.
    void fresh()
    {
        fake_console_reset('#', 7);
        console = console_open();
        memset(error_records, 0, sizeof error_records);
        // What the live values leave in the line buffer before a fault pass.
        snprintf(tmp, sizeof tmp, "%s", "Int. lambda:\t-102 %   ");
    }

    os_handle console = nullptr;
    char tmp[LINE_BUFFER_SIZE];
};

struct fault_case {
    error_record record;
    std::string shown;
    uint16_t colour;
};

// The fallback names the code and status and covers the row like the blank.
std::string unworded(const std::string &text)
{
    std::string s = text;
    s.resize(68, ' ');
    return s;
}

const fault_case FAULT_CASES[] = {
    {{0x1C, 0x04, 0, 0, 3}, "(3) Lambda sensor open circuit", COLOUR_YELLOW},
    {{0x1C, 0x01, 0, 0, 3}, "(3) Lambda sensor s/c to 12v", COLOUR_YELLOW},
    {{2, 0x03, 0, 0, 5}, "(5) Idle actuator (closing) s/c to 12v", COLOUR_YELLOW},
    {{2, 0x06, 0, 0, 63}, "(63) Idle actuator (closing) s/c to ground", COLOUR_YELLOW},
    {{2, 0x02, 0, 0, 64}, "(64) Idle actuator (closing) s/c to ground", COLOUR_RED},
    {{4, 0x04, 0, 0, 255}, "(255) Idle actuator (opening) open circuit", COLOUR_RED},
    {{5, 0x00, 0, 0, 9}, "(9) Crank sensor open cicuit", COLOUR_YELLOW},
    {{13, 0x00, 0, 0, 80}, "Automatic gearbox input s/c to ground", COLOUR_RED},
    {{200, 0x00, 0, 0, 1}, "Error between immobiliser and ECU", COLOUR_YELLOW},
    {{200, 0xFF, 0, 0, 1}, "Error between immobiliser and ECU", COLOUR_YELLOW},
    {{128, 0x01, 0, 0, 2}, "Knock sensor 1 signal not plausible", COLOUR_YELLOW},
    {{143, 0x00, 0, 0, 70}, "Knock evaluation circuit signal not plausible", COLOUR_RED},
    {{45, 0x08, 0, 0, 2}, "(2) Water temperature sensor implausible", COLOUR_YELLOW},
    {{45, 0x02, 0, 0, 2}, "(2) Water temperature sensor s/c to ground", COLOUR_YELLOW},
    {{138, 0x02, 0, 0, 255},
     "(255) Supercharging adjustment with throttle closed at bottom limit", COLOUR_RED},
    {{255, 0x01, 0, 0, 10}, "(10) Exhaust gas recirculator s/c to 12v", COLOUR_YELLOW},
    {{229, 0x04, 0, 0, 10}, "(10) Injector 5 open circuit", COLOUR_YELLOW},
    // Empty records and codes the ECU's table does not word.
    {{0, 0x00, 0, 0, 0}, BLANK_LINE, COLOUR_YELLOW},
    {{0, 0x01, 0, 0, 200}, BLANK_LINE, COLOUR_RED},
    {{11, 0x01, 0, 0, 1}, BLANK_LINE, COLOUR_YELLOW},
    {{254, 0x01, 0, 0, 1}, BLANK_LINE, COLOUR_YELLOW},
    // A worded code whose status has none of its bits.
    {{2, 0x08, 0, 0, 7}, unworded("(7) Fault code 2, status 0x08"), COLOUR_YELLOW},
    {{45, 0x04, 0, 0, 2}, unworded("(2) Fault code 45, status 0x04"), COLOUR_YELLOW},
    {{7, 0x04, 0, 0, 99}, unworded("(99) Fault code 7, status 0x04"), COLOUR_RED},
    {{28, 0x00, 0, 0, 0}, unworded("(0) Fault code 28, status 0x00"), COLOUR_YELLOW},
};

TEST_F(FaultLines, CodeStatusAndCountChooseTheLineAndItsColour)
{
    for (const fault_case &c : FAULT_CASES) {
        fresh();
        error_records[0] = c.record;
        draw_error_records(console, tmp);
        const std::string what = "code " + std::to_string(c.record.code) + " status " +
                                 std::to_string(c.record.status) + " count " + std::to_string(c.record.count);
        EXPECT_EQ(fake_console_row(13), row_showing(c.shown)) << what;
        EXPECT_EQ(fake_console_attribute_at(0, 13), c.colour) << what;
        EXPECT_EQ(fake_console_row(14), row_showing(BLANK_LINE)) << what;
    }
}

TEST_F(FaultLines, EveryCodeAndStatusGivesALineThatFitsTheRowWithoutAFormatLeftOver)
{
    const uint8_t statuses[] = {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0xFF};
    for (int code = 0; code < 256; ++code) {
        for (uint8_t status : statuses) {
            fresh();
            error_records[0] = {static_cast<uint8_t>(code), status, 0xAA, 0x55, 255};
            draw_error_records(console, tmp);
            const auto &writes = fake_console_writes();
            ASSERT_EQ(writes.size(), 7u);
            const std::string &text = writes[0].text;
            const std::string what = "code " + std::to_string(code) + " status " + std::to_string(status);
            EXPECT_EQ(writes[0].row, 13) << what;
            EXPECT_EQ(writes[0].column, 0) << what;
            EXPECT_FALSE(text.empty()) << what;
            EXPECT_LE(text.size(), 68u) << what;
            EXPECT_EQ(text.find_first_of("%\t\n\r"), std::string::npos) << what;
            // Only the blank line and the fallback are as wide as the row.
            if (text.size() == 68 && text != BLANK_LINE) {
                EXPECT_NE(text.find("Fault code"), std::string::npos) << what;
            }
        }
    }
}

TEST_F(FaultLines, TenRecordsShowTheFirstSeven)
{
    for (size_t i = 0; i < ERROR_RECORDS; ++i)
        error_records[i] = {1, 0, 0, 0, static_cast<uint8_t>(i + 1)};
    draw_error_records(console, tmp);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(fake_console_row(13 + i), row_showing("(" + std::to_string(i + 1) + ") ECU internal RAM error"));
    EXPECT_EQ(fake_console_row(20), std::string(80, '#'));
    EXPECT_EQ(fake_console_writes().size(), 7u);
}

TEST_F(FaultLines, AShorterLineLeavesTheTailOfTheLongerOneBefore)
{
    error_records[0] = {138, 0x01, 0, 0, 5};
    draw_error_records(console, tmp);
    const std::string longer = "(5) Supercharging adjustment with throttle closed at top limit";
    error_records[0] = {1, 0x00, 0, 0, 5};
    draw_error_records(console, tmp);
    const std::string shorter = "(5) ECU internal RAM error";
    EXPECT_EQ(fake_console_row(13), row_showing(shorter + longer.substr(shorter.size())));
    // The blank covers any worded line.
    error_records[0] = {0, 0, 0, 0, 0};
    draw_error_records(console, tmp);
    EXPECT_EQ(fake_console_row(13), row_showing(BLANK_LINE));
}

}  // namespace
