// The platform under the soak: a console screen, a serial line to the
// simulated ECU and a virtual clock, all on fixed storage, so every heap
// allocation the soak counts is the system's (or the simulator's) own.
#include "tools/soak/soak_platform.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/serial.h"
#include "sim/sim.h"

namespace {

constexpr int COLUMNS = 80;
constexpr int ROWS = 25;

// Virtual time in microseconds. The clock functions and every simulator call that takes a time use
// this one value, so no real waiting happens here.
uint64_t now_us;

char screen[ROWS][COLUMNS];
int cursor_column;
int cursor_row;
int console_token;
unsigned long long polls;
unsigned long long key_polls;
unsigned long long clear_period;
unsigned long long quit_poll;
int key_waiting;  // 0: none

// Only its address matters: it is the handle that serial_open gives out and is_port compares.
int port_token;
bool port_open;
serial_settings settings;
serial_timeouts timeouts;
unsigned long long line_reads;

// On the last row the cursor stays put and the text moves up instead, so cursor_row never leaves 0
// to 24. The ranges overlap, hence memmove: 24 rows of 80 bytes, 1920 in all.
void next_row()
{
    cursor_column = 0;
    if (cursor_row < ROWS - 1) {
        ++cursor_row;
        return;
    }
    memmove(screen[0], screen[1], sizeof screen - sizeof screen[0]);
    memset(screen[ROWS - 1], ' ', COLUMNS);
}

// Wraps as soon as column 79 is filled, so the cursor is always on a real cell before the next
// write. A character in the bottom right cell therefore scrolls the screen at once.
void put_char(char ch)
{
    switch (ch) {
    case '\n':
        next_row();
        break;
    case '\r':
        cursor_column = 0;
        break;
    case '\t':
        // Writes at least one blank, then stops at a multiple of 8: from column 5 it fills 5 to 7,
        // from column 8 it fills 8 to 15. From column 79 the wrap gives column 0, which also ends
        // the loop.
        do {
            screen[cursor_row][cursor_column] = ' ';
            if (++cursor_column == COLUMNS)
                next_row();
        } while (cursor_column % 8 != 0);
        break;
    default:
        screen[cursor_row][cursor_column] = ch;
        if (++cursor_column == COLUMNS)
            next_row();
        break;
    }
}

// The handle has the same value at every open, so port_open is what refuses it after a close.
bool is_port(os_handle port) { return port_open && port == &port_token; }

}  // namespace

void soak_platform_reset(const sim_options *options, unsigned long long clear_every,
                         unsigned long long quit_at_poll)
{
    now_us = 0;
    memset(screen, ' ', sizeof screen);
    cursor_column = 0;
    cursor_row = 0;
    polls = 0;
    key_polls = 0;
    clear_period = clear_every;
    quit_poll = quit_at_poll;
    key_waiting = 0;
    port_open = false;
    settings = serial_settings{};
    timeouts = serial_timeouts{};
    line_reads = 0;
    sim_reset(options, now_us);
}

// Needs a row from 0 to 24. A size of 81 gives the whole row, a size of 10 its first 9 characters,
// and 0 writes nothing.
void soak_row(int row, char *text, size_t size)
{
    if (size == 0)
        return;
    size_t n = size - 1 < static_cast<size_t>(COLUMNS) ? size - 1 : static_cast<size_t>(COLUMNS);
    memcpy(text, screen[row], n);
    text[n] = '\0';
}

unsigned long long soak_key_polls() { return key_polls; }
unsigned long long soak_line_reads() { return line_reads; }
uint64_t soak_now_us() { return now_us; }

// Clock: time moves only by sleeps and read time-outs.
void clock_sleep_ms(uint32_t ms) { now_us += uint64_t{ms} * 1000; }
uint64_t clock_now_us() { return now_us; }

// Console.
os_handle console_open() { return &console_token; }
void console_set_title(const char *) {}
bool console_set_attribute(os_handle, uint16_t) { return true; }

bool console_set_cursor(os_handle, int16_t column, int16_t row)
{
    if (column < 0 || row < 0 || column >= COLUMNS || row >= ROWS)
        return false;
    cursor_column = column;
    cursor_row = row;
    return true;
}

