// Reads a pass log of the console (doc/log-format.md) one row at a time,
// from a file or from memory, in fixed memory whatever the bytes: the header
// names the columns, in any order, then every field of every row is checked,
// and the first fault ends the reading with a message that names the line.
// A column the reader does not know (a later version's) is skipped and named
// once in the warning. A last line cut short (no line end) is skipped with a
// warning, since that is what a pulled cable or a killed run leaves; so are
// empty lines at the end, as an editor leaves them. Both forms of the log are
// read: Corvane 1.0.0's and today's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "diag/error_memory.h"
#include "diag/live_data.h"
#include "log/log_alarm.h"
#include "log/log_fields.h"

// The longest line taken, line end and quotes included; a sound row is
// under 400 bytes.
constexpr size_t LOG_MAX_LINE = 1024;
// The records of one error memory read: the console keeps the first ten.
constexpr size_t LOG_MAX_FAULTS = ERROR_RECORDS;
// The most columns a header may have: every field and room for a later
// version's columns; a header with more is refused.
constexpr size_t LOG_MAX_COLUMNS = 64;
static_assert(LOG_MAX_COLUMNS >= LOG_FIELDS, "room for every field");
// Room for a message: the line number, the field and a cut copy of it.
constexpr size_t LOG_MESSAGE_SIZE = 256;
// The ECU's identification texts a log keeps: the first three frames' data
// (12 bytes at most each), as the console shows them.
constexpr size_t LOG_ECU_TEXTS = 3;
constexpr size_t LOG_ECU_TEXT_SIZE = 13;

// The forms of the log the reader takes (doc/log-format.md).
enum log_form {
    LOG_FORM_1,  // Corvane 1.0.0: RAM bytes as bare hex digits, CODE:STATUS:COUNT, no identification
    LOG_FORM_2,  // RAM bytes separated by spaces, CODE:STATUS:AUX1:AUX2:COUNT, ecu_id and source
};

// Where the drive came from, as the first row of a log says it.
enum log_source {
    LOG_SOURCE_NOT_SAID,   // a row after the first, or a log of the first form
    LOG_SOURCE_PORT,       // a serial port: an ECU, or a simulator on a pseudo-terminal
    LOG_SOURCE_SIMULATOR,  // the console's built-in simulated ECU
    LOG_SOURCE_REPLAY,     // a simulated ECU playing a recorded drive back
};

// The time column: local time with its offset from UTC (0 for a time
// written in UTC with Z).
struct log_time {
    int year;
    int month;   // 1..12
    int day;     // 1..31, within the month
    int hour;    // 0..23
    int minute;  // 0..59
    int second;  // 0..60 (60: a leap second)
    int millisecond;
    int offset_minutes;  // east of UTC, -23:59..+23:59
};

enum log_faults_kind {
    LOG_FAULTS_NOT_READ,  // the pass did not read the error memory
    LOG_FAULTS_EMPTY,     // it read an empty memory ("none")
    LOG_FAULTS_READ,      // it read fault_count records
};

struct log_row {
    long line;           // the row's line in the file (the header is line 1)
    char time_text[30];  // the time column as written
    log_time time;
    int64_t ms;
    int64_t pass;
    double values[LIVE_VALUES];  // as the screen showed them; NaN where it showed none
    // The bytes the ECU sent for each area, as many as came (every one in a
    // log of the first form, which wrote zeros for those that did not),
    // zeros after them.
    uint8_t ram_2000[10];
    size_t ram_2000_received;
    uint8_t ram_2010[7];
    size_t ram_2010_received;
    int64_t failed;
    log_faults_kind faults_kind;
    size_t fault_count;
    error_record faults[LOG_MAX_FAULTS];  // aux1 and aux2 0 in a log of the first form
    bool cleared;
    // On a row that carries them (the console writes them on the first
    // row of a log of the second form): the identification texts
    // (printable ASCII; empty for a frame that did not come whole) and the
    // source. On every other row "" and LOG_SOURCE_NOT_SAID.
    char ecu_id[LOG_ECU_TEXTS][LOG_ECU_TEXT_SIZE];
    log_source source;
    // A log with the alarm column: the alarms past their limit on the pass.
    size_t alarm_count;
    log_alarm alarms[LOG_ALARMS_MAX];
};

// The word the log writes for a source ("port", "simulator", "replay"), or
// "" for LOG_SOURCE_NOT_SAID.
const char *log_source_name(log_source source);

enum log_result {
    LOG_ROW,    // *row holds the next row
    LOG_END,    // no more rows; warning may be set
    LOG_ERROR,  // a malformed log or a failed read: message says which
};

// The reader's state: where the bytes come from, the bytes read ahead and
// the line being taken apart. Set up by log_reader_open_*; never copied.
struct log_reader {
    FILE *file;           // the source, or null for memory
    const uint8_t *data;  // the source in memory, taken as one chunk
    uint8_t chunk[4096];
    size_t chunk_size;
    size_t chunk_at;
    bool at_end;

    long line;  // lines begun so far
    bool header_read;
    // Set once the header is read: the form, the header's columns (every
    // row has as many fields) and the log_field each column holds, or -1
    // for a column not read. The header's names are kept as a line is.
    log_form form;
    bool alarm_column;  // the header has the alarm column (a run with alarms)
    size_t columns;
    int column_field[LOG_MAX_COLUMNS];
    char names[LOG_MAX_LINE + LOG_MAX_COLUMNS + 1];
    size_t name_at[LOG_MAX_COLUMNS + 1];
    bool failed;  // LOG_ERROR was returned; every later read returns it again
    bool have_previous;
    int64_t previous_ms;
    int64_t previous_pass;

    // The current line: the fields' text without their quotes, each ended
    // by a zero.
    char text[LOG_MAX_LINE + LOG_MAX_COLUMNS + 1];
    size_t field_at[LOG_MAX_COLUMNS + 1];
    size_t fields;

    char message[LOG_MESSAGE_SIZE];  // after LOG_ERROR
    // From the header on: the columns not read; after LOG_END also a cut
    // last line or empty lines at the end, each after a "; ". Else empty.
    char warning[LOG_MESSAGE_SIZE];
};

// Reads from an open file (binary mode) that the caller closes.
void log_reader_open_file(log_reader *reader, FILE *file);
// Reads from size bytes at data, which stay put while the reader reads.
void log_reader_open_memory(log_reader *reader, const void *data, size_t size);

// The next row: checks the header on the first call, then takes one line.
// LOG_ERROR leaves "line N: what is wrong" (or the system's reason for a
// failed read) in reader->message.
log_result log_read_row(log_reader *reader, log_row *row);
