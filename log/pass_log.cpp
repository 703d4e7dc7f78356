// The pass log: one CSV row a full pass, formatted into a fixed buffer and
// handed to the system in one write when the pass ends, so that a crash or
// a kill loses at most the pass in progress; flushed to the disk every few
// seconds and at the end.
#include "log/pass_log.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "diag/error_memory.h"
#include "diag/live_data.h"
#include "diag/pass.h"
#include "link/line.h"
#include "log/log_alarm.h"
#include "log/log_fields.h"
#include "log/log_reader.h"
#include "platform/civil_date.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/file_name.h"
#include "platform/handle.h"
#include "platform/printable.h"
#include "platform/screen.h"
#include "platform/wall_clock.h"
#include "protocol/frame.h"

namespace {

// Room for the header line: the field names, the commas and CRLF.
constexpr size_t HEADER_SIZE = 256;

// How old the last flush to disk may grow before a row brings the next.
constexpr uint64_t SYNC_EVERY_US = 3000000;

// The longest row: a time of 29 characters, two counts of 20 digits, eleven
// values, 17 hex pairs and their spaces, ten fault records of 15
// characters, the identification's 38 and the commas; then the alarms past
// their limit.
constexpr size_t ROW_SIZE = 512 + LOG_ALARM_FIELD_SIZE;

constexpr int STATUS_ROW = 20;
// Columns 0 to 78: writing the 80th column would take the cursor to the
// next row.
constexpr size_t STATUS_WIDTH = 79;

bool active;
bool stopped;
bool sync_each_row;
const log_alarm *run_alarms;
size_t run_alarm_count;
const char *log_path;
os_handle log_file;
uint64_t passes_written;
uint64_t first_pass_us;
uint64_t last_sync_us;
log_source source_of_drive = LOG_SOURCE_PORT;
// The identification texts of the first row, as the console shows them.
char ecu_texts[LOG_ECU_TEXTS][LOG_ECU_TEXT_SIZE];
char stop_reason[sizeof file_error::reason];

char row[ROW_SIZE];
// Row 20 as it is drawn, padded to the row's width.
char status_line[STATUS_WIDTH + 1];

const char HEX[] = "0123456789ABCDEF";

// Pads the status line with blanks to the whole row and draws it.
void draw_status(os_handle console, uint16_t colour)
{
    size_t length = strlen(status_line);
    static_assert(sizeof status_line > STATUS_WIDTH, "the row fits the line");
    while (length < STATUS_WIDTH)
        status_line[length++] = ' ';
    status_line[STATUS_WIDTH] = '\0';
    print_at(console, status_line, 0, STATUS_ROW, colour);
}

// "Logging to NAME: N passes written", the name shortened in the middle to
// what is left.
void format_logging_line()
{
    const char *noun = passes_written == 1 ? "pass" : "passes";
    const unsigned long long count = passes_written;
    int fixed = snprintf(nullptr, 0, "Logging to : %llu %s written", count, noun);
    size_t room = fixed > 0 && static_cast<size_t>(fixed) < STATUS_WIDTH ? STATUS_WIDTH - fixed : 0;
    char name[STATUS_WIDTH + 1];
    file_name_shown(log_path, name, room);
    // Within the row: the name was shortened to its room.
    if (snprintf(status_line, sizeof status_line, "Logging to %s: %llu %s written", name, count, noun) < 0)
        status_line[0] = '\0';
}

// "Log stopped after N passes: REASON (NAME)", as every file's stop is said.
void format_stopped_line()
{
    file_stopped_line("Log", passes_written, stop_reason, log_path, status_line, STATUS_WIDTH);
}

// Stops the log for the rest of the run: the file is closed as it stands.
void stop(os_handle console, const char *reason)
{
    snprintf(stop_reason, sizeof stop_reason, "%s", reason);
    file_error ignored{};
    file_close(log_file, &ignored);
    log_file = nullptr;
    active = false;
    stopped = true;
    format_stopped_line();
    draw_status(console, COLOUR_RED);
}

// The row so far: row[0..row_length), always zero-terminated.
size_t row_length;

void row_add(const char *format, ...) PLATFORM_PRINTF_FORMAT(1, 2);
void row_add(const char *format, ...)
{
    const size_t room = ROW_SIZE - row_length;
    if (room <= 1)
        return;
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(row + row_length, room, format, args);
    va_end(args);
    if (n > 0)
        row_length += static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room - 1;
}

// The bytes as hex pairs with a space between, so that no spreadsheet or
// data tool takes them for a number.
void row_add_hex(const uint8_t *bytes, size_t count)
{
    for (size_t i = 0; i < count && row_length + 3 < ROW_SIZE; ++i) {
        if (i > 0)
            row[row_length++] = ' ';
        row[row_length++] = HEX[bytes[i] >> 4];
        row[row_length++] = HEX[bytes[i] & 0x0F];
    }
    row[row_length] = '\0';
}

// The time column: local time with its offset, or, for an offset that the
// form +hh:mm cannot carry (seconds in it, or beyond 23:59), the same
// moment in UTC with Z.
void row_add_time(const wall_time &t)
{
    const int offset = t.offset_minutes < 0 ? -t.offset_minutes : t.offset_minutes;
    if (t.offset_extra_seconds == 0 && offset <= 23 * 60 + 59) {
        row_add("%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second,
                t.millisecond, t.offset_minutes < 0 ? '-' : '+', offset / 60, offset % 60);
        return;
    }
    const utc_clock utc = utc_clock_of(t.year, t.month, t.day, t.hour, t.minute, t.second,
                                       int64_t{t.offset_minutes} * 60 + t.offset_extra_seconds);
    row_add("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.year, utc.month, utc.day, utc.hour, utc.minute, utc.second,
            t.millisecond);
}

// The identification frames' texts, each byte as the console shows it,
// and a separator, a comma or a quote as '?' so the field needs no
// quoting; an empty text for a frame that did not come whole.
void keep_ecu_texts(const ecu_identification &identification)
{
    for (int i = 0; i < static_cast<int>(LOG_ECU_TEXTS); ++i) {
        char *text = ecu_texts[i];
        text[0] = '\0';
        if (i >= identification.frame_count || !identification.frames[i].whole)
            continue;
        const uint8_t *frame = identification.frames[i].bytes;
        const int data = frame[0] > 3 ? frame[0] - 3 : 0;
        size_t n = 0;
        for (int k = 0; k < data && 3 + k < static_cast<int>(FRAME_BUFFER_SIZE) && n + 1 < LOG_ECU_TEXT_SIZE; ++k) {
            const char ch = shown_byte(static_cast<char>(frame[3 + k]));
            text[n++] = ch == LOG_ECU_ID_SEPARATOR || ch == ',' || ch == '"' ? '?' : ch;
        }
        text[n] = '\0';
    }
}

// The texts between separators.
void row_add_ecu_id()
{
    for (size_t i = 0; i < LOG_ECU_TEXTS; ++i) {
        if (i > 0)
            row_add("%c", LOG_ECU_ID_SEPARATOR);
        row_add("%s", ecu_texts[i]);
    }
}

// One row of the pass into `row`; its length.
size_t format_row(uint64_t now_us, const pass_record &pass)
{
    wall_time t{};
    wall_clock_now(&t);
    row_length = 0;
    row_add_time(t);
    row_add(",%llu,%llu", static_cast<unsigned long long>((now_us - first_pass_us) / 1000),
            static_cast<unsigned long long>(passes_written) + 1);

    for (int id = 0; id < LIVE_VALUES; ++id) {
        // No number from a reply that did not come whole, as on the screen.
        char value[32] = "";
        if (pass.value_came[id])
            format_live_value(id, pass.values[id], value, sizeof value);
        row_add(",%s", value);
    }
    // The bytes the ECU sent, and no more: none from a silent ECU.
    row_add(",");
    row_add_hex(pass.ram_2000, pass.ram_2000_received);
    row_add(",");
    row_add_hex(pass.ram_2010, pass.ram_2010_received);
    row_add(",%lu,", static_cast<unsigned long>(pass.failed_exchanges));

    if (pass.faults_read && pass.fault_count == 0)
        row_add("none");
    for (size_t i = 0; pass.faults_read && i < pass.fault_count && i < ERROR_RECORDS; ++i) {
        const error_record &r = pass.faults[i];
        row_add("%s%02X:%02X:%02X:%02X:%u", i == 0 ? "" : " ", r.code, r.status, r.aux1, r.aux2,
                static_cast<unsigned>(r.count));
    }
    // A clear is one the ECU acknowledged: a request into a dropped session
    // cleared nothing.
    row_add(pass.clear_acknowledged ? ",1," : ",0,");
    // Where the drive came from, once, on the first row.
    if (passes_written == 0) {
        row_add_ecu_id();
        row_add(",%s", log_source_name(source_of_drive));
    } else {
        row_add(",");
    }
    if (run_alarm_count > 0) {
        row_add(",");
        bool first = true;
        for (size_t i = 0; i < run_alarm_count; ++i) {
            const log_alarm &alarm = run_alarms[i];
            if (!pass.value_came[alarm.value] || !log_alarm_past(alarm, pass.values[alarm.value]))
                continue;
            row_add("%s%s", first ? "" : " ", alarm.text);
            first = false;
        }
    }
    row_add("\r\n");
    return row_length;
}

}  // namespace

