#include "sim_app/replay.h"

#include <cstring>

#include "log/log_reader.h"
#include "sim/sim.h"

namespace {

constexpr uint16_t RAM_2000 = 0x2000;
constexpr uint16_t RAM_2010 = 0x2010;

bool active;
bool fast;
FILE *source_file;
const void *source_data;
size_t source_size;
log_reader reader;

int64_t row_count;
int64_t first_ms;
// What the log's first fault read found, for the memory before it.
sim_fault first_faults[LOG_MAX_FAULTS];
size_t first_fault_count;

log_row current;
int64_t current_index;
log_row next;
bool have_next;
bool served;        // a pass has begun on the current row
bool faults_taken;  // its fault records are in the memory
bool first_served;
uint64_t first_served_us;

uint32_t wakeups_seen;
uint32_t reads_seen;
uint32_t reads_at_wakeup;

bool stuck;     // the log could not be read on: the current row stays
bool reported;  // replay_poll has said so
char warning[LOG_MESSAGE_SIZE];
char message[REPLAY_MESSAGE_SIZE];

void rewind_reader()
{
    if (source_file != nullptr) {
        rewind(source_file);
        log_reader_open_file(&reader, source_file);
    } else {
        log_reader_open_memory(&reader, source_data, source_size);
    }
}

// The next row into *row; false, with the message set and the replay stuck,
// when the log no longer gives it.
bool read_row(log_row *row)
{
    if (log_read_row(&reader, row) == LOG_ROW)
        return true;
    if (reader.message[0] != '\0')
        (void)snprintf(message, sizeof message, "%s", reader.message);
    else
        (void)snprintf(message, sizeof message, "line %ld: the log ends before its %lld rows", reader.line,
                       static_cast<long long>(row_count));
    stuck = true;
    return false;
}

size_t records_of(const log_row &row, sim_fault *records)
{
    for (size_t i = 0; i < row.fault_count; ++i)
        records[i] = sim_fault{row.faults[i].code, row.faults[i].status, row.faults[i].aux1,
                               row.faults[i].aux2, row.faults[i].count,  false};
    return row.fault_count;
}

void set_ram(const log_row &row)
{
    for (size_t i = 0; i < sizeof row.ram_2000; ++i)
        (void)sim_ram_poke(static_cast<uint16_t>(RAM_2000 + i), row.ram_2000[i]);
    for (size_t i = 0; i < sizeof row.ram_2010; ++i)
        (void)sim_ram_poke(static_cast<uint16_t>(RAM_2010 + i), row.ram_2010[i]);
}

// A new row is current: nothing of it served yet.
void make_current(const log_row &row)
{
    current = row;
    set_ram(current);
    served = false;
    faults_taken = false;
    have_next = current_index < row_count && !stuck && read_row(&next);
}

// The log from its first row, with the memory as its first fault read found.
void start_over()
{
    rewind_reader();
    log_row first;
    current_index = 1;
    first_served = false;
    sim_set_faults(first_faults, first_fault_count);
    if (read_row(&first))
        make_current(first);
}

void step()
{
    ++current_index;
    make_current(next);
}

// Whether the next row's time has come: as long after the first row was
// served as it came after the first row in the log.
bool next_due(uint64_t now_us)
{
    if (fast)
        return true;
    uint64_t after_ms = static_cast<uint64_t>(next.ms - first_ms);
    if (after_ms > (UINT64_MAX - first_served_us) / 1000)
        return false;
    return now_us >= first_served_us + after_ms * 1000;
}

// The first RAM read of a pass: the pass is the current row's.
void serve(uint64_t now_us)
{
    if (served)
        return;
    served = true;
    if (!first_served) {
        first_served = true;
        first_served_us = now_us;
    }
    if (current.cleared)
        sim_set_faults(nullptr, 0);
}

// The second RAM read: the pass's own fault read, if it made one, follows.
void take_faults()
{
    if (faults_taken || current.faults_kind == LOG_FAULTS_NOT_READ)
        return;
    faults_taken = true;
    sim_fault records[LOG_MAX_FAULTS];
    sim_set_faults(records, records_of(current, records));
}

bool open_source(bool fast_replay, char *out, size_t size)
{
    active = false;
    fast = fast_replay;
    stuck = false;
    reported = false;
    warning[0] = '\0';
    message[0] = '\0';
    row_count = 0;
    first_fault_count = 0;
    bool faults_seen = false;
    rewind_reader();
    log_row row;
    log_result result;
    while ((result = log_read_row(&reader, &row)) == LOG_ROW) {
        if (row_count++ == 0)
            first_ms = row.ms;
        if (!faults_seen && row.faults_kind != LOG_FAULTS_NOT_READ) {
            faults_seen = true;
            first_fault_count = records_of(row, first_faults);
        }
    }
    if (result == LOG_ERROR) {
        (void)snprintf(out, size, "%s", reader.message);
        return false;
    }
    (void)snprintf(warning, sizeof warning, "%s", reader.warning);
    if (row_count == 0) {
        (void)snprintf(out, size, "no row to play back after the header");
        return false;
    }
    wakeups_seen = sim_get_stats().wakeups;
    reads_seen = sim_get_stats().ram_reads;
    reads_at_wakeup = reads_seen;
    start_over();
    if (stuck) {
        (void)snprintf(out, size, "%s", message);
        return false;
    }
    active = true;
    return true;
}

}  // namespace

bool replay_open_file(FILE *file, bool fast_replay, char *reason, size_t size)
{
    source_file = file;
    source_data = nullptr;
    source_size = 0;
    return open_source(fast_replay, reason, size);
}

bool replay_open_memory(const void *data, size_t data_size, bool fast_replay, char *reason, size_t size)
{
    source_file = nullptr;
    source_data = data;
    source_size = data_size;
    return open_source(fast_replay, reason, size);
}

const char *replay_warning() { return warning; }

bool replay_poll(uint64_t now_us)
{
    if (!active)
        return true;
    sim_stats s = sim_get_stats();
    if (s.wakeups != wakeups_seen) {
        wakeups_seen = s.wakeups;
        reads_seen = s.ram_reads;
        reads_at_wakeup = s.ram_reads;
        start_over();
    }
    // The reads one by one: a pass is two of them from the wake-up on.
    while (reads_seen != s.ram_reads) {
        ++reads_seen;
        if ((reads_seen - reads_at_wakeup) % 2 == 1)
            serve(now_us);
        else
            take_faults();
    }
    // The second reply's bytes were fixed when its request was taken, so the
    // next row's may go in at once.
    bool between_passes = (reads_seen - reads_at_wakeup) % 2 == 0;
    if (between_passes && served && have_next && next_due(now_us))
        step();
    if (stuck && !reported) {
        reported = true;
        return false;
    }
    return true;
}

const char *replay_message() { return message; }

replay_stats replay_get_stats() { return replay_stats{row_count, current_index}; }

void replay_close() { active = false; }
