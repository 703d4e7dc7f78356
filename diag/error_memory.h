// The ECU's error memory: read every twentieth pass and shown in plain
// English on rows 13 to 19, one fault a row, yellow below a count of 64 and
// red from 64; cleared on request.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/handle.h"

struct error_record {
    uint8_t code;  // 0: an empty record
    uint8_t status;
    uint8_t aux1;
    uint8_t aux2;
    uint8_t count;
};

constexpr size_t ERROR_RECORDS = 10;
extern error_record error_records[ERROR_RECORDS];
// How many of error_records the last read filled, in the ECU's order.
extern size_t error_records_read;

// Fault frames taken in one read at most, far above what a real memory
// holds, so an ECU that never sends the end frame cannot hold the loop.
constexpr int MAX_FAULT_FRAMES = 32;

// The first faults of the memory, one a row from row 13.
constexpr int FAULT_ROWS = 7;
constexpr int FIRST_FAULT_ROW = 13;

// Reads the error memory into error_records and draws the first seven;
// tmp is main's 128-byte line buffer.
void error_memory_pass(os_handle console, char *tmp);

// The reading half of a pass: clears error_records and fills them from the
// ECU's fault frames (the first ten records; later ones are acknowledged and
// dropped).
void read_error_memory();

// The drawing half of a pass: the first seven records as they stand, each
// line formatted into tmp, main's line buffer.
void draw_error_records(os_handle console, char *tmp);

// The row a record is shown as, into tmp (main's line buffer,
// LINE_BUFFER_SIZE bytes): its
// wording with the count, "(count) Fault code N, status 0xSS" for a known
// code whose status has none of the bits its wording tests, and the blank
// row of 68 spaces for code 0 and unknown codes.
void format_fault_line(char *tmp, const error_record &r);

// The colour a record's row is drawn in: red from a count of 64, else yellow.
uint16_t fault_line_colour(const error_record &r);

// Asks the ECU to clear its error memory and takes its reply; draws nothing.
// True when the ECU acknowledged it: every byte of the request answered and
// an acknowledgement frame (title 0x09) received whole.
bool clear_error_memory();

// How the screen words a code: its line whatever the status, or else the
// status bits it tests in turn and the line each picks (null where a bit
// has none). False for a code without wording, whose row stays blank.
struct fault_wording {
    const char *whatever_status;
    uint8_t bits[3];
    const char *by_bit[3];
};
bool fault_wording_of(uint8_t code, fault_wording *wording);
