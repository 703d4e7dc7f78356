// The passes of the diagnostic loop and the records they hand up. The
// counts behind a record's "since the last record" figures run on for the
// whole run; a record takes its share as the difference from the counts
// the last record saw, so nobody resets another module's counter.
#include "diag/pass.h"

#include <cstring>

#include "diag/failed_exchanges.h"
#include "link/line.h"
#include "link/quit_watch.h"
#include "link/wakeup.h"

namespace {

// Full passes since the loop began, and since the error memory was last
// read.
uint64_t passes;
int since_error_read;

// What the last record saw of the counts, and what happened since.
diag_failure_counts failures_at_record;
byte_tally tally_at_record;
bool clear_asked;
bool clear_acknowledged;

byte_tally tally_since(const byte_tally &before)
{
    const byte_tally &now = byte_exchange_tally;
    return byte_tally{now.sent - before.sent, now.received - before.received, now.not_answered - before.not_answered,
                      now.answered_wrongly - before.answered_wrongly, now.missing - before.missing};
}

// The counts from here on are the next record's.
void mark_record()
{
    failures_at_record = diag_failures;
    tally_at_record = byte_exchange_tally;
    clear_asked = false;
    clear_acknowledged = false;
}

void take_faults(pass_record *record)
{
    record->faults_read = true;
    record->fault_count = error_records_read < ERROR_RECORDS ? error_records_read : ERROR_RECORDS;
    memcpy(record->faults, error_records, sizeof record->faults);
}

void take_live(pass_record *record)
{
    pass_take_ram(record, ram_area_2000, ram_area_2000_received, ram_area_2010, ram_area_2010_received);
}

}  // namespace

int pass_wake_ecu(os_handle port, os_handle console, char *tmp)
{
    if (quit_asked())
        return PASS_WAKE_SKIPPED;
    five_baud_wakeup(port);
    quit_watch_look();
    if (quit_asked())
        return PASS_WAKE_SKIPPED;
    key_byte_handshake(console, tmp);
    return static_cast<int>(key_bytes_read);
}

void pass_identify_ecu(ecu_identification *identification)
{
    read_ecu_identification();
    identification->key_bytes = key_bytes_read;
    identification->frame_count = identification_frame_count;
    memcpy(identification->frames, identification_frames, sizeof identification->frames);
}

void pass_loop_begin()
{
    passes = 0;
    since_error_read = 0;
    mark_record();
}

bool pass_full(os_handle console, char *tmp, pass_record *record)
{
    live_data_pass(console, tmp);
    // A "q" typed while the line was silent: the pass is given up, and the
    // loop reads the keys.
    if (quit_asked())
        return false;
    const bool error_memory_read = ++since_error_read == PASSES_PER_ERROR_READ;
    if (error_memory_read) {
        since_error_read = 0;
        error_memory_pass(console, tmp);
    }
    if (quit_asked())
        return false;

    *record = pass_record{};
    record->number = ++passes;
    take_live(record);
    if (error_memory_read)
        take_faults(record);
    record->clear_asked = clear_asked;
    record->clear_acknowledged = clear_acknowledged;
    record->failed_exchanges = diag_failures.exchanges - failures_at_record.exchanges;
    if (diag_failures.ram_requests != failures_at_record.ram_requests)
        record->failures_shown |= PASS_FAILED_RAM_REQUEST;
    if (diag_failures.fault_acks != failures_at_record.fault_acks)
        record->failures_shown |= PASS_FAILED_FAULT_ACK;
    record->exchange = tally_since(tally_at_record);
    mark_record();
    return true;
}

void pass_clear()
{
    const bool acknowledged = clear_error_memory();
    clear_asked = true;
    clear_acknowledged = clear_acknowledged || acknowledged;
}

void pass_read_live_data(pass_record *record)
{
    read_live_data();
    take_live(record);
}

void pass_read_error_memory(pass_record *record)
{
    read_error_memory();
    take_faults(record);
}

void pass_take_ram(pass_record *record, const uint8_t *ram_2000, size_t received_2000, const uint8_t *ram_2010,
                   size_t received_2010)
{
    if (received_2000 > RAM_2000_BYTES)
        received_2000 = RAM_2000_BYTES;
    if (received_2010 > RAM_2010_BYTES)
        received_2010 = RAM_2010_BYTES;
    memset(record->ram_2000, 0, sizeof record->ram_2000);
    memset(record->ram_2010, 0, sizeof record->ram_2010);
    memcpy(record->ram_2000, ram_2000, received_2000);
    memcpy(record->ram_2010, ram_2010, received_2010);
    record->ram_2000_received = received_2000;
    record->ram_2010_received = received_2010;
    convert_live_values(record->ram_2000, record->ram_2010, record->values);
    for (int id = 0; id < LIVE_VALUES; ++id)
        record->value_came[id] = id < LIVE_BATTERY ? received_2000 == RAM_2000_BYTES : received_2010 == RAM_2010_BYTES;
}
