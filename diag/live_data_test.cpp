// Live engine values on the fake console: conversions at their edges, the
// range choices, the colour rules and where each line lands.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "diag/diag_test_support.h"
#include "diag/live_data.h"
#include "link/link_test_support.h"
#include "platform/console-fake.h"
#include "platform/console.h"
#include "platform/screen.h"
#include "protocol/frame.h"
#include "tools/robust/system_state.h"

namespace {

// Positions of the RAM bytes: a0..a9 are 0..9, b0..b6 are 10..16.
constexpr int A0 = 0, A1 = 1, A2 = 2, A3 = 3, A4 = 4, A5 = 5, A6 = 6, A7 = 7, A8 = 8, A9 = 9;
constexpr int B0 = 10, B1 = 11, B4 = 14, B6 = 16;
constexpr int RAM_BYTES = 17;

void set_ram_byte(int position, uint8_t value)
{
    if (position < 10)
        ram_area_2000[position] = value;
    else
        ram_area_2010[position - 10] = value;
}

// The column after the text once the console has expanded its tabs.
int end_column(int start, const std::string &text)
{
    int column = start;
    for (char c : text)
        column = c == '\t' ? (column / 8 + 1) * 8 : column + 1;
    return column;
}

class LiveValues : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A pass of another test may have left an area marked as not come.
        system_state_reset();
        fake_console_reset('#', 7);
        console = console_open();
        memset(ram_area_2000, 0, sizeof ram_area_2000);
        memset(ram_area_2010, 0, sizeof ram_area_2010);
        memset(tmp, 'x', sizeof tmp);
    }

    void draw()
    {
        fake_console_reset('#', 7);
        console = console_open();
        draw_live_values(console, tmp);
    }

    // What a line shows from its value's column (16 past the line's start)
    // up to the end of what was written, trailing blanks dropped.
    std::string value_at(int column, int row) const
    {
        std::string cells = fake_console_row(row).substr(static_cast<size_t>(column + 16));
        cells = cells.substr(0, cells.find('#'));
        return cells.substr(0, cells.find_last_not_of(' ') + 1);
    }

    os_handle console = nullptr;
    char tmp[LINE_BUFFER_SIZE];
};

TEST_F(LiveValues, AllZeroReadingShowsEveryLineWithItsBlanksInPlace)
{
    draw();
    const std::string fill40(40, '#');
    auto pad = [](std::string s, size_t width) {
        s.resize(width, '#');
        return s;
    };
    EXPECT_EQ(fake_console_row(5), pad("Revs:           0 rpm     ", 40) + pad("Water temp:     -33 degrees    ", 40));
    EXPECT_EQ(fake_console_row(6),
              pad("Air temp:       -33 degrees    ", 40) + pad("Throttle:       0 degrees    ", 40));
    EXPECT_EQ(fake_console_row(7), pad("Mass air flow:  0 m^3/hr    ", 40) + pad("Ign. advance:   78 degrees    ", 40));
    EXPECT_EQ(fake_console_row(8), pad("Injector time:  0.0 ms   ", 40) + pad("Battery:        0.0 V   ", 40));
    EXPECT_EQ(fake_console_row(9), pad("Speed:          0 kph   ", 40) + pad("Lambda:         0.00 V   ", 40));
    EXPECT_EQ(fake_console_row(10), pad("Int. lambda:    -102 %   ", 40) + fill40);

    EXPECT_EQ(fake_console_attribute_at(16, 5), COLOUR_RED);    // 0 rpm
    EXPECT_EQ(fake_console_attribute_at(56, 5), COLOUR_GREEN);  // -33 degrees
    EXPECT_EQ(fake_console_attribute_at(16, 6), COLOUR_GREEN);
    EXPECT_EQ(fake_console_attribute_at(56, 8), COLOUR_RED);  // 0.0 V
    const int green_cells[][2] = {{56, 6}, {16, 7}, {56, 7}, {16, 8}, {16, 9}, {56, 9}, {16, 10}};
    for (const auto &cell : green_cells)
        EXPECT_EQ(fake_console_attribute_at(cell[0], cell[1]), COLOUR_GREEN) << cell[0] << "," << cell[1];

    // The last line stays in tmp and the cursor waits after its blanks, in
    // green, for whatever plain output comes next.
    EXPECT_STREQ(tmp, "Int. lambda:\t-102 %   ");
    EXPECT_EQ(fake_console_cursor_row(), 10);
    EXPECT_EQ(fake_console_cursor_column(), 25);
    EXPECT_EQ(fake_console_attribute(), COLOUR_GREEN);
}

struct live_case {
    std::vector<std::pair<int, uint8_t>> bytes;
    int column;
    int row;
    const char *shown;
    uint16_t colour;
};

constexpr uint16_t R = COLOUR_RED, Y = COLOUR_YELLOW, G = COLOUR_GREEN;

