// Fault lines on the fake console: the wording chosen by code and status,
// the count and its colour, and which records reach rows 13 to 19.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "diag/diag_test_support.h"
#include "diag/error_memory.h"
#include "link/link_test_support.h"
#include "platform/console-fake.h"
#include "platform/console.h"
#include "platform/screen.h"
#include "protocol/frame.h"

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
    {{5, 0x00, 0, 0, 9}, "(9) Crank sensor open cicuit", COLOUR_YELLOW},  // "cicuit" on purpose
    {{13, 0x00, 0, 0, 80}, "Automatic gearbox input s/c to ground", COLOUR_RED},
    {{200, 0x00, 0, 0, 1}, "Error between immobiliser and ECU", COLOUR_YELLOW},
    {{200, 0xFF, 0, 0, 1}, "Error between immobiliser and ECU", COLOUR_YELLOW},
    {{128, 0x01, 0, 0, 2}, "Knock sensor 1 signal not plausible", COLOUR_YELLOW},
    {{143, 0x00, 0, 0, 70}, "Knock evaluation circuit signal not plausible", COLOUR_RED},
    {{45, 0x08, 0, 0, 2}, "(2) Water temperature sensor implausible", COLOUR_YELLOW},
    {{45, 0x02, 0, 0, 2}, "(2) Water temperature sensor s/c to ground", COLOUR_YELLOW},
    {{138, 0x02, 0, 0, 255}, "(255) Supercharging adjustment with throttle closed at bottom limit", COLOUR_RED},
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

// Every code the ECU words, with its wording, written out here from the
// ECU's fault table on its own rather than taken from the code under test,
// so that a wrong code number or a changed letter in any line shows. A code
// has one line whatever its status, or a line for bit 0, for bit 1 and for
// a third bit: bit 2, but bit 3 for the water temperature sensor.
struct code_wording {
    uint8_t code;
    const char *any_status;
    const char *bit_0 = nullptr;
    const char *bit_1 = nullptr;
    const char *third = nullptr;
    uint8_t third_bit = 0x04;
};

// clang-format off
const code_wording ECU_FAULT_WORDING[] = {
    {1, "(%d) ECU internal RAM error"},
    {2, nullptr, "(%d) Idle actuator (closing) s/c to 12v", "(%d) Idle actuator (closing) s/c to ground", "(%d) Idle actuator (closing) open circuit"},
    {3, "(%d) Fuel pump relay s/c to 12v"},
    {4, nullptr, "(%d) Idle actuator (opening) s/c to 12v", "(%d) Idle actuator (opening) s/c to ground", "(%d) Idle actuator (opening) open circuit"},
    // "cicuit" is the line's long-standing spelling, kept on purpose.
    {5, "(%d) Crank sensor open cicuit"},
    {6, "(%d) ECU internal ROM/EPROM error"},
    {7, nullptr, "(%d) Air flow meter s/c to 12v", "(%d) Air flow meter s/c to ground or o/c"},
    {8, nullptr, "(%d) Cam sensor s/c to 12v or o/c", "(%d) Cam sensor s/c to ground"},
    {9, "(%d) Speed signal not plausible"},
    {10, nullptr, "(%d) Lambda integrator FR upper limit", "(%d) Lambda integrator FR lower limit"},
    {12, nullptr, "(%d) Throttle position sensor past max (253)", "(%d) Throttle position sensor past min (5)"},
    {13, "Automatic gearbox input s/c to ground"},
    {16, nullptr, "(%d) Modular manifold command s/c to 12v", "(%d) Modular manifold command s/c to ground", "(%d) Modular manifold command open circuit"},
    {22, nullptr, "(%d) Timing variator s/c to 12v", "(%d) Timing variator s/c to ground", "(%d) Timing variator open circuit"},
    {24, "(%d) Cooling fan signal not plausible"},
    {28, nullptr, "(%d) Lambda sensor s/c to 12v", "(%d) Lambda sensor s/c to ground", "(%d) Lambda sensor open circuit"},
    {34, nullptr, "(%d) Purge canister s/c to 12v", "(%d) Purge canister s/c to ground", "(%d) Purge canister open circuit"},
    {37, nullptr, "(%d) Battery voltage over maximum", "(%d) Battery voltage under minimum"},
    {44, nullptr, "(%d) Air temperature sensor s/c to 12v or o/c", "(%d) Air temperature sensor s/c to ground"},
    {45, nullptr, "(%d) Water temperature sensor s/c to 12v or o/c", "(%d) Water temperature sensor s/c to ground", "(%d) Water temperature sensor implausible", 0x08},
    {55, "(%d) Crank sensor signal implausible"},
    {80, nullptr, "(%d) Waste gate s/c to 12v", "(%d) Waste gate s/c to ground", "(%d) Waste gate open circuit"},
    {102, nullptr, "(%d) FRA self-adaptation parameters beyond upper limit", "(%d) FRA self-adaptation parameters beyond lower limit"},
    {103, nullptr, "(%d) DTV self-adaptation parameters beyond upper limit", "(%d) DTV self-adaptation parameters beyond lower limit"},
    {104, nullptr, "(%d) TRA self-adaptation parameters beyond upper limit", "(%d) TRA self-adaptation parameters beyond lower limit"},
    {128, "Knock sensor 1 signal not plausible"},
    {129, "Knock sensor 2 signal not plausible"},
    {133, "(%d) Supercharging pressure at top limit"},
    {137, nullptr, "(%d) Pressure sensor above maximum", "(%d) Pressure sensor below minimum"},
    {138, nullptr, "(%d) Supercharging adjustment with throttle closed at top limit", "(%d) Supercharging adjustment with throttle closed at bottom limit"},
    {143, "Knock evaluation circuit signal not plausible"},
    {200, "Error between immobiliser and ECU"},
    {225, nullptr, "(%d) Injector 1 s/c to 12v", "(%d) Injector 1 s/c to ground", "(%d) Injector 1 open circuit"},
    {226, nullptr, "(%d) Injector 2 s/c to 12v", "(%d) Injector 2 s/c to ground", "(%d) Injector 2 open circuit"},
    {227, nullptr, "(%d) Injector 3 s/c to 12v", "(%d) Injector 3 s/c to ground", "(%d) Injector 3 open circuit"},
    {228, nullptr, "(%d) Injector 4 s/c to 12v", "(%d) Injector 4 s/c to ground", "(%d) Injector 4 open circuit"},
    {229, nullptr, "(%d) Injector 5 s/c to 12v", "(%d) Injector 5 s/c to ground", "(%d) Injector 5 open circuit"},
    {255, nullptr, "(%d) Exhaust gas recirculator s/c to 12v", "(%d) Exhaust gas recirculator s/c to ground", "(%d) Exhaust gas recirculator open circuit"},
};
// clang-format on

