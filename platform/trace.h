// The trace of a serial line: every byte written and read with its time from
// the open, its direction and what it is, the breaks, purges, settings, the
// reads that timed out and the failures shown, one plain-text line an event
// (doc/trace-format.md). The writer keeps lines in a fixed buffer and hands
// them to the file when it fills and at each trace_flush; nothing is taken
// from the heap. The reader takes one line at a time, for any program that
// plays a trace back or checks one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/serial.h"

// What a byte on the line is, as the layer that sent or expected it knows.
enum trace_kind {
    TRACE_BYTE,        // not said
    TRACE_SENT,        // a byte of the tester's frame
    TRACE_ECHO,        // the interface's echo of the tester's own byte
    TRACE_ECU,         // a byte of the ECU's frame (or its key bytes)
    TRACE_COMPLEMENT,  // the acknowledgement of a byte: its complement
    TRACE_END,         // a frame's end byte, which nobody answers
};

enum trace_event_type {
    TRACE_OPEN,      // the port opened: the time origin
    TRACE_CLOSE,     // the port closed
    TRACE_OUT,       // a byte written
    TRACE_IN,        // a byte read
    TRACE_TIMEOUT,   // a read that got nothing: value = how long it waited, us
    TRACE_BREAK,     // value 1: break on, 0: off
    TRACE_PURGE,     // value: the purge flags
    TRACE_SETTINGS,  // value: the speed in baud; byte_size, parity, stop_bits
    TRACE_NOTE,      // a failure shown to the user: text
};

constexpr size_t TRACE_TEXT_SIZE = 160;
constexpr size_t TRACE_LINE_SIZE = 220;

struct trace_event {
    uint64_t at_us;
    trace_event_type type;
    trace_kind kind;  // TRACE_OUT, TRACE_IN
    uint8_t byte;     // TRACE_OUT, TRACE_IN
    uint64_t value;
    uint8_t byte_size, parity, stop_bits;  // TRACE_SETTINGS
    char text[TRACE_TEXT_SIZE];            // TRACE_NOTE
};

// --- Writing ---------------------------------------------------------------

// A few traces may be written at once in one process, each a file of its
// own with its own buffer: the trace is the index of one, 0 up to
// TRACE_WRITERS - 1. Which index is whose is the writing layers' to say.
constexpr int TRACE_WRITERS = 2;

// Creates the trace file, never over one that exists, writes its first
// line and syncs its folder, so that its name survives a power cut. False
// with a one-line message (the path quoted) when it cannot.
bool trace_create(int trace, const char *path, char *message, size_t size);
// True while that trace is being written.
bool trace_on(int trace);
// The event, one line. Does nothing while the trace is not on.
void trace_add(int trace, const trace_event &event);
// Hands the lines kept to the file. False, once, when the file refused
// them; the trace stops then (the run goes on), its file ending on the
// last whole line it took.
bool trace_flush(int trace);
// Why the trace stopped before its close, in the system's words ("No space
// left on device"): the file refused its lines at a flush, at a line that
// did not fit in what was kept, or at the close. "" while it goes on, and
// after a close with every line written; kept until the next create.
const char *trace_stop_reason(int trace);
// Flushes and closes; the trace is off afterwards.
void trace_close(int trace);

// The settings event of a port set to `settings` (its time still to fill).
trace_event trace_settings_event(const serial_settings &settings);

// --- Lines -----------------------------------------------------------------

// The line of an event without its newline, into text; the length.
size_t trace_format(const trace_event &event, char *text, size_t size);
// The first line of every trace.
extern const char TRACE_HEADER[];
// Reads one line (without its newline, length bytes, any bytes at all) into
// *event. Returns false with what is wrong in why. A blank line or one
// that starts with '#' is no event: true with *is_event false.
bool trace_parse(const char *line, size_t length, trace_event *event, bool *is_event, char *why, size_t why_size);
// Reads a whole trace in memory: false with "line N: what is wrong" at the
// first malformed line or when the header is missing; the events read in
// *events.
bool trace_check(const char *data, size_t size, size_t *events, char *why, size_t why_size);

const char *trace_kind_name(trace_kind kind);