const live_case LIVE_CASES[] = {
    // Engine speed: coarse byte from 63 up, fine byte below.
    {{{A0, 62}, {A1, 255}}, 0, 5, "2550 rpm", G},
    {{{A0, 63}, {A1, 0}}, 0, 5, "2520 rpm", G},
    {{{A0, 63}, {A1, 255}}, 0, 5, "2520 rpm", G},
    {{{A0, 150}}, 0, 5, "6000 rpm", G},
    {{{A0, 151}}, 0, 5, "6040 rpm", Y},
    {{{A0, 162}}, 0, 5, "6480 rpm", Y},
    {{{A0, 163}}, 0, 5, "6520 rpm", R},
    {{{A0, 255}}, 0, 5, "10200 rpm", R},
    {{{A1, 49}}, 0, 5, "490 rpm", R},
    {{{A1, 50}}, 0, 5, "500 rpm", Y},
    {{{A1, 79}}, 0, 5, "790 rpm", Y},
    {{{A1, 80}}, 0, 5, "800 rpm", G},
    // Temperatures through the sensor curve.
    {{{A2, 0}}, 40, 5, "-33 degrees", G},
    {{{A2, 214}}, 40, 5, "105 degrees", G},
    {{{A2, 215}}, 40, 5, "106 degrees", Y},
    {{{A2, 234}}, 40, 5, "117 degrees", Y},
    {{{A2, 235}}, 40, 5, "124 degrees", Y},
    {{{A2, 244}}, 40, 5, "125 degrees", Y},
    {{{A2, 255}}, 40, 5, "125 degrees", Y},
    {{{A3, 0}}, 0, 6, "-33 degrees", G},
    {{{A3, 51}}, 0, 6, "0 degrees", G},
    {{{A3, 214}}, 0, 6, "105 degrees", G},
    {{{A3, 215}}, 0, 6, "106 degrees", Y},
    {{{A3, 255}}, 0, 6, "125 degrees", Y},
    // Throttle.
    {{{A4, 2}}, 40, 6, "0 degrees", G},
    {{{A4, 3}}, 40, 6, "1 degrees", G},
    {{{A4, 12}}, 40, 6, "5 degrees", G},
    {{{A4, 255}}, 40, 6, "106 degrees", G},
    // Air flow: coarse byte from 32 up, fine byte below.
    {{{A5, 31}, {A6, 255}}, 0, 7, "51 m^3/hr", G},
    {{{A5, 31}, {A6, 4}}, 0, 7, "0 m^3/hr", G},
    {{{A5, 31}, {A6, 5}}, 0, 7, "1 m^3/hr", G},
    {{{A5, 32}, {A6, 0}}, 0, 7, "51 m^3/hr", G},
    {{{A5, 32}, {A6, 255}}, 0, 7, "51 m^3/hr", G},
    {{{A5, 255}}, 0, 7, "408 m^3/hr", G},
    // Ignition advance truncates toward zero on both sides of it.
    {{{A7, 0}}, 40, 7, "78 degrees", G},
    {{{A7, 103}}, 40, 7, "0 degrees", G},
    {{{A7, 105}}, 40, 7, "0 degrees", G},
    {{{A7, 106}}, 40, 7, "-1 degrees", G},
    {{{A7, 255}}, 40, 7, "-113 degrees", G},
    // Injector time: coarse byte from 3 up, fine byte below.
    {{{A8, 2}, {A9, 255}}, 0, 8, "1.0 ms", G},
    {{{A8, 2}, {A9, 12}}, 0, 8, "0.0 ms", G},
    {{{A8, 2}, {A9, 13}}, 0, 8, "0.1 ms", G},
    // Steps of 1/255 ms: by 1/256 these would show 0.2 and 0.4.
    {{{A8, 2}, {A9, 64}}, 0, 8, "0.3 ms", G},
    {{{A8, 2}, {A9, 115}}, 0, 8, "0.5 ms", G},
    {{{A8, 3}}, 0, 8, "1.2 ms", G},
    {{{A8, 255}}, 0, 8, "97.9 ms", G},
    // Battery: the single-precision factor decides the edges.
    {{{B0, 100}}, 40, 8, "7.1 V", R},
    {{{B0, 170}}, 40, 8, "12.0 V", R},
    {{{B0, 171}}, 40, 8, "12.1 V", Y},
    {{{B0, 184}}, 40, 8, "13.0 V", Y},
    {{{B0, 185}}, 40, 8, "13.0 V", G},
    {{{B0, 198}}, 40, 8, "14.0 V", G},
    {{{B0, 199}}, 40, 8, "14.0 V", Y},
    {{{B0, 205}}, 40, 8, "14.5 V", Y},
    {{{B0, 206}}, 40, 8, "14.5 V", R},
    {{{B0, 255}}, 40, 8, "18.0 V", R},
    // Road speed, lambda voltage, lambda integrator.
    {{{B1, 255}}, 0, 9, "255 kph", G},
    {{{B4, 1}}, 40, 9, "0.00 V", G},
    {{{B4, 102}}, 40, 9, "0.50 V", G},
    {{{B4, 204}}, 40, 9, "1.00 V", G},
    {{{B4, 255}}, 40, 9, "1.25 V", G},
    {{{B6, 0}}, 0, 10, "-102 %", G},
    {{{B6, 126}}, 0, 10, "-1 %", G},
    {{{B6, 127}}, 0, 10, "0 %", G},
    {{{B6, 129}}, 0, 10, "0 %", G},
    {{{B6, 130}}, 0, 10, "1 %", G},
    {{{B6, 255}}, 0, 10, "101 %", G},
};

TEST_F(LiveValues, RawBytesAtTheEdgesShowTheirValueInTheirColour)
{
    for (const live_case &c : LIVE_CASES) {
        memset(ram_area_2000, 0, sizeof ram_area_2000);
        memset(ram_area_2010, 0, sizeof ram_area_2010);
        std::string what;
        for (const auto &b : c.bytes) {
            set_ram_byte(b.first, b.second);
            what += " [" + std::to_string(b.first) + "]=" + std::to_string(b.second);
        }
        draw();
        EXPECT_EQ(value_at(c.column, c.row), c.shown) << what;
        EXPECT_EQ(fake_console_attribute_at(c.column + 16, c.row), c.colour) << what;
    }
}

TEST_F(LiveValues, EveryRawValueKeepsEachLineInsideItsColumnAndItsColours)
{
    const std::vector<uint16_t> ranged = {R, Y, G};
    for (int position = 0; position < RAM_BYTES; ++position) {
        for (int raw = 0; raw < 256; ++raw) {
            memset(ram_area_2000, 0, sizeof ram_area_2000);
            memset(ram_area_2010, 0, sizeof ram_area_2010);
            set_ram_byte(position, static_cast<uint8_t>(raw));
            draw();
            const auto &writes = fake_console_writes();
            ASSERT_EQ(writes.size(), 11u);
            for (size_t i = 0; i < writes.size(); ++i) {
                const fake_console_write &w = writes[i];
                const std::string where = "byte " + std::to_string(position) + " = " + std::to_string(raw) + ", line " +
                                          std::to_string(i + 1);
                ASSERT_TRUE(w.column == 0 || w.column == 40) << where;
                EXPECT_LE(end_column(w.column, w.text), w.column + 40) << where;
                EXPECT_EQ(w.text.find('\n'), std::string::npos) << where;
                // Line 1 engine speed, 2 and 3 temperatures, 8 battery.
                bool has_range = i == 0 || i == 1 || i == 2 || i == 7;
                if (has_range)
                    EXPECT_NE(std::find(ranged.begin(), ranged.end(), w.attribute), ranged.end()) << where;
                else
                    EXPECT_EQ(w.attribute, G) << where;
            }
            EXPECT_LT(strlen(tmp), LINE_BUFFER_SIZE);
        }
    }
}

