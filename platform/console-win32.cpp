// The Windows console: the active screen buffer for colour and cursor,
// standard output for the text, the C runtime's console keyboard.
#include <conio.h>

#include <cstdarg>
#include <cstdio>

#include "platform/console.h"
#include "platform/win32.h"

namespace {
bool muted;
}

os_handle console_open()
{
    HANDLE console =
        CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_HIDDEN, nullptr);
    return console == INVALID_HANDLE_VALUE ? nullptr : console;
}

void console_mute(bool on) { muted = on; }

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
    return console != nullptr && (muted || SetConsoleTextAttribute(console, attribute) != 0);
}

bool console_set_cursor(os_handle console, int16_t column, int16_t row)
{
    COORD position;
    position.X = column;
    position.Y = row;
    return console != nullptr && (muted || SetConsoleCursorPosition(console, position) != 0);
}

int console_printf(const char *format, ...)
{
    if (muted) {
        return 0;
    }
    va_list args;
    va_start(args, format);
    int n = vprintf(format, args);
    va_end(args);
    // Colour and cursor changes act on the screen buffer at once, so the text
    // must be there before the next one.
    fflush(stdout);
    return n;
}

bool console_key_waiting()
{
    // A console hosted by wine only hands typed keys to _kbhit once its input
    // handle has been waited on; on Windows the zero wait costs nothing.
    WaitForSingleObject(GetStdHandle(STD_INPUT_HANDLE), 0);
    return _kbhit() != 0;
}

int console_read_key() { return _getch() & 0xFF; }

int console_peek_keys(uint8_t *codes, int max)
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    WaitForSingleObject(input, 0);
    INPUT_RECORD records[64];
    DWORD count = 0;
    if (max <= 0 || PeekConsoleInputA(input, records, 64, &count) == 0)
        return 0;
    int n = 0;
    for (DWORD i = 0; i < count && n < max; ++i) {
        if (records[i].EventType != KEY_EVENT || !records[i].Event.KeyEvent.bKeyDown)
            continue;
        const KEY_EVENT_RECORD &key = records[i].Event.KeyEvent;
        const uint8_t ch = static_cast<uint8_t>(key.uChar.AsciiChar);
        if (ch != 0) {
            for (WORD r = 0; r < key.wRepeatCount && n < max; ++r)
                codes[n++] = ch;
            continue;
        }
        // The keys that change others give no code; every other key without
        // a character gives its lead code and its scan code.
        const WORD vk = key.wVirtualKeyCode;
        if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU || vk == VK_CAPITAL || vk == VK_NUMLOCK ||
            vk == VK_SCROLL)
            continue;
        codes[n++] = (key.dwControlKeyState & ENHANCED_KEY) != 0 ? 0xE0 : 0x00;
        if (n < max)
            codes[n++] = static_cast<uint8_t>(key.wVirtualScanCode);
    }
    return n;
}

bool console_close(os_handle console) { return console != nullptr && CloseHandle(console) != 0; }

bool plain_write(plain_stream stream, const char *text)
{
    FILE *to = stream == PLAIN_ERR ? stderr : stdout;
    return fputs(text, to) >= 0 && fflush(to) == 0;
}
