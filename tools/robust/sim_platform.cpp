// Console, keyboard, serial line and clock on fixed storage, the line served
// by the simulated ECU at the virtual time.
#include "tools/robust/sim_platform.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/serial.h"

namespace {

constexpr int COLUMNS = 80;
constexpr int ROWS = 25;
constexpr size_t MAX_KEYS = 16;
constexpr size_t TIME_LOG = 4096;

struct scheduled_key {
    bool by_time;
    uint64_t at;  // key poll or virtual microseconds
    int code;
    bool given;
};

// Times of the latest events of one kind, oldest overwritten first.
struct time_log {
    uint64_t at_us[TIME_LOG];
    size_t next;
    size_t count;
};

uint64_t now_us;

char screen[ROWS][COLUMNS];
int cursor_column;
int cursor_row;
int console_token;

scheduled_key keys[MAX_KEYS];
size_t key_count;
int waiting[MAX_KEYS + 1];
size_t waiting_count;
unsigned long long clear_period;
sim_platform_poll_hook poll_hook;
sim_platform_counts counts;
time_log read_times;
time_log poll_times;

int port_token;
bool port_open;
uint64_t closed_at_us;
serial_settings settings;
serial_timeouts timeouts;
unsigned long long read_limit;
// Echoes still to come for bytes written, ahead of the ECU's bytes.
uint32_t echoes_due;
uint8_t *record_buffer;
size_t record_size;
size_t recorded;

void log_time(time_log *log, uint64_t at_us)
{
    log->at_us[log->next] = at_us;
    log->next = (log->next + 1) % TIME_LOG;
    if (log->count < TIME_LOG)
        ++log->count;
}

unsigned long long count_between(const time_log *log, uint64_t from_us, uint64_t to_us)
{
    unsigned long long n = 0;
    for (size_t i = 0; i < log->count; ++i)
        if (log->at_us[i] >= from_us && log->at_us[i] < to_us)
            ++n;
    return n;
}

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

void put_cell(char ch)
{
    screen[cursor_row][cursor_column] = ch;
    if (++cursor_column == COLUMNS)
        next_row();
}

void put_char(char ch)
{
    switch (ch) {
    case '\n': next_row(); break;
    case '\r': cursor_column = 0; break;
    case '\t':
        do
            put_cell(' ');
        while (cursor_column % 8 != 0);
        break;
    default: put_cell(ch); break;
    }
}

void press(int code)
{
    if (waiting_count < sizeof waiting / sizeof waiting[0])
        waiting[waiting_count++] = code;
}

bool is_port(os_handle port) { return port_open && port == &port_token; }

}  // namespace

void sim_platform_reset(const sim_options *options)
{
    now_us = 0;
    memset(screen, ' ', sizeof screen);
    cursor_column = 0;
    cursor_row = 0;
    key_count = 0;
    waiting_count = 0;
    clear_period = 0;
    poll_hook = nullptr;
    counts = sim_platform_counts{};
    // Cleared whole, so that their pages are in memory from the start and a
    // soak sees no growth that is only the logs filling up.
    memset(&read_times, 0, sizeof read_times);
    memset(&poll_times, 0, sizeof poll_times);
    port_open = false;
    closed_at_us = 0;
    settings = serial_settings{};
    timeouts = serial_timeouts{};
    read_limit = 0;
    echoes_due = 0;
    record_buffer = nullptr;
    record_size = 0;
    recorded = 0;
    sim_reset(options, now_us);
}

void sim_platform_key_at_poll(unsigned long long poll, int code)
{
    if (key_count < MAX_KEYS)
        keys[key_count++] = scheduled_key{false, poll, code, false};
}

void sim_platform_key_at_us(uint64_t at_us, int code)
{
    if (key_count < MAX_KEYS)
        keys[key_count++] = scheduled_key{true, at_us, code, false};
}

void sim_platform_clear_every(unsigned long long polls) { clear_period = polls; }
void sim_platform_set_poll_hook(sim_platform_poll_hook hook) { poll_hook = hook; }
void sim_platform_set_read_limit(unsigned long long reads) { read_limit = reads; }
sim_platform_counts sim_platform_get_counts() { return counts; }

unsigned long long sim_platform_reads_between(uint64_t from_us, uint64_t to_us)
{
    return count_between(&read_times, from_us, to_us);
}

