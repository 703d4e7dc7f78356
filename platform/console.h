// The console screen and keyboard as the system uses them: one screen buffer
// of 80x25 character cells with a single cursor and a single current
// attribute, shared by positioned output and plain formatted output.
//
// Cell rules every implementation keeps (the Windows console's): text is
// written at the cursor in the current attribute; a tab writes blanks up to
// the next multiple of 8; writing column 79 moves the cursor to column 0 of
// the next row at once; a newline goes to column 0 of the next row; a
// carriage return to column 0 of the same row; moving past the last row
// scrolls the screen up by one row.
//
// The console keeps what it holds on the screen: where the terminal or the
// console's buffer changes its size, or the program comes back from a stop
// (Ctrl-Z, then "fg"), the screen is drawn again whole from the cells, and
// a terminal smaller than 80x24 shows only one line that says so until it
// is large enough again. On a terminal the first colour or place set clears
// it whole, in the screen's colours.
//
// No result here is tested by the system; the boolean results exist so the
// platform files can report what their system calls said.
#pragma once

#include <cstdint>

#include "platform/handle.h"

// Opens the active screen buffer (CreateFileA on "CONOUT$"). Null when there
// is no console; every other call then quietly does nothing with it.
os_handle console_open();

// While muted the title, attribute, cursor and formatted output calls draw
// nothing (and report success); the keyboard is untouched. For runs that use
// the console's own link code but show their results elsewhere. A console
// starts unmuted (the fake one at every reset).
void console_mute(bool on);

// Whether standard input is the terminal (the console) the keys come from,
// and standard output the one the screen is drawn on.
void console_streams(bool *input_is_terminal, bool *output_is_terminal);

// The size, in character cells, of what the text is drawn on: the terminal
// on standard output, or the console's screen buffer (which its window may
// show only part of, scrolled). True with both set when it can be known;
// false when it cannot (output not a terminal or console).
bool console_size(int *columns, int *rows);

// Sets the window title.
void console_set_title(const char *title);

// All text written afterwards, formatted output included, takes this
// attribute (Windows console attribute bits: 1 blue, 2 green, 4 red,
// 8 intensity; the same four bits shifted by 4 for the background).
bool console_set_attribute(os_handle console, uint16_t attribute);

// The next text written starts at this cell.
bool console_set_cursor(os_handle console, int16_t column, int16_t row);

// The cell the next text starts at and the attribute it takes, as the calls
// before left them; false when they cannot be known. For a drawing made
// between a positioned print and the plain output that continues it, which
// puts them back afterwards.
bool console_get_place(os_handle console, int16_t *column, int16_t *row, uint16_t *attribute);

// Formatted output to standard output, at the cursor in the current
// attribute. The text is on the screen when the call returns. Returns the
// number of characters written, negative on a formatting error.
int console_printf(const char *format, ...) PLATFORM_PRINTF_FORMAT(1, 2);

// Rings the terminal's bell once (BEL; on Windows the console's own), at
// once; the screen and the cursor stay as they are.
void console_bell();

// True at once when at least one key code is waiting; consumes nothing.
bool console_key_waiting();

// Waits at most `ms` milliseconds for a key code; true once one is waiting
// (nothing is taken). The screen is kept meanwhile.
bool console_wait_key(uint32_t ms);

// The next key code as one byte (0 to 255), not echoed. A key that gives no
// character comes as two codes on two reads: a lead code 0x00 or 0xE0, then
// the key's scan code, which is waiting as soon as its lead code is read.
// Called only after console_key_waiting() said true.
int console_read_key();

// The key codes waiting, oldest first, as console_read_key would hand them
// over, copied into codes (at most max); none is taken, so the keys stay
// for the reads. Returns how many were copied.
int console_peek_keys(uint8_t *codes, int max);

// Releases the screen buffer handle.
bool console_close(os_handle console);

// Where plain_write sends its text.
enum plain_stream { PLAIN_OUT, PLAIN_ERR };

// Writes the text as it stands to standard output or standard error, past
// the screen buffer, its cursor and its attribute: for what the program
// answers before the console is opened (help, version, usage errors).
// Returns true when all of it was written.
bool plain_write(plain_stream stream, const char *text);