void pass_log_sync_each_row(bool on) { sync_each_row = on; }

void pass_log_alarms(const log_alarm *alarms, size_t count)
{
    run_alarms = alarms;
    run_alarm_count = count;
}

bool pass_log_create(const char *path, char *message, size_t size)
{
    active = false;
    stopped = false;
    stop_reason[0] = '\0';
    passes_written = 0;
    shown_file_name shown;
    const char *quoted = shown_path(path, &shown);

    file_error error{};
    log_file = file_create(path, &error);
    if (log_file == nullptr) {
        if (error.exists)
            snprintf(message, size, "the log file '%s' exists already; a log never replaces a file", quoted);
        else
            snprintf(message, size, "cannot create the log file '%s': %s", quoted, error.reason);
        return false;
    }
    char header[HEADER_SIZE];
    const size_t header_length = log_header_line(header, sizeof header, run_alarm_count > 0);
    if (!file_write(log_file, header, header_length, &error) || (sync_each_row && !file_sync(log_file, &error))) {
        snprintf(message, size, "cannot write the log file '%s': %s", quoted, error.reason);
        file_error ignored{};
        file_close(log_file, &ignored);
        log_file = nullptr;
        file_remove(path);
        return false;
    }
    // The time zone is read now, not in the first pass.
    wall_time warm{};
    wall_clock_now(&warm);

    last_sync_us = clock_now_us();
    log_path = path;
    active = true;
    return true;
}