// What others take of a pass (the log among them) is the number the screen
// shows and the colour it shows it in, for every raw byte of every value.
TEST_F(LiveValues, ConvertedValuesAreTheNumbersOnTheScreen)
{
    struct place {
        int column;
        int row;
    };
    const place places[] = {{0, 5}, {40, 5}, {0, 6}, {40, 6}, {0, 7}, {40, 7},
                            {0, 8}, {40, 8}, {0, 9}, {40, 9}, {0, 10}};
    static_assert(sizeof places / sizeof places[0] == LIVE_VALUES, "a place for every live value");
    for (int position = 0; position < RAM_BYTES; ++position) {
        for (int raw = 0; raw < 256; ++raw) {
            memset(ram_area_2000, 0, sizeof ram_area_2000);
            memset(ram_area_2010, 0, sizeof ram_area_2010);
            set_ram_byte(position, static_cast<uint8_t>(raw));
            draw();
            float values[LIVE_VALUES];
            convert_live_values(ram_area_2000, ram_area_2010, values);
            for (int id = 0; id < LIVE_VALUES; ++id) {
                char text[32];
                format_live_value(id, values[id], text, sizeof text);
                const std::string shown = value_at(places[id].column, places[id].row);
                const std::string where = "byte " + std::to_string(position) + " = " + std::to_string(raw);
                EXPECT_EQ(shown.substr(0, shown.find(' ')), text) << where << ", value " << id;
                EXPECT_EQ(fake_console_attribute_at(places[id].column + 16, places[id].row),
                          live_value_colour(id, values[id]))
                    << where << ", value " << id;
            }
        }
    }
}

// With the fine byte at 0, the coarse value shows exactly from its switch
// byte up, and nothing below it does.
TEST_F(LiveValues, RangeChoiceSwitchesAtTheListedCoarseByte)
{
    struct range {
        int coarse;
        int column;
        int row;
        int switch_at;
    };
    const range ranges[] = {{A0, 0, 5, 63}, {A5, 0, 7, 32}, {A8, 0, 8, 3}};
    for (const range &r : ranges) {
        for (int raw = 0; raw < 256; ++raw) {
            memset(ram_area_2000, 0, sizeof ram_area_2000);
            set_ram_byte(r.coarse, static_cast<uint8_t>(raw));
            draw();
            std::string expected;
            if (r.coarse == A0)
                expected = std::to_string(raw < r.switch_at ? 0 : raw * 40) + " rpm";
            else if (r.coarse == A5)
                expected = std::to_string(raw < r.switch_at ? 0 : raw * 16 / 10) + " m^3/hr";
            else
                expected = raw < r.switch_at ? "0.0 ms" : std::string();
            if (!expected.empty())
                EXPECT_EQ(value_at(r.column, r.row), expected) << "byte " << r.coarse << " = " << raw;
            else
                EXPECT_NE(value_at(r.column, r.row), "0.0 ms") << "byte " << r.coarse << " = " << raw;
        }
    }
}

// The colour of every raw byte, from the bands the thresholds make of them.
TEST_F(LiveValues, ColourBandsFollowTheRawBytes)
{
    struct band {
        int position;
        int column;
        int row;
        int from;
        int to;
        uint16_t colour;
    };
    const band bands[] = {
        // Engine speed from the coarse byte (the fine byte 0 below 63).
        {A0, 0, 5, 0, 62, R},
        {A0, 0, 5, 63, 150, G},
        {A0, 0, 5, 151, 162, Y},
        {A0, 0, 5, 163, 255, R},
        // Engine speed from the fine byte.
        {A1, 0, 5, 0, 49, R},
        {A1, 0, 5, 50, 79, Y},
        {A1, 0, 5, 80, 255, G},
        {A2, 40, 5, 0, 214, G},
        {A2, 40, 5, 215, 255, Y},
        {A3, 0, 6, 0, 214, G},
        {A3, 0, 6, 215, 255, Y},
        {B0, 40, 8, 0, 170, R},
        {B0, 40, 8, 171, 184, Y},
        {B0, 40, 8, 185, 198, G},
        {B0, 40, 8, 199, 205, Y},
        {B0, 40, 8, 206, 255, R},
    };
    for (const band &b : bands) {
        for (int raw = b.from; raw <= b.to; ++raw) {
            memset(ram_area_2000, 0, sizeof ram_area_2000);
            memset(ram_area_2010, 0, sizeof ram_area_2010);
            set_ram_byte(b.position, static_cast<uint8_t>(raw));
            draw();
            EXPECT_EQ(fake_console_attribute_at(b.column + 16, b.row), b.colour)
                << "byte " << b.position << " = " << raw;
        }
    }
}

// A deliberate oracle: the sensor curve written out a second time, from the
// ECU's curve itself and not from the console's table, so that a wrong entry
// there shows on the screen. Keep it apart from the console's copy.
// clang-format off
const int ORACLE_DEGREES[256] = {
    /*   0 */ -33, -33, -32, -31, -31, -30, -30, -29, -29, -28, -28, -27, -26, -25, -25, -24,
    /*  16 */ -23, -23, -22, -22, -21, -20, -20, -19, -18, -18, -17, -16, -16, -15, -14, -13,
    /*  32 */ -13, -12, -11, -11, -10, -10, -9, -8, -8, -7, -6, -6, -6, -5, -4, -3,
    /*  48 */ -3, -2, -1, 0, 0, 1, 2, 2, 3, 4, 4, 5, 6, 7, 7, 8,
    /*  64 */ 9, 9, 10, 10, 11, 11, 12, 12, 13, 14, 14, 15, 16, 17, 18, 18,
    /*  80 */ 19, 19, 20, 20, 21, 22, 22, 23, 24, 25, 25, 26, 26, 27, 27, 28,
    /*  96 */ 29, 29, 30, 30, 31, 32, 32, 33, 34, 35, 35, 35, 36, 37, 38, 38,
    /* 112 */ 39, 39, 40, 41, 41, 42, 43, 43, 44, 45, 45, 46, 47, 47, 48, 48,
    /* 128 */ 49, 50, 50, 51, 52, 53, 53, 54, 55, 55, 56, 57, 57, 58, 59, 59,
    /* 144 */ 60, 61, 61, 62, 63, 63, 64, 65, 66, 66, 67, 68, 68, 69, 70, 71,
    /* 160 */ 71, 71, 72, 73, 73, 74, 75, 75, 75, 76, 77, 77, 78, 78, 79, 80,
    /* 176 */ 80, 81, 81, 82, 82, 83, 84, 85, 86, 86, 87, 88, 88, 89, 89, 90,
    /* 192 */ 91, 91, 92, 93, 93, 94, 94, 95, 96, 96, 96, 97, 98, 99, 99, 100,
    /* 208 */ 101, 101, 102, 103, 103, 104, 105, 106, 107, 107, 108, 109, 109, 110, 110, 111,
    /* 224 */ 111, 111, 112, 112, 113, 114, 115, 115, 115, 116, 117, 124, 124, 124, 124, 124,
    /* 240 */ 124, 124, 124, 124, 125, 125, 125, 125, 125, 125, 125, 125, 125, 125, 125, 125,
};
// clang-format on

