// The Windows console: the active screen buffer for colour and cursor,
// standard output for the text, the C runtime's console keyboard. The
// screen's 80x25 cells are kept here too, by the console's own cell rules:
// when the screen buffer changes its size (the console reflows its text to
// a new width), the screen is written back whole from them.
#include <conio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/cells.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/win32.h"

namespace {
// The smallest buffer the screen's rows 0 to 23 fit in.
constexpr SHORT FIT_COLUMNS = 80;
constexpr SHORT FIT_ROWS = 24;
// The colours of the line that says the buffer is too small: the clearing's.
constexpr WORD LINE_ATTRIBUTE = 0x0F;

bool muted;
HANDLE screen_handle;

// The top 80x25 cells of the screen buffer as the program has drawn them,
// read from the buffer at the open (so that what the program never wrote,
// column 79 among it, keeps what it showed).
cell_screen screen;
// One formatted print before it is turned into cells.
char text[4096];
// The buffer's size as last looked at, and whether it is too small for the
// screen: then it shows only the line that says so, and the cells wait.
COORD buffer_size;
bool screen_hidden;

// The cells the buffer had at the open.
void read_buffer_into_cells(HANDLE console)
{
    cell_screen_reset(&screen, ' ', 0x07, 0x07);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(console, &info) == 0)
        return;
    buffer_size = info.dwSize;
    screen.attribute = info.wAttributes;
    screen.cursor = cell_cursor{info.dwCursorPosition.X < CELL_COLUMNS ? info.dwCursorPosition.X : 0,
                                info.dwCursorPosition.Y < CELL_ROWS ? info.dwCursorPosition.Y : 0};
    static CHAR_INFO cells[CELL_ROWS][CELL_COLUMNS];
    SMALL_RECT area = {0, 0, CELL_COLUMNS - 1, CELL_ROWS - 1};
    if (ReadConsoleOutputA(console, &cells[0][0], COORD{CELL_COLUMNS, CELL_ROWS}, COORD{0, 0}, &area) == 0)
        return;
    for (int row = 0; row <= area.Bottom && row < CELL_ROWS; ++row)
        for (int column = 0; column <= area.Right && column < CELL_COLUMNS; ++column) {
            screen.text[row][column] = cells[row][column].Char.AsciiChar;
            screen.attributes[row][column] = cells[row][column].Attributes;
        }
}

// The whole screen written back from the cells, the cursor and the
// attribute as they hold them; or, in a buffer too small for it, the
// buffer blanked and the one line that says so.
void write_buffer()
{
    if (screen_hidden) {
        DWORD written = 0;
        const DWORD cells = static_cast<DWORD>(buffer_size.X) * static_cast<DWORD>(buffer_size.Y);
        FillConsoleOutputCharacterA(screen_handle, ' ', cells, COORD{0, 0}, &written);
        FillConsoleOutputAttribute(screen_handle, LINE_ATTRIBUTE, cells, COORD{0, 0}, &written);
        char line[96];
        int n = snprintf(line, sizeof line, "The console is %dx%d; the screen needs at least %dx%d.", buffer_size.X,
                         buffer_size.Y, FIT_COLUMNS, FIT_ROWS);
        if (n > buffer_size.X - 1)
            n = buffer_size.X - 1;
        if (n > 0)
            WriteConsoleOutputCharacterA(screen_handle, line, static_cast<DWORD>(n), COORD{0, 0}, &written);
        SetConsoleCursorPosition(screen_handle, COORD{0, 1});
        return;
    }
    static CHAR_INFO cells[CELL_ROWS][CELL_COLUMNS];
    for (int row = 0; row < CELL_ROWS; ++row)
        for (int column = 0; column < CELL_COLUMNS; ++column) {
            cells[row][column].Char.AsciiChar = screen.text[row][column];
            cells[row][column].Attributes = screen.attributes[row][column];
        }
    const SHORT rows = buffer_size.Y < CELL_ROWS ? buffer_size.Y : CELL_ROWS;
    SMALL_RECT area = {0, 0, CELL_COLUMNS - 1, static_cast<SHORT>(rows - 1)};
    WriteConsoleOutputA(screen_handle, &cells[0][0], COORD{CELL_COLUMNS, CELL_ROWS}, COORD{0, 0}, &area);
    SetConsoleTextAttribute(screen_handle, screen.attribute);
    SetConsoleCursorPosition(screen_handle,
                             COORD{static_cast<SHORT>(screen.cursor.column), static_cast<SHORT>(screen.cursor.row)});
}

// Where the program may draw: a buffer whose size changed is written again.
void look_at_buffer()
{
    if (screen_handle == nullptr || muted)
        return;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(screen_handle, &info) == 0)
        return;
    if (info.dwSize.X == buffer_size.X && info.dwSize.Y == buffer_size.Y)
        return;
    buffer_size = info.dwSize;
    screen_hidden = buffer_size.X < FIT_COLUMNS || buffer_size.Y < FIT_ROWS;
    write_buffer();
}

// The key codes a console input record gives, as _getch hands them over:
// its character (as often as it repeats), or for a key without one its lead
// code and scan code; nothing for a release, another kind of event, or a
// key that only changes others. Returns how many were stored (at most max).
int codes_of_record(const INPUT_RECORD &record, uint8_t *codes, int max)
{
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown || max <= 0)
        return 0;
    const KEY_EVENT_RECORD &key = record.Event.KeyEvent;
    const uint8_t ch = static_cast<uint8_t>(key.uChar.AsciiChar);
    int n = 0;
    if (ch != 0) {
        for (WORD r = 0; r < key.wRepeatCount && n < max; ++r)
            codes[n++] = ch;
        return n;
    }
    const WORD vk = key.wVirtualKeyCode;
    if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU || vk == VK_CAPITAL || vk == VK_NUMLOCK || vk == VK_SCROLL)
        return 0;
    codes[n++] = (key.dwControlKeyState & ENHANCED_KEY) != 0 ? 0xE0 : 0x00;
    if (n < max)
        codes[n++] = static_cast<uint8_t>(key.wVirtualScanCode);
    return n;
}

