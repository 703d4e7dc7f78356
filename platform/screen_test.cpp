// Positioned output and the start-up clearing on the fake console.
#include "platform/screen.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/console-fake.h"
#include "platform/console.h"

namespace {

class Screen : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_console_reset('~', 0x07);
        handle = console_open();
    }
    os_handle handle = nullptr;
};

struct print_case {
    const char *name;
    const char *text;
    int column;
    int row;
    uint16_t attribute;
    std::string row_start;  // what the row shows from the column on
    int cursor_column;
    int cursor_row;
};

const print_case PRINT_CASES[] = {
    // An empty text only moves the cursor and changes the colour.
    {"empty", "", 12, 4, COLOUR_BLUE, "~~~~", 12, 4},
    {"percent_unchanged", "100% %d %s", 40, 6, COLOUR_GREEN, "100% %d %s~", 50, 6},
    {"newline_ends_at_next_row", "Bye...\n", 0, 22, COLOUR_WHITE, "Bye...~", 0, 23},
    // Only the low 16 bits of the column and the row are used.
    {"low_16_bits", "x", 0x10005, 0x20003, COLOUR_YELLOW, "x~", 6, 3},
};

void PrintTo(const print_case &c, std::ostream *os) { *os << c.name; }

class PrintAt : public Screen, public ::testing::WithParamInterface<print_case> {};

TEST_P(PrintAt, WritesAtItsCellAndLeavesCursorAndColour)
{
    const print_case &c = GetParam();
    print_at(handle, c.text, c.column, c.row, c.attribute);

    int column = c.column & 0xFFFF;
    int row = c.row & 0xFFFF;
    EXPECT_EQ(fake_console_row(row).substr(column, c.row_start.size()), c.row_start);
    for (size_t i = 0; i < std::string(c.text).size() && c.text[i] != '\n'; ++i)
        EXPECT_EQ(fake_console_attribute_at(column + static_cast<int>(i), row), c.attribute) << i;
    EXPECT_EQ(fake_console_cursor_column(), c.cursor_column);
    EXPECT_EQ(fake_console_cursor_row(), c.cursor_row);
    EXPECT_EQ(fake_console_attribute(), c.attribute);
    EXPECT_EQ(fake_console_output(), c.text);
}

INSTANTIATE_TEST_SUITE_P(Texts, PrintAt, ::testing::ValuesIn(PRINT_CASES),
                         [](const ::testing::TestParamInfo<print_case> &info) { return info.param.name; });

TEST_F(Screen, PlainOutputContinuesWherePrintAtStopped)
{
    print_at(handle, "ECU ID: ", 0, 21, COLOUR_GREEN);
    console_printf("%s", "01-8A");
    EXPECT_EQ(fake_console_row(21).substr(0, 14), "ECU ID: 01-8A~");
    EXPECT_EQ(fake_console_attribute_at(12, 21), COLOUR_GREEN);
}

TEST_F(Screen, ClearingBlanksColumnsZeroTo78OfEveryRowInWhite)
{
    console_set_attribute(handle, COLOUR_RED);
    console_set_cursor(handle, 30, 12);
    clear_screen(handle);

    for (int row = 0; row < FAKE_CONSOLE_ROWS; ++row) {
        // Column 79 keeps what it showed: writing it would wrap, and on the
        // last row scroll the screen.
        EXPECT_EQ(fake_console_row(row), std::string(79, ' ') + "~") << "row " << row;
        std::vector<uint16_t> attributes = fake_console_row_attributes(row);
        for (int column = 0; column < 79; ++column)
            ASSERT_EQ(attributes[column], COLOUR_WHITE) << column << "," << row;
        EXPECT_EQ(attributes[79], 0x07) << "row " << row;
    }
    EXPECT_EQ(fake_console_cursor_column(), 0);
    EXPECT_EQ(fake_console_cursor_row(), 0);
    EXPECT_EQ(fake_console_attribute(), COLOUR_WHITE);
}

}  // namespace