TEST_F(LiveValues, EveryRawTemperatureByteShowsItsDegrees)
{
    // The air byte runs the other way, so each line reads its own byte.
    for (int raw = 0; raw < 256; ++raw) {
        const int air = 255 - raw;
        memset(ram_area_2000, 0, sizeof ram_area_2000);
        set_ram_byte(A2, static_cast<uint8_t>(raw));
        set_ram_byte(A3, static_cast<uint8_t>(air));
        draw();
        EXPECT_EQ(value_at(40, 5), std::to_string(ORACLE_DEGREES[raw]) + " degrees")
            << "water temperature byte " << raw;
        EXPECT_EQ(value_at(0, 6), std::to_string(ORACLE_DEGREES[air]) + " degrees") << "air temperature byte " << air;
    }
}

TEST(TemperatureTable, RisesFromMinus33To125)
{
    static_assert(sizeof temperature_table / sizeof temperature_table[0] == 256, "one entry per raw byte");
    EXPECT_EQ(temperature_table[0], -33);
    for (int i = 1; i < 256; ++i)
        EXPECT_LE(temperature_table[i - 1], temperature_table[i]) << i;
    for (int i = 244; i < 256; ++i)
        EXPECT_EQ(temperature_table[i], 125) << i;
    EXPECT_LT(temperature_table[243], 125);
}

// A pass on the fake line: the two read requests, each answered at once.
class LivePass : public ::testing::Test {
protected:
    void SetUp() override
    {
        system_state_reset();
        console = open_fake_link('#');
        memset(frame_buffer, 0, sizeof frame_buffer);
        memset(ram_area_2000, 0xEE, sizeof ram_area_2000);
        memset(ram_area_2010, 0xEE, sizeof ram_area_2010);
        frame_counter = 0x05;
        script.counter = 0x05;
        // The spinner is what the main loop draws just before a pass.
        print_at(console, "\\", 16, 3, COLOUR_YELLOW);
        mark = line_mark();
    }

    size_t mark = 0;
    os_handle console = nullptr;
    char tmp[LINE_BUFFER_SIZE];
    exchange_script script;
};

TEST_F(LivePass, ReadsBothAreasAndShowsTheirValues)
{
    system_sends(script, TITLE_READ_RAM, {0x0A, 0x20, 0x00});
    ecu_sends(script, 0xFE, {80, 0, 214, 215, 12, 32, 0, 106, 3, 0});
    system_sends(script, TITLE_READ_RAM, {0x07, 0x20, 0x10});
    ecu_sends(script, 0xFE, {185, 255, 0x11, 0x22, 204, 0x33, 130});

    live_data_pass(console, tmp);

    EXPECT_EQ(written_since(mark), script.expected_written);
    EXPECT_EQ(fake_serial_pending(), 0u);
    EXPECT_EQ(frame_counter, script.counter);
    EXPECT_EQ(std::vector<uint8_t>(ram_area_2000, ram_area_2000 + 10),
              (std::vector<uint8_t>{80, 0, 214, 215, 12, 32, 0, 106, 3, 0}));
    EXPECT_EQ(std::vector<uint8_t>(ram_area_2010, ram_area_2010 + 7),
              (std::vector<uint8_t>{185, 255, 0x11, 0x22, 204, 0x33, 130}));

    EXPECT_EQ(fake_console_row(5).substr(0, 80),
              "Revs:           3200 rpm     ###########Water temp:     105 degrees    #########");
    EXPECT_EQ(fake_console_row(8).substr(40, 25), "Battery:        13.0 V   ");
    EXPECT_EQ(fake_console_attribute_at(56, 8), COLOUR_GREEN);
    EXPECT_EQ(fake_console_row(10).substr(0, 22), "Int. lambda:    1 %   ");
    // No message: row 3 still ends at the spinner.
    EXPECT_EQ(fake_console_row(3).substr(16, 2), "\\#");
    EXPECT_EQ(now_ms(), 0u);
}

TEST_F(LivePass, ReadingAloneDrawsNothingAndEachLineIsTheOneDrawn)
{
    system_sends(script, TITLE_READ_RAM, {0x0A, 0x20, 0x00});
    ecu_sends(script, 0xFE, {80, 0, 214, 215, 12, 32, 0, 106, 3, 0});
    system_sends(script, TITLE_READ_RAM, {0x07, 0x20, 0x10});
    ecu_sends(script, 0xFE, {185, 255, 0x11, 0x22, 204, 0x33, 130});
    const size_t writes = fake_console_writes().size();

    read_live_data();

    EXPECT_EQ(written_since(mark), script.expected_written);
    EXPECT_EQ(fake_console_writes().size(), writes);
    EXPECT_EQ(ram_area_2000[0], 80);
    EXPECT_EQ(ram_area_2010[6], 130);

    draw_live_values(console, tmp);
    float values[LIVE_VALUES];
    convert_live_values(ram_area_2000, ram_area_2010, values);
    const std::vector<fake_console_write> &drawn = fake_console_writes();
    ASSERT_EQ(drawn.size(), writes + LIVE_VALUES);
    for (int id = 0; id < LIVE_VALUES; ++id) {
        char line[LINE_BUFFER_SIZE];
        format_live_line(id, values[id], line, sizeof line);
        EXPECT_EQ(drawn[writes + static_cast<size_t>(id)].text, line) << id;
    }
    char revs[LINE_BUFFER_SIZE];
    format_live_line(LIVE_REVS, values[LIVE_REVS], revs, sizeof revs);
    EXPECT_STREQ(revs, "Revs:\t\t3200 rpm     ");
}

