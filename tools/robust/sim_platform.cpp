// Console, keyboard, serial line and clock on fixed storage, the line served
// by the simulated ECU at the virtual time.
#include "tools/robust/sim_platform.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/cells.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/serial.h"
#include "sim/sim_port.h"

namespace {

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

cell_screen screen;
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

uint64_t closed_at_us;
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

void press(int code)
{
    if (waiting_count < sizeof waiting / sizeof waiting[0])
        waiting[waiting_count++] = code;
}

// A handle of its own: the line is this platform's serial port, which the
// simulator serves, not the simulated port the system opens by its name.
int port_token;
bool is_port(os_handle port) { return port == &port_token && sim_port_is_open(); }

}  // namespace

void sim_platform_reset(const sim_options *options)
{
    now_us = 0;
    cell_screen_reset(&screen, ' ', 7, 7);
    key_count = 0;
    waiting_count = 0;
    clear_period = 0;
    poll_hook = nullptr;
    counts = sim_platform_counts{};
    // Cleared whole, so that their pages are in memory from the start and a
    // soak sees no growth that is only the logs filling up.
    memset(&read_times, 0, sizeof read_times);
    memset(&poll_times, 0, sizeof poll_times);
    if (sim_port_is_open())
        sim_port_close();
    closed_at_us = 0;
    read_limit = 0;
    echoes_due = 0;
    record_buffer = nullptr;
    record_size = 0;
    recorded = 0;
    sim_reset(options, now_us);
    sim_port_use_current_simulator(true);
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
    size_t n = size - 1 < static_cast<size_t>(CELL_COLUMNS) ? size - 1 : static_cast<size_t>(CELL_COLUMNS);
    memcpy(text, screen.text[row], n);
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
namespace {
bool console_muted;
}
os_handle console_open() { return &console_token; }
bool console_size(int *columns, int *rows)
{
    *columns = CELL_COLUMNS;
    *rows = CELL_ROWS;
    return true;
}
void console_streams(bool *input_is_terminal, bool *output_is_terminal)
{
    *input_is_terminal = true;
    *output_is_terminal = true;
}
void console_set_title(const char *) {}
void console_mute(bool on) { console_muted = on; }
bool console_set_attribute(os_handle, uint16_t attribute)
{
    if (!console_muted)
        screen.attribute = attribute;
    return true;
}

bool console_set_cursor(os_handle, int16_t column, int16_t row)
{
    return console_muted || cell_screen_move(&screen, column, row);
}

bool console_get_place(os_handle, int16_t *column, int16_t *row, uint16_t *attribute)
{
    *column = static_cast<int16_t>(screen.cursor.column);
    *row = static_cast<int16_t>(screen.cursor.row);
    *attribute = screen.attribute;
    return true;
}

int console_printf(const char *format, ...)
{
    if (console_muted)
        return 0;
    char text[512];
    va_list args;
    va_start(args, format);
    int n = cell_screen_vprintf(&screen, text, sizeof text, format, args);
    va_end(args);
    return n;
}

// The soak's screen has no bell to ring.
void console_bell() {}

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

// The time runs on to the next key due by time within the wait, or to its
// end.
bool console_wait_key(uint32_t ms)
{
    if (console_key_waiting())
        return true;
    uint64_t until = now_us + uint64_t{ms} * 1000;
    for (size_t i = 0; i < key_count; ++i)
        if (!keys[i].given && keys[i].by_time && keys[i].at < until)
            until = keys[i].at > now_us ? keys[i].at : now_us;
    now_us = until;
    return console_key_waiting();
}

int console_peek_keys(uint8_t *codes, int max)
{
    int n = 0;
    for (size_t i = 0; i < waiting_count && n < max; ++i)
        codes[n++] = static_cast<uint8_t>(waiting[i] & 0xFF);
    return n;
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

// Serial line: the simulated port, on this platform's virtual clock, with
// the reads counted and the ECU's bytes kept for the caller.
os_handle serial_open(const char *, serial_open_reason *why, uint32_t *code)
{
    sim_port_refusal refusal = SIM_PORT_OPENED;
    os_handle port = sim_port_open(&refusal) != nullptr ? &port_token : nullptr;
    *why = port != nullptr ? SERIAL_OPENED : refusal == SIM_PORT_IN_USE ? SERIAL_BUSY : SERIAL_NO_DEVICE;
    *code = 0;
    return port;
}
bool serial_get_settings(os_handle port, serial_settings *settings)
{
    return is_port(port) && sim_port_get_settings(settings);
}
bool serial_set_settings(os_handle port, const serial_settings *settings)
{
    return is_port(port) && sim_port_set_settings(settings);
}
bool serial_get_timeouts(os_handle port, serial_timeouts *timeouts)
{
    return is_port(port) && sim_port_get_timeouts(timeouts);
}
bool serial_set_timeouts(os_handle port, const serial_timeouts *timeouts)
{
    return is_port(port) && sim_port_set_timeouts(timeouts);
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
    sim_port_read(dest, count, got);
    if (*got < count) {
        serial_timeouts t{};
        sim_port_get_timeouts(&t);
        // All time-outs zero: a real port waits until its count is complete,
        // which on a line that has gone quiet is for ever.
        if (t.read_interval == 0 && t.read_total_constant == 0 && t.read_total_multiplier == 0) {
            fprintf(stderr, "simulated line: a read without time-out on a quiet line never returns\n");
            abort();
        }
        ++counts.short_reads;
    }
    const auto *in = static_cast<const uint8_t *>(dest);
    for (uint32_t i = 0; i < *got; ++i) {
        if (echoes_due > 0)
            --echoes_due;
        else if (record_buffer != nullptr && recorded < record_size)
            record_buffer[recorded++] = in[i];
    }
    return true;
}

bool serial_write(os_handle port, const void *src, uint32_t count, uint32_t *written)
{
    *written = 0;
    if (!is_port(port) || !sim_port_write(src, count, written))
        return false;
    if (sim_current_options()->echo)
        echoes_due += count;
    return true;
}

bool serial_set_break(os_handle port) { return is_port(port) && sim_port_set_break(); }
bool serial_clear_break(os_handle port) { return is_port(port) && sim_port_clear_break(); }
const char *serial_break_refusal() { return ""; }
const char *serial_io_failure() { return ""; }

bool serial_purge(os_handle port, uint32_t flags)
{
    if (!is_port(port))
        return false;
    echoes_due = 0;
    return sim_port_purge(flags);
}

bool serial_close(os_handle port)
{
    if (!is_port(port))
        return false;
    closed_at_us = now_us;
    return sim_port_close();
}
