/*
 * Keeps a text screen in memory as a grid of characters with a 16-bit attribute each, fed one byte
 * at a time. cell_advance moves a cursor alone and reports which cells the byte covers and whether
 * the screen scrolls; cell_screen_put applies that report to the grid, and writing and formatted
 * printing both go through it. cell_screen_reset gives the screen its first state.
 */
#include "platform/cells.h"

#include <cstdio>
#include <cstring>

cell_step cell_advance(cell_cursor *cursor, unsigned char byte)
{
    cell_step step{cursor->column, cursor->row, 0, false, false};
    switch (byte) {
    case '\n': step.next_row = true; break;
    case '\r': cursor->column = 0; return step;
    case '\t':
        // Blanks to the next multiple of 8; the last column ends the row.
        step.cells = 8 - cursor->column % 8;
        break;
    default: step.cells = 1; break;
    }
    cursor->column += step.cells;
    // The row ends once its last column is filled, so a '\n' right after a full row moves down a
    // second time.
    if (cursor->column >= CELL_COLUMNS)
        step.next_row = true;
    if (step.next_row) {
        cursor->column = 0;
        if (cursor->row < CELL_ROWS - 1)
            ++cursor->row;
        else
            step.scrolled = true;
    }
    return step;
}

void cell_screen_reset(cell_screen *screen, char fill, uint16_t fill_attribute, uint16_t attribute)
{
    screen->cursor = cell_cursor{0, 0};
    screen->attribute = attribute;
    screen->fill = fill;
    screen->fill_attribute = fill_attribute;
    memset(screen->text, fill, sizeof screen->text);
    for (auto &row : screen->attributes)
        for (uint16_t &a : row)
            a = fill_attribute;
}

cell_step cell_screen_put(cell_screen *screen, unsigned char byte)
{
    // The step keeps the position from before the move. '\n' and '\r' cover no cells, so the loop
    // below draws nothing for them.
    const cell_step step = cell_advance(&screen->cursor, byte);
    const char shown = byte == '\t' ? ' ' : static_cast<char>(byte);
    for (int c = step.column; c < step.column + step.cells; ++c) {
        screen->text[step.row][c] = shown;
        screen->attributes[step.row][c] = screen->attribute;
    }
    // Scrolling follows the drawing, so a byte written in the bottom row moves up with it.
    if (step.scrolled) {
        memmove(screen->text[0], screen->text[1], sizeof screen->text - sizeof screen->text[0]);
        memmove(screen->attributes[0], screen->attributes[1], sizeof screen->attributes - sizeof screen->attributes[0]);
        memset(screen->text[CELL_ROWS - 1], screen->fill, sizeof screen->text[0]);
        for (uint16_t &a : screen->attributes[CELL_ROWS - 1])
            a = screen->fill_attribute;
    }
    return step;
}

void cell_screen_write(cell_screen *screen, const char *bytes, size_t length)
{
    for (size_t i = 0; i < length; ++i)
        cell_screen_put(screen, static_cast<unsigned char>(bytes[i]));
}

bool cell_screen_move(cell_screen *screen, int column, int row)
{
    if (column < 0 || row < 0 || column >= CELL_COLUMNS || row >= CELL_ROWS)
        return false;
    screen->cursor = cell_cursor{column, row};
    return true;
}

int cell_screen_vprintf(cell_screen *screen, char *text, size_t size, const char *format, va_list args)
{
    // n is the full length even when the text was cut: with size 16 and n 20, 15 characters are
    // drawn and 20 is returned.
    int n = vsnprintf(text, size, format, args);
    if (n > 0)
        cell_screen_write(screen, text, static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1);
    return n;
}