// The bytes of a short reply are kept as the area's bytes (the log shows
// them), but no number is drawn from them: an end byte read as an air
// temperature is a reading the ECU never gave.
TEST_F(LivePass, ShortReplyKeepsItsBytesAndShowsNoNumber)
{
    system_sends(script, TITLE_READ_RAM, {0x0A, 0x20, 0x00});
    ecu_sends(script, 0xFE, {0x10, 0x20, 0x30});
    system_sends(script, TITLE_READ_RAM, {0x07, 0x20, 0x10});
    ecu_sends(script, 0xFE, {200});

    live_data_pass(console, tmp);

    EXPECT_EQ(written_since(mark), script.expected_written);
    EXPECT_EQ(std::vector<uint8_t>(ram_area_2000, ram_area_2000 + 10),
              (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x03, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(std::vector<uint8_t>(ram_area_2010, ram_area_2010 + 7), (std::vector<uint8_t>{200, 0x03, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(ram_area_2000_whole);
    EXPECT_FALSE(ram_area_2010_whole);
    EXPECT_EQ(fake_console_row(6).substr(0, 31), "Air temp:       -- degrees    #");
    EXPECT_EQ(fake_console_row(9).substr(0, 26), "Speed:          -- kph   #");
    EXPECT_EQ(fake_console_attribute_at(16, 6), COLOUR_NO_VALUE);
    EXPECT_EQ(fake_console_attribute_at(16, 9), COLOUR_NO_VALUE);
}

TEST_F(LivePass, SilentLineWritesBothMessagesAndShowsNoNumber)
{
    live_data_pass(console, tmp);

    const char *message = "Error in ram address frame tx\n";
    std::vector<const fake_console_write *> messages;
    for (const fake_console_write &w : fake_console_writes())
        if (w.text == message)
            messages.push_back(&w);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0]->column, 17);
    EXPECT_EQ(messages[0]->row, 3);
    EXPECT_EQ(messages[0]->attribute, COLOUR_YELLOW);
    EXPECT_EQ(messages[1]->column, 0);
    EXPECT_EQ(messages[1]->row, 4);
    EXPECT_EQ(fake_console_row(3).substr(16, 31), "\\Error in ram address frame tx#");
    EXPECT_EQ(fake_console_row(4).substr(0, 30), "Error in ram address frame tx#");

    // Both requests still went out whole, nothing was answered, and the
    // failed receive left the counter at 1 for the second request.
    const std::vector<uint8_t> requests = {0x06, 0x05, 0x01, 0x0A, 0x20, 0x00, 0x03,
                                           0x06, 0x01, 0x01, 0x07, 0x20, 0x10, 0x03};
    EXPECT_EQ(written_since(mark), requests);
    EXPECT_EQ(frame_counter, 1);

    // No digit anywhere in the value lines: no -33 degrees, no 0.0 V in red.
    for (int row = 5; row <= 10; ++row) {
        std::string cells = fake_console_row(row);
        if (row == 7)
            cells.replace(cells.find("m^3"), 3, "m^");
        EXPECT_EQ(cells.find_first_of("0123456789"), std::string::npos) << row << ": " << cells;
    }
    EXPECT_EQ(fake_console_row(5).substr(0, 80),
              "Revs:           -- rpm     #############Water temp:     -- degrees    ##########");
    EXPECT_EQ(fake_console_row(10).substr(0, 23), "Int. lambda:    -- %   ");
    EXPECT_EQ(fake_console_attribute_at(16, 5), COLOUR_NO_VALUE);
    EXPECT_EQ(fake_console_attribute_at(56, 8), COLOUR_NO_VALUE);
}

// Each line without a number keeps its text, its tabs and its blanks: only
// the number gives way to "--".
TEST(MissingValue, EachLineKeepsItsTextAroundTheDashes)
{
    const char *const lines[] = {
        "Revs:\t\t-- rpm     ",          "Water temp:\t-- degrees    ",
        "Air temp:\t-- degrees    ",     "Throttle:\t-- degrees    ",
        "Mass air flow:\t-- m^3/hr    ", "Ign. advance:\t-- degrees    ",
        "Injector time:\t-- ms   ",      "Battery:\t-- V   ",
        "Speed:\t\t-- kph   ",           "Lambda:\t\t-- V   ",
        "Int. lambda:\t-- %   ",
    };
    static_assert(sizeof lines / sizeof lines[0] == LIVE_VALUES, "a line for every live value");
    for (int id = 0; id < LIVE_VALUES; ++id) {
        char text[LINE_BUFFER_SIZE];
        const int n = format_missing_line(id, text, sizeof text);
        EXPECT_STREQ(text, lines[id]) << id;
        EXPECT_EQ(n, static_cast<int>(strlen(lines[id]))) << id;
    }
    // Cut to the room given, as snprintf would be.
    char small[6];
    EXPECT_EQ(format_missing_line(LIVE_REVS, small, sizeof small), 18);
    EXPECT_STREQ(small, "Revs:");
}

// How the reply for each area came, and which lines then show no number.
enum reply_kind { REPLY_WHOLE, REPLY_LONGER, REPLY_SHORT, REPLY_CUT, REPLY_NO_END_BYTE, REPLY_NONE };

struct reply_case {
    const char *name;
    reply_kind area_2000;
    reply_kind area_2010;
    bool numbers_2000;  // revs to injector time
    bool numbers_2010;  // battery to the integrator
};

// The ECU's reply to a read of `count` bytes, as `kind` says.
void ecu_replies(exchange_script &script, reply_kind kind, uint8_t count)
{
    std::vector<uint8_t> data(count, 100);
    switch (kind) {
    case REPLY_WHOLE: ecu_sends(script, 0xFE, data); break;
    case REPLY_LONGER:
        data.push_back(100);
        ecu_sends(script, 0xFE, data);
        break;
    case REPLY_SHORT:
        data.pop_back();
        ecu_sends(script, 0xFE, data);
        break;
    case REPLY_CUT: {
        // The length promises every byte; two data bytes come, then nothing.
        const uint8_t counter = static_cast<uint8_t>(script.counter + 1);
        ecu_sends_bytes(script, {static_cast<uint8_t>(count + 3), counter, 0xFE, 100, 100}, 5);
        break;
    }
    case REPLY_NO_END_BYTE: {
        const uint8_t counter = static_cast<uint8_t>(script.counter + 1);
        std::vector<uint8_t> frame = frame_without_end(counter, 0xFE, data);
        ecu_sends_bytes(script, frame, frame.size());
        script.counter = static_cast<uint8_t>(counter + 1);
        break;
    }
    case REPLY_NONE: break;
    }
}

TEST_F(LivePass, AnAreaWhoseReplyDidNotBringEveryByteShowsNoNumberInItsLines)
{
    // A reply that is cut or missing can only be the last on the scripted
    // line: the bytes queued after it would be taken as its own.
    const reply_case cases[] = {
        {"both whole", REPLY_WHOLE, REPLY_WHOLE, true, true},
        {"more bytes than asked", REPLY_LONGER, REPLY_LONGER, true, true},
        {"only the end byte lost", REPLY_WHOLE, REPLY_NO_END_BYTE, true, true},
        {"first short", REPLY_SHORT, REPLY_WHOLE, false, true},
        {"second short", REPLY_WHOLE, REPLY_SHORT, true, false},
        {"both short", REPLY_SHORT, REPLY_SHORT, false, false},
        {"second cut", REPLY_WHOLE, REPLY_CUT, true, false},
        {"second missing", REPLY_WHOLE, REPLY_NONE, true, false},
        {"first short, second cut", REPLY_SHORT, REPLY_CUT, false, false},
        {"both missing", REPLY_NONE, REPLY_NONE, false, false},
    };
    for (const reply_case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        script = exchange_script{};
        script.counter = 0x05;
        system_sends(script, TITLE_READ_RAM, {0x0A, 0x20, 0x00});
        ecu_replies(script, c.area_2000, 10);
        if (c.area_2000 != REPLY_NONE) {
            system_sends(script, TITLE_READ_RAM, {0x07, 0x20, 0x10});
            ecu_replies(script, c.area_2010, 7);
        }
        live_data_pass(console, tmp);
        if (c.area_2000 != REPLY_NONE) {
            EXPECT_EQ(written_since(mark), script.expected_written);
        }

        float values[LIVE_VALUES];
        convert_live_values(ram_area_2000, ram_area_2010, values);
        const int rows[] = {5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10};
        static_assert(sizeof rows / sizeof rows[0] == LIVE_VALUES, "a row for every live value");
        for (int id = 0; id < LIVE_VALUES; ++id) {
            const bool number = id < LIVE_BATTERY ? c.numbers_2000 : c.numbers_2010;
            const int column = id % 2 == 0 ? 0 : 40;
            char line[LINE_BUFFER_SIZE];
            if (number)
                format_live_line(id, values[id], line, sizeof line);
            else
                format_missing_line(id, line, sizeof line);
            const std::vector<fake_console_write> &writes = fake_console_writes();
            auto drawn = std::find_if(writes.begin(), writes.end(), [&](const fake_console_write &w) {
                return w.column == column && w.row == rows[id] && w.text == line;
            });
            ASSERT_NE(drawn, writes.end()) << id << ": " << line;
            EXPECT_EQ(drawn->attribute == COLOUR_NO_VALUE, !number) << id;
            EXPECT_EQ(live_value_came(id), number) << id;
        }
    }
}

}  // namespace

namespace {

// A pass that waits on the ECU before it draws: the lines of an area the
// pass has read whole show their new values, the rest the line of a missing
// reply; each line once, and nothing once the pass has drawn, or before the
// first pass.
TEST_F(LivePass, LinesThePassHasNotReadShowTheyAreOldWhileItWaits)
{
    struct wait_case {
        const char *name;
        bool first_answered;
        bool second_answered;
        size_t new_lines;
        size_t old_lines;
    };
    const wait_case cases[] = {
        {"nothing came", false, false, 0, 11},
        {"the first area came", true, false, 7, 4},
        {"both came", true, true, 11, 0},
    };
    for (const wait_case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        live_data_begin();
        size_t writes = fake_console_writes().size();
        draw_old_live_values(console);
        EXPECT_EQ(fake_console_writes().size(), writes) << "before the first pass";

        if (c.first_answered) {
            system_sends(script, TITLE_READ_RAM, {0x0A, 0x20, 0x00});
            ecu_sends(script, 0xFE, {80, 0, 214, 215, 12, 32, 0, 106, 3, 0});
        }
        if (c.second_answered) {
            system_sends(script, TITLE_READ_RAM, {0x07, 0x20, 0x10});
            ecu_sends(script, 0xFE, {185, 255, 0x11, 0x22, 204, 0x33, 130});
        }
        read_live_data();
        writes = fake_console_writes().size();
        draw_old_live_values(console);
        size_t new_lines = 0;
        size_t old_lines = 0;
        for (size_t i = writes; i < fake_console_writes().size(); ++i) {
            const fake_console_write &w = fake_console_writes()[i];
            const bool old = w.text.find("\t-- ") != std::string::npos;
            EXPECT_EQ(w.attribute == COLOUR_NO_VALUE, old) << w.text;
            (old ? old_lines : new_lines) += 1;
        }
        EXPECT_EQ(new_lines, c.new_lines);
        EXPECT_EQ(old_lines, c.old_lines);
        if (c.first_answered)
            EXPECT_EQ(fake_console_row(5).substr(0, 24), "Revs:           3200 rpm");
        else
            EXPECT_EQ(fake_console_row(5).substr(0, 22), "Revs:           -- rpm");

        writes = fake_console_writes().size();
        draw_old_live_values(console);
        EXPECT_EQ(fake_console_writes().size(), writes) << "a second wait in the same pass";
        draw_live_values(console, tmp);
        EXPECT_EQ(fake_console_writes().size(), writes + LIVE_VALUES);
        draw_old_live_values(console);
        EXPECT_EQ(fake_console_writes().size(), writes + LIVE_VALUES) << "a wait after the pass drew";
    }
}

// The interface is gone: every line shows that no value is live.
TEST_F(LivePass, EveryLineShowsItIsOldOnceNoValueIsLive)
{
    system_sends(script, TITLE_READ_RAM, {0x0A, 0x20, 0x00});
    ecu_sends(script, 0xFE, {80, 0, 214, 215, 12, 32, 0, 106, 3, 0});
    system_sends(script, TITLE_READ_RAM, {0x07, 0x20, 0x10});
    ecu_sends(script, 0xFE, {185, 255, 0x11, 0x22, 204, 0x33, 130});
    live_data_pass(console, tmp);
    ASSERT_EQ(fake_console_row(5).substr(0, 24), "Revs:           3200 rpm");

    draw_all_live_values_old(console);
    for (int id = 0; id < LIVE_VALUES; ++id) {
        char line[LINE_BUFFER_SIZE];
        format_missing_line(id, line, sizeof line);
        const fake_console_write &w = fake_console_writes()[fake_console_writes().size() - LIVE_VALUES + id];
        EXPECT_EQ(w.text, line);
        EXPECT_EQ(w.attribute, COLOUR_NO_VALUE);
    }
    EXPECT_EQ(fake_console_row(8).substr(40, 22), "Battery:        -- V  ");
}

}  // namespace

namespace {

// The screen's options: units, peaks and alarms change only the drawing.
class LiveDrawing : public LiveValues {
protected:
    void TearDown() override { live_draw_defaults(); }

    // The cells of a row from `column`, `width` of them.
    static std::string cells(int column, int row, int width)
    {
        return fake_console_row(row).substr(static_cast<size_t>(column), static_cast<size_t>(width));
    }

    // A pass drawn on the screen as it stands (no reset between passes).
    void pass() { draw_live_values(console, tmp); }
};

// Every value at its widest, in both units: each line ends before its
// peaks field with a blank between, and the widest field ("10200/10200",
// "-113/-113") fits the room the screen leaves, before the right column
// or the last column a line may write.
TEST_F(LiveDrawing, EveryLineAtItsWidestLeavesRoomForItsPeaks)
{
    for (live_units units : {LIVE_UNITS_METRIC, LIVE_UNITS_IMPERIAL}) {
        live_draw_units(units);
        int widest_value[LIVE_VALUES] = {};
        int widest_end[LIVE_VALUES] = {};
        // Every pair of bytes that two-byte values choose between, and every
        // byte of the others.
        for (int i = 0; i < 256; ++i) {
            for (int j = 0; j < 256; ++j) {
                const uint8_t a[10] = {uint8_t(i), uint8_t(j), uint8_t(i), uint8_t(j), uint8_t(i),
                                       uint8_t(i), uint8_t(j), uint8_t(i), uint8_t(i), uint8_t(j)};
                const uint8_t b[7] = {uint8_t(i), uint8_t(j), 0, 0, uint8_t(i), 0, uint8_t(j)};
                float values[LIVE_VALUES];
                convert_live_values(a, b, values);
                for (int id = 0; id < LIVE_VALUES; ++id) {
                    char text[LINE_BUFFER_SIZE];
                    const int n = format_shown_value(id, values[id], text, sizeof text);
                    widest_value[id] = std::max(widest_value[id], n);
                    format_live_line(id, values[id], text, sizeof text);
                    std::string line = text;
                    line = line.substr(0, line.find_last_not_of(' ') + 1);
                    widest_end[id] = std::max(widest_end[id], end_column(live_line_column(id), line));
                }
            }
        }
        for (int id = 0; id < LIVE_VALUES; ++id) {
            const std::string what =
                "line " + std::to_string(id + 1) + (units == LIVE_UNITS_METRIC ? " metric" : " imperial");
            EXPECT_LT(widest_end[id], live_peaks_column(id)) << what;
            EXPECT_LE(2 * widest_value[id] + 1, live_peaks_width(id)) << what;
            const int room_end = live_line_column(id) == 0 ? 39 : 79;
            EXPECT_LE(live_peaks_column(id) + live_peaks_width(id), room_end) << what;
        }
        // The widest cases the fields are laid out for.
        EXPECT_EQ(widest_value[LIVE_REVS], 5);
        EXPECT_EQ(widest_value[LIVE_IGNITION_ADVANCE], 4);
        EXPECT_EQ(widest_end[LIVE_AIR_TEMP], units == LIVE_UNITS_METRIC ? 27 : 25);
        EXPECT_EQ(widest_end[LIVE_IGNITION_ADVANCE], 68);
    }
}

struct imperial_case {
    int position;
    uint8_t raw;
    int column;
    int row;
    const char *metric;
    const char *imperial;
    uint16_t colour;
};

// The number converted and rounded, the unit said, the colour the metric
// value's; the temperature limits 105 and 125 C fall at 221 and 257 F.
const imperial_case IMPERIAL_CASES[] = {
    {A2, 214, 40, 5, "105 degrees", "221 deg F", G}, {A2, 215, 40, 5, "106 degrees", "223 deg F", Y},
    {A2, 243, 40, 5, "124 degrees", "255 deg F", Y}, {A2, 244, 40, 5, "125 degrees", "257 deg F", Y},
    {A3, 0, 0, 6, "-33 degrees", "-27 deg F", G},    {A3, 51, 0, 6, "0 degrees", "32 deg F", G},
    {A3, 101, 0, 6, "32 degrees", "90 deg F", G},    {B1, 0, 0, 9, "0 kph", "0 mph", G},
    {B1, 100, 0, 9, "100 kph", "62 mph", G},         {B1, 255, 0, 9, "255 kph", "158 mph", G},
};

TEST_F(LiveDrawing, ImperialUnitsConvertTheNumberAndKeepTheColour)
{
    for (const imperial_case &c : IMPERIAL_CASES) {
        memset(ram_area_2000, 0, sizeof ram_area_2000);
        memset(ram_area_2010, 0, sizeof ram_area_2010);
        set_ram_byte(c.position, c.raw);
        const std::string what = "byte " + std::to_string(c.position) + " = " + std::to_string(c.raw);
        live_draw_units(LIVE_UNITS_METRIC);
        draw();
        EXPECT_EQ(value_at(c.column, c.row), c.metric) << what;
        EXPECT_EQ(fake_console_attribute_at(c.column + 16, c.row), c.colour) << what;
        live_draw_units(LIVE_UNITS_IMPERIAL);
        draw();
        EXPECT_EQ(value_at(c.column, c.row), c.imperial) << what;
        EXPECT_EQ(fake_console_attribute_at(c.column + 16, c.row), c.colour) << what;
    }
    // A value that did not come says its unit as well.
    char text[LINE_BUFFER_SIZE];
    format_missing_line(LIVE_WATER_TEMP, text, sizeof text);
    EXPECT_STREQ(text, "Water temp:\t-- deg F    ");
    // Every other line is as in metric.
    live_draw_units(LIVE_UNITS_IMPERIAL);
    format_live_line(LIVE_THROTTLE, 12, text, sizeof text);
    EXPECT_STREQ(text, "Throttle:\t12 degrees    ");
}

TEST_F(LiveDrawing, PeaksShowTheLowestAndHighestInTheirColoursUntilRestarted)
{
    live_draw_peaks(true);
    fake_console_reset('#', 7);
    console = console_open();
    // Revs 400 (red), then 10200 (red), then 850 (green): the field keeps
    // 400 and 10200; the line's shorter number clears the longer one.
    const uint8_t revs[][2] = {{0, 40}, {255, 0}, {0, 85}};
    for (const auto &r : revs) {
        ram_area_2000[A0] = r[0];
        ram_area_2000[A1] = r[1];
        pass();
    }
    EXPECT_EQ(cells(0, 5, 40), "Revs:           850 rpm     400/10200  #");
    EXPECT_EQ(fake_console_attribute_at(16, 5), G);
    EXPECT_EQ(fake_console_attribute_at(28, 5), R);  // 400
    EXPECT_EQ(fake_console_attribute_at(31, 5), COLOUR_WHITE);
    EXPECT_EQ(fake_console_attribute_at(32, 5), R);  // 10200
    char text[32];
    format_live_peaks(LIVE_REVS, text, sizeof text);
    EXPECT_STREQ(text, "400/10200");
    // The right column's field, up to column 78.
    EXPECT_EQ(cells(40, 9, 40), "Lambda:         0.00 V       0.00/0.00 #");

    // An area that does not come leaves the fields as they are.
    ram_area_2000_whole = false;
    pass();
    EXPECT_EQ(cells(0, 5, 40), "Revs:           -- rpm      400/10200  #");
    ram_area_2000_whole = true;

    // r: the fields blank at once, then the next pass alone.
    live_peaks_restart(console);
    EXPECT_EQ(cells(28, 5, 12), "           #");
    EXPECT_EQ(cells(69, 7, 11), "          #");
    pass();
    EXPECT_EQ(cells(0, 5, 40), "Revs:           850 rpm     850/850    #");
}

TEST_F(LiveDrawing, PeaksInImperialUnitsFollowTheConvertedNumbers)
{
    live_draw_peaks(true);
    live_draw_units(LIVE_UNITS_IMPERIAL);
    fake_console_reset('#', 7);
    console = console_open();
    for (uint8_t raw : {uint8_t{0}, uint8_t{244}}) {
        ram_area_2000[A3] = raw;
        pass();
    }
    EXPECT_EQ(cells(0, 6, 40), "Air temp:       257 deg F   -27/257    #");
}

TEST_F(LiveDrawing, WithoutOptionsTheLinesAreTheConsolesOwn)
{
    // The defaults after any options: the line as ever, its own blanks, no
    // field, no reverse video.
    live_draw_peaks(true);
    live_draw_units(LIVE_UNITS_IMPERIAL);
    live_alarm_limit(LIVE_REVS, true, 1000);
    live_draw_defaults();
    draw();
    EXPECT_EQ(fake_console_writes().size(), 11u);
    EXPECT_EQ(cells(0, 5, 40), "Revs:           0 rpm     ##############");
    EXPECT_EQ(fake_console_attribute_at(16, 5), R);
}

struct alarm_case {
    int id;
    bool below;
    double limit;
    int position;
    uint8_t raw;
    bool reversed;
};

// Past the limit is past the number shown: a battery byte of 206 is
// 14.52 V, shown as 14.5, which is not above 14.5.
const alarm_case ALARM_CASES[] = {
    {LIVE_WATER_TEMP, false, 105, A2, 214, false},        // 105
    {LIVE_WATER_TEMP, false, 105, A2, 215, true},         // 106
    {LIVE_BATTERY, false, 14.5, B0, 206, false},          // 14.5
    {LIVE_BATTERY, false, 14.5, B0, 207, true},           // 14.6
    {LIVE_BATTERY, true, 12, B0, 170, false},             // 12.0
    {LIVE_BATTERY, true, 12, B0, 169, true},              // 11.9
    {LIVE_LAMBDA_INTEGRATOR, true, -10, B6, 115, false},  // -10.4 shown as -10: not below -10
    {LIVE_LAMBDA_INTEGRATOR, true, -10, B6, 114, true},   // -11
};

TEST_F(LiveDrawing, AValuePastItsLimitShowsItsNumberAndUnitInReverseVideo)
{
    for (const alarm_case &c : ALARM_CASES) {
        live_draw_defaults();
        live_alarm_limit(c.id, c.below, c.limit);
        memset(ram_area_2000, 0, sizeof ram_area_2000);
        memset(ram_area_2010, 0, sizeof ram_area_2010);
        ram_area_2010[B6 - 10] = 128;
        set_ram_byte(c.position, c.raw);
        draw();
        float values[LIVE_VALUES];
        convert_live_values(ram_area_2000, ram_area_2010, values);
        const int column = live_line_column(c.id);
        const int row = live_line_row(c.id);
        const std::string what = "line " + std::to_string(c.id + 1) + ", byte " + std::to_string(c.raw);
        const uint16_t colour = live_value_colour(c.id, values[c.id]);
        char text[LINE_BUFFER_SIZE];
        format_live_line(c.id, values[c.id], text, sizeof text);
        std::string line = text;
        const size_t value_from = line.rfind('\t') + 1;
        const size_t blanks_from = line.find_last_not_of(' ') + 1;
        const int value_column = end_column(column, line.substr(0, value_from));
        const int blanks_column = end_column(column, line.substr(0, blanks_from));
        EXPECT_EQ(live_value_alarmed(c.id, values[c.id]), c.reversed) << what;
        EXPECT_EQ(fake_console_attribute_at(column, row), colour) << what;  // the label
        // Reverse video: black on the value's colour.
        const uint16_t reversed = colour == G ? 0xA0 : colour == Y ? 0xE0 : 0xC0;
        for (int x = value_column; x < blanks_column; ++x)
            EXPECT_EQ(fake_console_attribute_at(x, row), c.reversed ? reversed : colour) << what;
        EXPECT_EQ(fake_console_attribute_at(blanks_column, row), colour) << what;  // the blanks
        EXPECT_EQ(end_column(column, line), end_column(column, text)) << what;
        // The buffer holds the last line whole, as after every pass.
        EXPECT_EQ(std::string(tmp).rfind("Int. lambda:\t", 0), 0u) << what;
    }
}

}  // namespace
