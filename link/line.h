// The serial line as the link layer drives it: the port's operations, each
// routed to the platform's serial port or, for the port name "\\.\comsim"
// (in any case, as Windows takes device names), to the built-in simulated
// interface and ECU. The choice is made once, at the open, by the name; the
// handle then says which line a call is for. Every return rule is that of
// the serial operation of the same name in platform/serial.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/serial.h"
#include "platform/trace.h"

// The name that opens the simulated line, compared without regard to case.
constexpr char SIMULATED_PORT_NAME[] = "\\\\.\\comsim";

// The console's trace of its line (corvane --trace), of the trace writer's
// (platform/trace.h); the caller creates and closes it.
constexpr int LINE_TRACE = 0;
static_assert(LINE_TRACE < TRACE_WRITERS, "one of the writer's traces");

// The platform's serial_open, or the simulated line for its name; the
// settings as the port has them (open_serial_port sets the K-line's). Null
// when the port cannot be opened (absent, held by another program, not a
// serial line, or the simulator's settings are malformed).
os_handle line_open(const char *name);

// Why a line_open gave no port: a platform port's reasons (the values of
// serial_open_reason), and the simulated line's own.
enum line_open_reason {
    LINE_OPENED = SERIAL_OPENED,
    LINE_NO_DEVICE = SERIAL_NO_DEVICE,
    LINE_NO_ACCESS = SERIAL_NO_ACCESS,
    LINE_BUSY = SERIAL_BUSY,
    LINE_NOT_SERIAL = SERIAL_NOT_SERIAL,
    LINE_OWN_TERMINAL = SERIAL_OWN_TERMINAL,
    LINE_REFUSED = SERIAL_REFUSED,
    // The simulated interface's settings (CORVANE_SIM) are malformed, or a
    // file they name cannot be used (a trace that exists already, a trace
    // to replay that does not read).
    LINE_BAD_SIM_SETTINGS = 16,
    LINE_SIM_FILE_REFUSED = 17,
};

// Why the last line_open gave no port (LINE_OPENED after an open that
// succeeded); the system's code in *code. This is the one record of it:
// the ports themselves keep none.
line_open_reason line_open_failure(uint32_t *code);
// The reason in a few lower-case words ("no such device", "permission
// denied", ...), into text; the length as snprintf returns it.
int format_open_failure(line_open_reason failure, uint32_t code, char *text, size_t size);
// True when the handle is the simulated line's.
bool line_is_simulated(os_handle port);
// True when the port name opens the simulated line.
bool line_names_simulated(const char *name);
// True when the handle is the simulated line's and its ECU plays a recorded
// trace back (the replay_trace setting) rather than its engine.
bool line_simulator_replays(os_handle port);

bool line_get_settings(os_handle port, serial_settings *settings);
bool line_set_settings(os_handle port, const serial_settings *settings);
bool line_get_timeouts(os_handle port, serial_timeouts *timeouts);
bool line_set_timeouts(os_handle port, const serial_timeouts *timeouts);
// A read or a write the port refuses is told to the quit watch as well
// (quit_watch_line_failed), whoever made it.
bool line_read(os_handle port, void *dest, uint32_t count, uint32_t *got);

// The arrival log, for telling when each byte came: while it is on, every
// byte a read hands over is kept with the time it was handed over, and a
// read of several bytes takes them one at a time (within the time the whole
// read may wait, and ending at the first that does not come). The bytes on
// the line are the same either way.
struct line_arrival {
    uint64_t at_us;
    uint32_t read;  // which read took it: 0 for the first since the log began
    uint8_t byte;
};
constexpr size_t LINE_ARRIVAL_LOG = 32;
// On: the log starts empty. Bytes past LINE_ARRIVAL_LOG are not kept.
void line_log_arrivals(bool on);
// The bytes kept, oldest first; returns how many.
size_t line_arrivals(const line_arrival **log);
bool line_write(os_handle port, const void *src, uint32_t count, uint32_t *written);
bool line_set_break(os_handle port);
bool line_clear_break(os_handle port);
// Why the last break asked for was refused (serial_break_refusal); the
// simulated line never refuses one.
const char *line_break_refusal(os_handle port);
bool line_purge(os_handle port, uint32_t flags);
bool line_close(os_handle port);

// The trace (platform/trace.h) of every operation above while one is on:
// the open sets its time origin. What the next byte written and the next
// byte read are, as the caller knows them; each applies once, then the
// bytes are plain "byte" again. Costs nothing without a trace.
void line_trace_next(trace_kind written, trace_kind read);
// A failure shown to the user, into the trace.
void line_trace_note(const char *text);
