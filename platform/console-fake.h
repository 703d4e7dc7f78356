// Test controls of the fake console: an 80x25 screen buffer of cells (a
// character and an attribute each) kept by the same cell rules as the
// Windows console, and a scripted keyboard.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/cells.h"
#include "platform/console.h"

constexpr int FAKE_CONSOLE_COLUMNS = CELL_COLUMNS;
constexpr int FAKE_CONSOLE_ROWS = CELL_ROWS;

// Every cell to `fill` in `attribute`, cursor at 0,0, attribute 7, no title,
// no keys, empty output logs, plain writes succeed, not open, a size of
// 80x25, standard input and output terminals.
void fake_console_reset(char fill = ' ', uint16_t attribute = 7);

// The 80 characters of a row, and their attributes.
std::string fake_console_row(int row);
std::vector<uint16_t> fake_console_row_attributes(int row);
uint16_t fake_console_attribute_at(int column, int row);

int fake_console_cursor_column();
int fake_console_cursor_row();
uint16_t fake_console_attribute();
const std::string &fake_console_title();
// Open handles minus closed ones.
int fake_console_open_count();

// The size console_size reports from now on; 0 for either: not known.
// 80x25 after a reset.
void fake_console_set_size(int columns, int rows);

// How often console_bell has rung since the reset.
unsigned fake_console_bells();

// Everything written through console_printf, in order.
const std::string &fake_console_output();

// Each console_printf call with the cell and attribute it started at, and
// the virtual time (platform/clock.h) it was made at.
struct fake_console_write {
    int column;
    int row;
    uint16_t attribute;
    std::string text;
    uint64_t at_us;
};
const std::vector<fake_console_write> &fake_console_writes();

// The key code waits from now on, after any already waiting.
void fake_console_queue_key(int code);
// The key code starts waiting when the key test has been called `poll`
// times (1 is the first call); codes for the same poll wait in order.
void fake_console_queue_key_at_poll(unsigned poll, int code);
// The key code starts waiting at the virtual time at_us (platform/clock.h):
// as a key typed then, seen by the first key test or peek from that time on.
void fake_console_queue_key_at_us(uint64_t at_us, int code);
// How often the key test has been called (peeks are not counted).
unsigned fake_console_polls();
// How often console_wait_key has been called.
unsigned fake_console_waits();

// What console_streams reports from now on: both are terminals after a
// reset.
void fake_console_set_streams(bool input_is_terminal, bool output_is_terminal);

// Everything written through plain_write to the stream, in order.
const std::string &fake_console_plain_output(plain_stream stream);
// From now on every plain_write fails and writes nothing, as on a closed
// standard stream.
void fake_console_set_plain_fails(bool fails);
// The same for standard output alone, as on a full disk: standard error
// still takes its text.
void fake_console_set_plain_out_fails(bool fails);