// A worded line as drawn with `count`; the lines without "(%d)" show none.
std::string with_count(const char *wording, int count)
{
    std::string line = wording;
    const size_t at = line.find("%d");
    if (at != std::string::npos)
        line.replace(at, 2, std::to_string(count));
    return line;
}

struct status_and_line {
    uint8_t status;
    std::string line;       // with "%d" still in it
    bool fallback = false;  // padded over the row once the count is in
};

// The statuses worth drawing for one code, and the line each must choose.
std::vector<status_and_line> statuses_of(const code_wording &w)
{
    if (w.any_status != nullptr) {
        std::vector<status_and_line> all;
        for (uint8_t status : {0x00, 0x01, 0x02, 0x04, 0x08, 0xFF})
            all.push_back({status, w.any_status});
        return all;
    }
    const uint8_t tested = static_cast<uint8_t>(0x03 | (w.third != nullptr ? w.third_bit : 0));
    const uint8_t untested = static_cast<uint8_t>(~tested);
    char fallback[64];
    snprintf(fallback, sizeof fallback, "(%%d) Fault code %d, status 0x%02X", w.code, untested);
    std::vector<status_and_line> by_bit = {
        {0x01, w.bit_0},
        {0x02, w.bit_1},
        // The first bit set in the order bit 0, bit 1, third bit wins.
        {0xFF, w.bit_0},
        {static_cast<uint8_t>(0x02 | w.third_bit), w.bit_1},
        // None of the bits the wording tests.
        {untested, fallback, true},
    };
    if (w.third != nullptr)
        by_bit.push_back({w.third_bit, w.third});
    return by_bit;
}

TEST_F(FaultLines, EveryWordedCodeShowsItsLineForEachStatusBitItTests)
{
    for (const code_wording &w : ECU_FAULT_WORDING) {
        for (const status_and_line &s : statuses_of(w)) {
            for (int count : {0, 63, 64, 255}) {
                fresh();
                error_records[0] = {w.code, s.status, 0, 0, static_cast<uint8_t>(count)};
                draw_error_records(console, tmp);
                const std::string what = "code " + std::to_string(w.code) + " status " + std::to_string(s.status) +
                                         " count " + std::to_string(count);
                const std::string line = with_count(s.line.c_str(), count);
                EXPECT_EQ(fake_console_row(13), row_showing(s.fallback ? unworded(line) : line)) << what;
                EXPECT_EQ(fake_console_attribute_at(0, 13), count >= 64 ? COLOUR_RED : COLOUR_YELLOW) << what;
            }
        }
    }
}

