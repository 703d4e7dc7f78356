// The console screen: the palette, the one drawing operation and the
// start-up clearing. All drawing goes through the platform console.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/console.h"

// Palette: console attributes on a black background.
constexpr uint16_t COLOUR_BLUE = 9;
constexpr uint16_t COLOUR_GREEN = 10;
constexpr uint16_t COLOUR_RED = 12;
constexpr uint16_t COLOUR_YELLOW = 14;
constexpr uint16_t COLOUR_WHITE = 15;
// Bright white on blue: the simulated ECU's mark, in a colour no value or
// fault line has.
constexpr uint16_t COLOUR_WHITE_ON_BLUE = 0x1F;

// Size of main's line buffer `tmp`: 127 characters and the terminating zero.
constexpr size_t LINE_BUFFER_SIZE = 128;

// Sets the attribute, moves the cursor to column, row (low 16 bits of each)
// and writes the text unchanged. Cursor and attribute stay where the text
// leaves them, so plain formatted output continues there.
void print_at(os_handle handle, const char *text, int column, int row, uint16_t attribute);

// Blanks rows 0 to 24 (columns 0 to 78) in bright white and leaves the
// cursor at the top-left cell in bright white.
void clear_screen(os_handle handle);