// The records at the head of the input that give no key code (focus and
// menu events, releases, a mouse) taken away: the input handle is
// signalled while any record waits, and a wait for a key must wait.
void drop_records_without_codes(HANDLE input)
{
    INPUT_RECORD record;
    DWORD count = 0;
    uint8_t codes[2];
    while (PeekConsoleInputA(input, &record, 1, &count) != 0 && count == 1 && codes_of_record(record, codes, 2) == 0)
        ReadConsoleInputA(input, &record, 1, &count);
}
}  // namespace

os_handle console_open()
{
    HANDLE console =
        CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (console == INVALID_HANDLE_VALUE)
        return nullptr;
    screen_handle = console;
    screen_hidden = false;
    read_buffer_into_cells(console);
    return console;
}

void console_mute(bool on) { muted = on; }

void console_streams(bool *input_is_terminal, bool *output_is_terminal)
{
    DWORD mode = 0;
    *input_is_terminal = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
    *output_is_terminal = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool console_size(int *columns, int *rows)
{
    // The text goes into the screen buffer; a window smaller than the buffer
    // scrolls over it and garbles nothing.
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) == 0 || info.dwSize.X <= 0 ||
        info.dwSize.Y <= 0)
        return false;
    *columns = info.dwSize.X;
    *rows = info.dwSize.Y;
    return true;
}

void console_set_title(const char *title)
{
    if (!muted) {
        SetConsoleTitleA(title);
    }
}

bool console_set_attribute(os_handle console, uint16_t attribute)
{
    if (console == nullptr)
        return false;
    if (muted)
        return true;
    if (console == screen_handle)
        screen.attribute = attribute;
    return (console == screen_handle && screen_hidden) || SetConsoleTextAttribute(console, attribute) != 0;
}

bool console_set_cursor(os_handle console, int16_t column, int16_t row)
{
    if (console == nullptr)
        return false;
    if (muted)
        return true;
    if (console == screen_handle)
        cell_screen_move(&screen, column, row);
    if (console == screen_handle && screen_hidden)
        return column >= 0 && row >= 0 && column < CELL_COLUMNS && row < CELL_ROWS;
    COORD position;
    position.X = column;
    position.Y = row;
    return SetConsoleCursorPosition(console, position) != 0;
}

bool console_get_place(os_handle console, int16_t *column, int16_t *row, uint16_t *attribute)
{
    if (console == nullptr || console != screen_handle)
        return false;
    *column = static_cast<int16_t>(screen.cursor.column);
    *row = static_cast<int16_t>(screen.cursor.row);
    *attribute = screen.attribute;
    return true;
}

int console_printf(const char *format, ...)
{
    if (muted) {
        return 0;
    }
    look_at_buffer();
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0)
        return n;
    const size_t length = static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1;
    if (screen_handle != nullptr)
        cell_screen_write(&screen, text, length);
    if (!screen_hidden) {
        fwrite(text, 1, length, stdout);
        // Colour and cursor changes act on the screen buffer at once, so the
        // text must be there before the next one.
        fflush(stdout);
    }
    return n;
}

void console_bell()
{
    if (muted)
        return;
    // Past the cells: the console sounds BEL in its processed output.
    fputc('\a', stdout);
    fflush(stdout);
}

bool console_key_waiting()
{
    look_at_buffer();
    // A console hosted by wine only hands typed keys to _kbhit once its input
    // handle has been waited on; on Windows the zero wait costs nothing.
    WaitForSingleObject(GetStdHandle(STD_INPUT_HANDLE), 0);
    return _kbhit() != 0;
}

bool console_wait_key(uint32_t ms)
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    const uint64_t until_us = clock_now_us() + uint64_t{ms} * 1000;
    for (;;) {
        if (console_key_waiting())
            return true;
        drop_records_without_codes(input);
        const uint64_t now_us = clock_now_us();
        if (now_us >= until_us)
            return false;
        const DWORD left_ms = static_cast<DWORD>((until_us - now_us + 999) / 1000);
        // Input that cannot be waited on: the time is waited out all the
        // same, so that a caller waiting for keys does not spin.
        if (WaitForSingleObject(input, left_ms) == WAIT_FAILED)
            clock_sleep_ms(left_ms);
    }
}

int console_read_key() { return _getch() & 0xFF; }

int console_peek_keys(uint8_t *codes, int max)
{
    look_at_buffer();
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    WaitForSingleObject(input, 0);
    INPUT_RECORD records[64];
    DWORD count = 0;
    if (max <= 0 || PeekConsoleInputA(input, records, 64, &count) == 0)
        return 0;
    int n = 0;
    for (DWORD i = 0; i < count && n < max; ++i)
        n += codes_of_record(records[i], codes + n, max - n);
    return n;
}

bool console_close(os_handle console)
{
    if (console != nullptr && console == screen_handle)
        screen_handle = nullptr;
    return console != nullptr && CloseHandle(console) != 0;
}

bool plain_write(plain_stream stream, const char *text)
{
    FILE *to = stream == PLAIN_ERR ? stderr : stdout;
    return fputs(text, to) >= 0 && fflush(to) == 0;
}