bool pass_log_active() { return active; }

const char *pass_log_stop_reason() { return stop_reason; }

void pass_log_draw(os_handle console)
{
    if (active) {
        format_logging_line();
        draw_status(console, COLOUR_GREEN);
    } else if (stopped) {
        format_stopped_line();
        draw_status(console, COLOUR_RED);
    }
}

log_source pass_log_source_of(os_handle port)
{
    return line_simulator_replays(port) ? LOG_SOURCE_REPLAY
           : line_is_simulated(port)    ? LOG_SOURCE_SIMULATOR
                                        : LOG_SOURCE_PORT;
}

void pass_log_begin(log_source source, const ecu_identification &identification)
{
    source_of_drive = source;
    keep_ecu_texts(identification);
}

void pass_log_pass(os_handle console, const pass_record &pass)
{
    if (!active)
        return;
    const uint64_t now_us = clock_now_us();
    if (passes_written == 0)
        first_pass_us = now_us;
    const size_t length = format_row(now_us, pass);

    file_error error{};
    if (!file_write(log_file, row, length, &error)) {
        stop(console, error.reason);
        return;
    }
    ++passes_written;
    if (sync_each_row || now_us - last_sync_us >= SYNC_EVERY_US) {
        if (!file_sync(log_file, &error)) {
            stop(console, error.reason);
            return;
        }
        last_sync_us = now_us;
    }
    format_logging_line();
    draw_status(console, COLOUR_GREEN);
}

void pass_log_discard()
{
    if (!active)
        return;
    file_error ignored{};
    file_close(log_file, &ignored);
    log_file = nullptr;
    active = false;
    file_remove(log_path);
}

void pass_log_close(os_handle console)
{
    if (!active)
        return;
    file_error error{};
    if (!file_sync(log_file, &error)) {
        stop(console, error.reason);
        return;
    }
    if (!file_close(log_file, &error)) {
        log_file = nullptr;
        active = false;
        snprintf(stop_reason, sizeof stop_reason, "%s", error.reason);
        stopped = true;
        format_stopped_line();
        draw_status(console, COLOUR_RED);
        return;
    }
    log_file = nullptr;
    active = false;
}
