// The diagnostic loop's passes as the programs above see them: the link
// set-up with the ECU, the full pass (both RAM reads, drawn; the error
// memory every twentieth pass, drawn) and the clear of the error memory,
// each handing up what it read. The log, the check, the console's loop and
// any other program read the ECU through these records, never through the
// variables the exchanges fill.
//
// A program without a screen mutes the console (console_mute); the passes
// draw as the console's do either way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "diag/error_memory.h"
#include "diag/live_data.h"
#include "link/byte_exchange.h"
#include "platform/handle.h"
#include "protocol/identification.h"

// A full pass every this many reads the ECU's error memory.
constexpr int PASSES_PER_ERROR_READ = 20;

constexpr size_t RAM_2000_BYTES = 10;
constexpr size_t RAM_2010_BYTES = 7;

// The failures a pass showed on the screen (and in the trace), as flags.
enum pass_failure : uint32_t {
    PASS_FAILED_RAM_REQUEST = 1u << 0,  // "Error in ram address frame tx": a RAM request not acknowledged
    PASS_FAILED_FAULT_ACK = 1u << 1,    // "Error in error memory frame internal ack"
};

// What one full pass read, and what happened on the line since the pass
// before it (the clear of a key pass in between included).
struct pass_record {
    uint64_t number;  // 1 for the loop's first full pass
    // Each value's working number as the screen shows it, and whether it
    // came: a value whose reply did not come whole has no number.
    float values[LIVE_VALUES];
    bool value_came[LIVE_VALUES];
    // The RAM areas' data bytes as the ECU sent them, and how many of them
    // came (0 to the area's size; the bytes past the count are zero).
    uint8_t ram_2000[RAM_2000_BYTES];
    size_t ram_2000_received;
    uint8_t ram_2010[RAM_2010_BYTES];
    size_t ram_2010_received;
    // This pass read the error memory: fault_count records of faults, in
    // the ECU's order (0: an empty memory, or none came).
    bool faults_read;
    size_t fault_count;
    error_record faults[ERROR_RECORDS];
    // A clear of the error memory went out since the last record, and the
    // ECU acknowledged it (every byte of the request answered and its
    // acknowledgement frame received whole).
    bool clear_asked;
    bool clear_acknowledged;
    // Requests and acknowledgements the ECU did not acknowledge, since the
    // last record.
    uint32_t failed_exchanges;
    // pass_failure flags of the failures shown since the last record.
    uint32_t failures_shown;
    // The byte exchange since the last record.
    byte_tally exchange;
};

// What the link set-up read: how many of the six answer bytes to the
// wake-up came, and the identification frames as they came.
struct ecu_identification {
    uint32_t key_bytes;
    int frame_count;
    identification_frame frames[IDENTIFICATION_MAX_FRAMES];
};

// pass_wake_ecu's result when a "q" skipped the handshake.
constexpr int PASS_WAKE_SKIPPED = -1;

// Wakes the ECU and completes the key-byte handshake as the console's
// start-up does: the address at 5 baud with its progress at the cursor,
// then the sync and key bytes shown on the "ECU ID: " row (tmp, the
// caller's line buffer, takes them in). The wake-up is never cut short; a
// "q" seen before it or after it skips what is left. Returns the answer
// bytes that came (0: the ECU gave no sync byte and no key byte), or
// PASS_WAKE_SKIPPED.
int pass_wake_ecu(os_handle port, os_handle console, char *tmp);

// Takes in the ECU's identification frames, each acknowledged and marked
// with a "*" at the cursor (skipped after a "q"), into *identification with
// the key bytes of the last wake-up.
void pass_identify_ecu(ecu_identification *identification);

// The loop begins: no pass yet; what the link set-up went through is no
// pass's.
void pass_loop_begin();

// One full pass: both RAM areas read and drawn, on every
// PASSES_PER_ERROR_READ-th pass the error memory read and drawn; tmp is
// the caller's LINE_BUFFER_SIZE line buffer. True with the pass in
// *record; false when a "q" cut the pass short (the caller's loop reads the
// keys): then the pass is not counted and *record is not filled.
bool pass_full(os_handle console, char *tmp, pass_record *record);

// Asks the ECU to clear its error memory and takes its reply; draws
// nothing. The next record says so, and whether the ECU acknowledged it.
void pass_clear();

// The reading halves without drawing, for a program that judges them (the
// cable check): both RAM areas into the record's values and bytes, or the
// error memory into its faults (faults_read set). Nothing else of the
// record changes.
void pass_read_live_data(pass_record *record);
void pass_read_error_memory(pass_record *record);

// The record's values and bytes from RAM bytes as they came: received_2000
// of the first area's and received_2010 of the second's bytes (each at most
// the area's size; the rest taken as zero), a value having a number only
// when its area came whole.
void pass_take_ram(pass_record *record, const uint8_t *ram_2000, size_t received_2000, const uint8_t *ram_2010,
                   size_t received_2010);
