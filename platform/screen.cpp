#include "platform/screen.h"

void print_at(os_handle handle, const char *text, int column, int row, uint16_t attribute)
{
    console_set_attribute(handle, attribute);
    console_set_cursor(handle, static_cast<int16_t>(column & 0xFFFF), static_cast<int16_t>(row & 0xFFFF));
    console_printf("%s", text);
}

void clear_screen(os_handle handle)
{
    // 79 blanks, not 80: writing column 79 would move the cursor to the
    // next row, and on the last row scroll the screen.
    static const char BLANK_ROW[] = "                                                                               ";
    static_assert(sizeof BLANK_ROW == 80, "79 blanks");
    for (int row = 0; row < 25; ++row)
        print_at(handle, BLANK_ROW, 0, row, COLOUR_WHITE);
    print_at(handle, "", 0, 0, COLOUR_WHITE);
}