TEST_F(FaultLines, EveryCodeWithoutWordingShowsTheBlankLine)
{
    for (int code = 0; code < 256; ++code) {
        bool worded = false;
        for (const code_wording &w : ECU_FAULT_WORDING)
            worded = worded || w.code == code;
        if (worded)
            continue;
        for (uint8_t status : {0x00, 0x01, 0x02, 0x04, 0x08, 0xFF}) {
            fresh();
            error_records[0] = {static_cast<uint8_t>(code), status, 0, 0, 5};
            draw_error_records(console, tmp);
            EXPECT_EQ(fake_console_row(13), row_showing(BLANK_LINE)) << "code " << code << " status " << +status;
        }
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

// A title the ECU puts on its fault frames; only 0x09 means anything.
constexpr uint8_t FAULT_TITLE = 0xFC;

// The fault memory read against a scripted ECU on the fake line.
class ErrorMemoryRead : public ::testing::Test {
protected:
    void SetUp() override
    {
        console = open_fake_link('#');
        memset(frame_buffer, 0, sizeof frame_buffer);
        memset(error_records, 0xEE, sizeof error_records);
        frame_counter = 0x10;
        script = exchange_script{};
        script.counter = 0x10;
        snprintf(tmp, sizeof tmp, "%s", "Int. lambda:\t-102 %   ");
        // Where the live values leave the cursor: after the integrator line.
        print_at(console, tmp, 0, 10, COLOUR_GREEN);
        mark = line_mark();
    }

    // One fault frame acknowledged, then the next request, back to back.
    void fault_frame(const std::vector<uint8_t> &data)
    {
        ecu_sends(script, FAULT_TITLE, data);
        system_sends(script, TITLE_ACK);
        system_sends(script, TITLE_READ_ERRORS);
    }

    void end_frame() { ecu_sends(script, TITLE_ACK); }

    size_t mark = 0;
    os_handle console = nullptr;
    char tmp[LINE_BUFFER_SIZE];
    exchange_script script;
};

bool same_record(const error_record &a, const error_record &b)
{
    return a.code == b.code && a.status == b.status && a.aux1 == b.aux1 && a.aux2 == b.aux2 && a.count == b.count;
}

TEST_F(ErrorMemoryRead, TwoOneFaultFramesAreAcknowledgedAndRequestedInTurn)
{
    system_sends(script, TITLE_READ_ERRORS);
    fault_frame({0x1C, 0x04, 0x00, 0x00, 0x03});
    fault_frame({0x02, 0x03, 0x11, 0x22, 0x40});
    end_frame();

    error_memory_pass(console, tmp);

    EXPECT_EQ(written_since(mark), script.expected_written);
    EXPECT_EQ(fake_serial_pending(), 0u);
    EXPECT_EQ(frame_counter, script.counter);
    // The acknowledgement and the request after it carry the same counter.
    const std::vector<uint8_t> &w = script.expected_written;
    // Request 0..3, answers to the 8-byte fault frame 4..11, then the
    // acknowledgement 12..15 and the next request 16..19.
    ASSERT_GE(w.size(), 20u);
    EXPECT_EQ(w[1], 0x10);
    EXPECT_EQ(w[12 + 2], TITLE_ACK);
    EXPECT_EQ(w[12 + 1], 0x12);
    EXPECT_EQ(w[16 + 2], TITLE_READ_ERRORS);
    EXPECT_EQ(w[16 + 1], 0x12);

    EXPECT_TRUE(same_record(error_records[0], {0x1C, 0x04, 0x00, 0x00, 0x03}));
    EXPECT_TRUE(same_record(error_records[1], {0x02, 0x03, 0x11, 0x22, 0x40}));
    for (size_t i = 2; i < ERROR_RECORDS; ++i)
        EXPECT_TRUE(same_record(error_records[i], {0, 0, 0, 0, 0})) << i;

    EXPECT_EQ(fake_console_row(13), row_showing("(3) Lambda sensor open circuit"));
    EXPECT_EQ(fake_console_attribute_at(0, 13), COLOUR_YELLOW);
    EXPECT_EQ(fake_console_row(14), row_showing("(64) Idle actuator (closing) s/c to 12v"));
    EXPECT_EQ(fake_console_attribute_at(0, 14), COLOUR_RED);
    for (int row = 15; row <= 19; ++row)
        EXPECT_EQ(fake_console_row(row), row_showing(BLANK_LINE)) << row;
}

TEST_F(ErrorMemoryRead, EndFrameAtOnceTakesNoRecordAndSendsOneRequest)
{
    system_sends(script, TITLE_READ_ERRORS);
    end_frame();
    error_memory_pass(console, tmp);
    EXPECT_EQ(written_since(mark), script.expected_written);
    for (int row = 13; row <= 19; ++row)
        EXPECT_EQ(fake_console_row(row), row_showing(BLANK_LINE)) << row;
}

TEST_F(ErrorMemoryRead, SilentEcuEndsTheReadWithBlankRows)
{
    error_memory_pass(console, tmp);
    EXPECT_EQ(written_since(mark), (std::vector<uint8_t>{0x03, 0x10, 0x07, 0x03}));
    // Three unanswered request bytes and the reply's two reads: one
    // request's worth of time-outs, then the loop has the line back.
    EXPECT_EQ(now_ms(), 5u * 2000u);
    for (size_t i = 0; i < ERROR_RECORDS; ++i)
        EXPECT_TRUE(same_record(error_records[i], {0, 0, 0, 0, 0})) << i;
    for (int row = 13; row <= 19; ++row)
        EXPECT_EQ(fake_console_row(row), row_showing(BLANK_LINE)) << row;
}

struct frame_length_case {
    const char *name;
    std::vector<uint8_t> data;  // of the one fault frame before the end frame
    error_record first;
    error_record second;
};

// Frames of 9 to 12 take their second record from what follows the data:
// the end byte, then the zeros of the cleared buffer.
TEST_F(ErrorMemoryRead, FrameLengthDecidesHowManyRecordsItGives)
{
    const frame_length_case cases[] = {
        {"length 8", {1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, {0, 0, 0, 0, 0}},
        {"length 9", {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5}, {6, 0x03, 0, 0, 0}},
        {"length 10", {1, 2, 3, 4, 5, 6, 7}, {1, 2, 3, 4, 5}, {6, 7, 0x03, 0, 0}},
        {"length 12", {1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 5}, {6, 7, 8, 9, 0x03}},
        {"length 13", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}},
        {"length 14", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}},
        {"length 15", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, {1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}},
    };
    for (const frame_length_case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        system_sends(script, TITLE_READ_ERRORS);
        fault_frame(c.data);
        end_frame();
        read_error_memory();
        EXPECT_EQ(written_since(mark), script.expected_written);
        EXPECT_EQ(fake_serial_pending(), 0u);
        EXPECT_TRUE(same_record(error_records[0], c.first));
        EXPECT_TRUE(same_record(error_records[1], c.second));
        EXPECT_TRUE(same_record(error_records[2], {0, 0, 0, 0, 0}));
    }
}

TEST_F(ErrorMemoryRead, ShortOrNegativeLengthEndsTheReadLikeTheEndFrame)
{
    struct ending {
        const char *name;
        std::vector<uint8_t> bytes;  // the ECU's reply to the first request
        size_t answered;
    };
    const ending endings[] = {
        // One byte after the length is read, unanswered, into position 1.
        {"length 0x80", {0x80, 0x11}, 1},
        {"length 0xFF", {0xFF, 0x11}, 1},
        {"length 7", {0x07, 0x11, FAULT_TITLE, 1, 2, 3, 4, 0x03}, 7},
    };
    for (const ending &e : endings) {
        SCOPED_TRACE(e.name);
        SetUp();
        system_sends(script, TITLE_READ_ERRORS);
        ecu_sends_bytes(script, e.bytes, e.answered);
        error_memory_pass(console, tmp);
        EXPECT_EQ(written_since(mark), script.expected_written);
        EXPECT_EQ(fake_serial_pending(), 0u);
        EXPECT_EQ(fake_console_row(13), row_showing(BLANK_LINE));
    }
}

TEST_F(ErrorMemoryRead, RecordsBeyondTheTenthAreAcknowledgedAndDropped)
{
    system_sends(script, TITLE_READ_ERRORS);
    for (uint8_t f = 0; f < 6; ++f) {
        const uint8_t a = static_cast<uint8_t>(2 * f + 1), b = static_cast<uint8_t>(2 * f + 2);
        fault_frame({1, 0, 0, 0, a, 1, 0, 0, 0, b});
    }
    end_frame();
    // Under AddressSanitizer a record written past the tenth fails here.
    error_memory_pass(console, tmp);

    EXPECT_EQ(written_since(mark), script.expected_written);
    EXPECT_EQ(fake_serial_pending(), 0u);
    for (size_t i = 0; i < ERROR_RECORDS; ++i)
        EXPECT_TRUE(same_record(error_records[i], {1, 0, 0, 0, static_cast<uint8_t>(i + 1)})) << i;
    EXPECT_EQ(fake_console_row(19), row_showing("(7) ECU internal RAM error"));
    EXPECT_EQ(fake_console_row(20), std::string(80, '#'));
}

TEST_F(ErrorMemoryRead, EcuThatNeverEndsIsReadOnlyUpToTheBound)
{
    system_sends(script, TITLE_READ_ERRORS);
    for (int f = 0; f < MAX_FAULT_FRAMES; ++f) {
        ecu_sends(script, FAULT_TITLE, {1, 0, 0, 0, static_cast<uint8_t>(f)});
        system_sends(script, TITLE_ACK);
        if (f + 1 < MAX_FAULT_FRAMES)
            system_sends(script, TITLE_READ_ERRORS);
    }
    const std::vector<uint8_t> expected = script.expected_written;
    // More the ECU would go on sending; none of it is asked for.
    const uint8_t more[] = {0x08, 0x55, FAULT_TITLE, 1, 0, 0, 0, 9, 0x03};
    fake_serial_queue(more, sizeof more);

    error_memory_pass(console, tmp);

    EXPECT_EQ(written_since(mark), expected);
    EXPECT_EQ(fake_serial_pending(), sizeof more);
    EXPECT_TRUE(same_record(error_records[9], {1, 0, 0, 0, 9}));
    EXPECT_EQ(fake_console_row(13), row_showing("(0) ECU internal RAM error"));
}

TEST_F(ErrorMemoryRead, FailedAcknowledgementIsReportedAfterTheLiveValuesAndTheReadGoesOn)
{
    system_sends(script, TITLE_READ_ERRORS);
    ecu_sends(script, FAULT_TITLE, {0x1C, 0x01, 0, 0, 3});
    // The ECU answers the acknowledgement's title wrong.
    const uint8_t bad_answers[] = {static_cast<uint8_t>(~0x03), static_cast<uint8_t>(~script.counter), 0x09};
    fake_serial_queue(bad_answers, sizeof bad_answers);
    for (uint8_t b : frame_without_end(script.counter, TITLE_ACK, {}))
        script.expected_written.push_back(b);
    script.expected_written.push_back(FRAME_END);
    system_sends(script, TITLE_READ_ERRORS);
    end_frame();

    error_memory_pass(console, tmp);

    EXPECT_EQ(written_since(mark), script.expected_written);
    int messages = 0;
    for (const fake_console_write &w : fake_console_writes()) {
        if (w.text != "Error in error memory frame internal ack\n\r")
            continue;
        ++messages;
        EXPECT_EQ(w.row, 10);
        EXPECT_EQ(w.column, 25);
        EXPECT_EQ(w.attribute, COLOUR_GREEN);
    }
    EXPECT_EQ(messages, 1);
    EXPECT_EQ(fake_console_row(10).substr(16, 50), "-102 %   Error in error memory frame internal ack#");
    EXPECT_EQ(fake_console_row(13), row_showing("(3) Lambda sensor s/c to 12v"));
}

TEST_F(ErrorMemoryRead, ClearSendsItsRequestTakesTheReplyAndDrawsNothing)
{
    frame_counter = 0x12;
    script.counter = 0x12;
    system_sends(script, TITLE_CLEAR_ERRORS);
    ecu_sends(script, TITLE_ACK);
    const size_t writes_before = fake_console_writes().size();

    clear_error_memory();

    EXPECT_EQ(written_since(mark), (std::vector<uint8_t>{0x03, 0x12, 0x05, 0x03, 0xFC, 0xEC, 0xF6}));
    EXPECT_EQ(written_since(mark), script.expected_written);
    EXPECT_EQ(fake_serial_pending(), 0u);
    EXPECT_EQ(frame_counter, 0x14);
    EXPECT_EQ(fake_console_writes().size(), writes_before);
}

}  // namespace