int console_printf(const char *format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0)
        return n;
    // vsnprintf returns the untruncated length: for 600 characters, 511 reach the screen and 600
    // is returned.
    size_t length = static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1;
    for (size_t i = 0; i < length; ++i)
        put_char(text[i]);
    return n;
}

bool console_key_waiting()
{
    ++polls;
    // Runs before key_polls is raised, so a measure taken in it counts only the keys found at
    // earlier polls.
    soak_at_poll(polls);
    // The quit poll is tested first and wins over a clear due at the same poll: with a period of
    // 10 and the quit at 30, polls 10 and 20 give "d" and 30 gives "q". Before the quit poll, an
    // unread "d" stays waiting and is counted again at the next poll.
    if (polls >= quit_poll)
        key_waiting = polls == quit_poll ? 'q' : 0;
    else if (clear_period != 0 && polls % clear_period == 0)
        key_waiting = 'd';
    if (key_waiting != 0)
        ++key_polls;
    return key_waiting != 0;
}

int console_read_key()
{
    int key = key_waiting;
    key_waiting = 0;
    return key;
}

bool console_close(os_handle) { return true; }

// Serial line: the simulated interface and ECU at the virtual time.
os_handle serial_open(const char *)
{
    if (port_open)
        return nullptr;
    port_open = true;
    return &port_token;
}

bool serial_get_settings(os_handle port, serial_settings *out)
{
    if (!is_port(port))
        return false;
    *out = settings;
    return true;
}

bool serial_set_settings(os_handle port, const serial_settings *in)
{
    if (!is_port(port))
        return false;
    // Kept only to be handed back by serial_get_settings; the timing of the line here does not
    // depend on them. They outlast a close, until the next reset.
    settings = *in;
    return true;
}

bool serial_get_timeouts(os_handle port, serial_timeouts *out)
{
    if (!is_port(port))
        return false;
    *out = timeouts;
    return true;
}

bool serial_set_timeouts(os_handle port, const serial_timeouts *in)
{
    if (!is_port(port))
        return false;
    timeouts = *in;
    return true;
}

// A time-out is not a failure: the call returns true with *got below count. False means only that
// the handle is not the open port.
bool serial_read(os_handle port, void *dest, uint32_t count, uint32_t *got)
{
    *got = 0;
    if (!is_port(port))
        return false;
    ++line_reads;
    // Milliseconds to microseconds, in 64 bits so that the product cannot wrap: constant 100,
    // multiplier 10 and count 5 give 150 ms, a deadline 150000 us from now.
    uint64_t deadline = now_us + (uint64_t{timeouts.read_total_constant} +
                                  uint64_t{timeouts.read_total_multiplier} * count) * 1000;
    auto *out = static_cast<uint8_t *>(dest);
    while (*got < count) {
        uint64_t at = 0;
        uint8_t byte = 0;
        // A byte due exactly at the deadline still counts. A later one is not taken, so a
        // following read can get it; the clock jumps to the deadline and the simulator is told.
        if (!sim_next_byte(&at, &byte) || at > deadline) {
            now_us = deadline;
            sim_advance(now_us);
            break;
        }
        sim_take_byte(&byte, &at);
        // A byte that was due before this read must not turn the clock back.
        if (at > now_us)
            now_us = at;
        out[(*got)++] = byte;
    }
    return true;
}

bool serial_write(os_handle port, const void *src, uint32_t count, uint32_t *written)
{
    *written = 0;
    if (!is_port(port))
        return false;
    const auto *in = static_cast<const uint8_t *>(src);
    // All bytes go out at the same virtual time, as writing does not move the clock.
    for (uint32_t i = 0; i < count; ++i)
        sim_tester_write(in[i], now_us);
    *written = count;
    return true;
}

bool serial_set_break(os_handle port)
{
    if (!is_port(port))
        return false;
    sim_break(true, now_us);
    return true;
}

bool serial_clear_break(os_handle port)
{
    if (!is_port(port))
        return false;
    sim_break(false, now_us);
    return true;
}

bool serial_purge(os_handle port, uint32_t)
{
    if (!is_port(port))
        return false;
    sim_purge(now_us);
    return true;
}

bool serial_close(os_handle port)
{
    if (!is_port(port))
        return false;
    port_open = false;
    return true;
}