unsigned long long sim_platform_polls_between(uint64_t from_us, uint64_t to_us)
{
    return count_between(&poll_times, from_us, to_us);
}

void sim_platform_row(int row, char *text, size_t size)
{
    if (size == 0)
        return;
    size_t n = size - 1 < static_cast<size_t>(COLUMNS) ? size - 1 : static_cast<size_t>(COLUMNS);
    memcpy(text, screen[row], n);
    text[n] = '\0';
}

void sim_platform_record_ecu_bytes(uint8_t *buffer, size_t size)
{
    record_buffer = buffer;
    record_size = size;
    recorded = 0;
}

size_t sim_platform_recorded() { return recorded; }

uint64_t sim_platform_now_us() { return now_us; }
uint64_t sim_platform_closed_at_us() { return closed_at_us; }

// Clock: time moves only by sleeps and by reads that wait for the line.
void clock_sleep_ms(uint32_t ms) { now_us += uint64_t{ms} * 1000; }
uint64_t clock_now_us() { return now_us; }

// Console, with the Windows console's cell rules.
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
    size_t length = static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1;
    for (size_t i = 0; i < length; ++i)
        put_char(text[i]);
    return n;
}

bool console_key_waiting()
{
    ++counts.polls;
    log_time(&poll_times, now_us);
    if (poll_hook)
        poll_hook(counts.polls);
    for (size_t i = 0; i < key_count; ++i) {
        scheduled_key &key = keys[i];
        if (!key.given && (key.by_time ? now_us >= key.at : counts.polls >= key.at)) {
            key.given = true;
            press(key.code);
        }
    }
    if (clear_period != 0 && counts.polls % clear_period == 0)
        press('d');
    if (waiting_count != 0)
        ++counts.key_polls;
    return waiting_count != 0;
}

int console_read_key()
{
    if (waiting_count == 0)
        return 0;
    int code = waiting[0];
    memmove(waiting, waiting + 1, (waiting_count - 1) * sizeof waiting[0]);
    --waiting_count;
    return code & 0xFF;
}

bool console_close(os_handle) { return true; }
bool plain_write(plain_stream, const char *) { return true; }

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

bool serial_read(os_handle port, void *dest, uint32_t count, uint32_t *got)
{
    *got = 0;
    if (!is_port(port))
        return false;
    if (++counts.reads > read_limit && read_limit != 0) {
        fprintf(stderr, "simulated line: more than %llu reads, the run does not end\n", read_limit);
        abort();
    }
    log_time(&read_times, now_us);
    uint64_t wait_ms = uint64_t{timeouts.read_total_constant} + uint64_t{timeouts.read_total_multiplier} * count;
    uint64_t deadline = now_us + wait_ms * 1000;
    auto *out = static_cast<uint8_t *>(dest);
    while (*got < count) {
        uint64_t at = 0;
        uint8_t byte = 0;
        // All time-outs zero: the read waits until its count is complete,
        // which on a line that has gone quiet is for ever.
        if (!sim_next_byte(&at, &byte) || (wait_ms != 0 && at > deadline)) {
            if (wait_ms == 0) {
                fprintf(stderr, "simulated line: a read without time-out on a quiet line never returns\n");
                abort();
            }
            now_us = deadline;
            sim_advance(now_us);
            ++counts.short_reads;
            break;
        }
        sim_take_byte(&byte, &at);
        if (at > now_us)
            now_us = at;
        out[(*got)++] = byte;
        if (echoes_due > 0)
            --echoes_due;
        else if (record_buffer != nullptr && recorded < record_size)
            record_buffer[recorded++] = byte;
    }
    return true;
}

bool serial_write(os_handle port, const void *src, uint32_t count, uint32_t *written)
{
    *written = 0;
    if (!is_port(port))
        return false;
    const auto *in = static_cast<const uint8_t *>(src);
    for (uint32_t i = 0; i < count; ++i)
        sim_tester_write(in[i], now_us);
    if (sim_current_options()->echo)
        echoes_due += count;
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
    echoes_due = 0;
    return true;
}

bool serial_close(os_handle port)
{
    if (!is_port(port))
        return false;
    port_open = false;
    closed_at_us = now_us;
    return true;
}
