// The Windows console's cell rules for an 80x25 screen buffer, kept without
// the heap for the fake consoles and for the terminal console's cursor: text
// is written at the cursor; a tab writes blanks up to the next multiple of
// 8; writing column 79 moves the cursor to column 0 of the next row at once;
// a newline goes to column 0 of the next row, a carriage return to column 0
// of the same row; moving on from the last row scrolls the screen up a row.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

constexpr int CELL_COLUMNS = 80;
constexpr int CELL_ROWS = 25;

struct cell_cursor {
    int column;  // 0 to 79
    int row;     // 0 to 24
};

// What one byte written at the cursor did.
struct cell_step {
    int column;  // where its cells start, on `row`
    int row;
    int cells;      // how many: 1 for a printed byte, 1 to 8 blanks for a tab, 0 for CR and LF
    bool next_row;  // then the cursor went to column 0 of the next row
    bool scrolled;  // ... from the last row, so the screen moved up a row
};

// Moves the cursor by one byte by the rules above; returns what it wrote.
cell_step cell_advance(cell_cursor *cursor, unsigned char byte);

// A whole screen buffer: the cursor, the current attribute, every cell's
// character and attribute, and what a row that scrolls in is filled with.
struct cell_screen {
    cell_cursor cursor;
    uint16_t attribute;
    char text[CELL_ROWS][CELL_COLUMNS];
    uint16_t attributes[CELL_ROWS][CELL_COLUMNS];
    char fill;
    uint16_t fill_attribute;
};

// Every cell to `fill` in `fill_attribute`, the cursor at 0,0, the current
// attribute `attribute`.
void cell_screen_reset(cell_screen *screen, char fill, uint16_t fill_attribute, uint16_t attribute);

// Writes one byte at the cursor in the current attribute, by the rules
// above; returns what it wrote (a tab's blanks, the row it ended, whether
// the screen scrolled).
cell_step cell_screen_put(cell_screen *screen, unsigned char byte);

// Writes the bytes at the cursor in the current attribute, by the rules above.
void cell_screen_write(cell_screen *screen, const char *bytes, size_t length);

// Moves the cursor to a cell of the screen; false, and the cursor left
// alone, for a place outside it.
bool cell_screen_move(cell_screen *screen, int column, int row);

// Formats into `text` (at most size - 1 characters kept) and writes what was
// kept at the cursor; returns what vsnprintf returned.
int cell_screen_vprintf(cell_screen *screen, char *text, size_t size, const char *format, va_list args);
