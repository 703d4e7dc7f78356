// The one place where the system meets the simulated ECU: a port opened by
// its name goes to the simulator, every other to the platform's serial port.
#include "link/line.h"

#include <cstdio>

#include "link/quit_watch.h"
#include "platform/clock.h"
#include "sim/sim.h"
#include "sim/sim_port.h"
#include "sim/trace_replay.h"

// Port operations pick their target from the handle, and add what the ports are not asked to do:
// trace events, the arrival log and word to the quit watch. A successful line_open with a trace on
// sets the origin that later event times are counted from. A read goes from line_read through
// read_logged or read_byte_by_byte down to read_port. The failure record, the trace kinds and the
// log exist once for the file, not per handle, so they describe one port and one read at a time.
static_assert(LINE_TRACE != SIM_TRACE, "the console's trace and the simulator's are two files");

namespace {
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool names_simulated_port(const char *name)
{
    const char *want = SIMULATED_PORT_NAME;
    for (; *name != '\0' && *want != '\0'; ++name, ++want)
        if (lower(*name) != lower(*want))
            return false;
    // Both strings must end together: a name ending in "comsimx" stops here with 'x' left over,
    // and one ending in "comsi" with 'm' still wanted, so neither matches.
    return *name == *want;
}

// A null handle counts as not simulated, so operations on it go to the platform's functions.
bool is_simulated(os_handle port) { return port != nullptr && sim_port_owns(port); }

// Why the last open gave no port, for whoever asks after it.
line_open_reason open_failure;
uint32_t open_failure_code;

// The console's trace: its times from the port's open.
uint64_t trace_origin;
// One kind covers all the bytes of a call, and only a traced write or read takes it and sets it
// back.
trace_kind next_written = TRACE_BYTE;
trace_kind next_read = TRACE_BYTE;

void trace_simple(trace_event_type type, uint64_t value)
{
    trace_event e{};
    e.at_us = clock_now_us() - trace_origin;
    e.type = type;
    e.value = value;
    trace_add(LINE_TRACE, e);
}

// All bytes of one call get the same time, so a caller that wants separate times must call once
// per byte.
void trace_bytes(trace_event_type type, const void *data, uint32_t count, trace_kind kind)
{
    trace_event e{};
    e.at_us = clock_now_us() - trace_origin;
    e.type = type;
    e.kind = kind;
    for (uint32_t i = 0; i < count; ++i) {
        e.byte = static_cast<const uint8_t *>(data)[i];
        trace_add(LINE_TRACE, e);
    }
}

void trace_opened()
{
    // The origin has to be set before the open event is made, since that event's own time is
    // counted from it.
    trace_origin = clock_now_us();
    trace_simple(TRACE_OPEN, 0);
}

bool logging_arrivals;
line_arrival arrivals[LINE_ARRIVAL_LOG];
size_t arrival_count;
// Goes up only after a read has ended, so all bytes of one read carry the same number.
uint32_t logged_reads;

bool read_port(os_handle port, void *dest, uint32_t count, uint32_t *got)
{
    return is_simulated(port) ? sim_port_read(dest, count, got) : serial_read(port, dest, count, got);
}

// While a traced read of several bytes runs, each byte is traced as it
// comes, with its own time, as this kind.
bool tracing_each;
trace_kind each_kind = TRACE_BYTE;

void log_arrivals(const uint8_t *bytes, uint32_t count)
{
    if (tracing_each)
        trace_bytes(TRACE_IN, bytes, count, each_kind);
    if (!logging_arrivals)
        return;
    const uint64_t now = clock_now_us();
    // A full log drops the newest bytes and keeps the oldest.
    for (uint32_t i = 0; i < count && arrival_count < LINE_ARRIVAL_LOG; ++i)
        arrivals[arrival_count++] = line_arrival{now, logged_reads, bytes[i]};
}

// One byte at a time, each read allowed what is left of the time the whole
// read may take.
bool read_byte_by_byte(os_handle port, uint8_t *dest, uint32_t count, uint32_t *got)
{
    *got = 0;
    serial_timeouts whole{};
    if (!line_get_timeouts(port, &whole))
        return false;
    // In microseconds, widened to 64 bits before multiplying so that large time-outs do not wrap.
    // A constant of 2000 ms and a multiplier of 0 give 2000000 for six bytes. Zero means no total
    // limit is applied here, and the port's time-outs are then left untouched.
    const uint64_t allowed_us =
        (uint64_t{whole.read_total_constant} + uint64_t{whole.read_total_multiplier} * count) * 1000;
    const uint64_t start = clock_now_us();
    bool ok = true;
    while (*got < count) {
        serial_timeouts one = whole;
        if (allowed_us != 0) {
            const uint64_t spent = clock_now_us() - start;
            // Stopping here also keeps the unsigned subtraction below from wrapping.
            if (spent >= allowed_us)
                break;
            // Rounded up to whole milliseconds: with 1999500 of 2000000 us spent, the 500 left
            // become 1 ms, where plain division would give 0. The multiplier is cleared because
            // its share is already in the allowance.
            one.read_total_constant = static_cast<uint32_t>((allowed_us - spent + 999) / 1000);
            one.read_total_multiplier = 0;
            line_set_timeouts(port, &one);
        }
        uint32_t n = 0;
        ok = read_port(port, dest + *got, 1, &n);
        // Ends the read on a time-out and on a refusal alike; ok tells the two apart.
        if (n == 0)
            break;
        log_arrivals(dest + *got, 1);
        ++*got;
    }
    // The loop leaves only by its condition or a break, so the caller's time-outs are put back
    // after a refusal too.
    if (allowed_us != 0)
        line_set_timeouts(port, &whole);
    return ok;
}

// The simulated port's refusal as the line tells it.
line_open_reason reason_of(sim_port_refusal refusal)
{
    switch (refusal) {
    case SIM_PORT_OPENED: return LINE_OPENED;
    case SIM_PORT_IN_USE: return LINE_BUSY;
    case SIM_PORT_FILE_REFUSED: return LINE_SIM_FILE_REFUSED;
    // Leaves the switch for the return below, which also answers for a value not listed.
    case SIM_PORT_BAD_SETTINGS: break;
    }
    return LINE_BAD_SIM_SETTINGS;
}

os_handle open_simulated_port()
{
    sim_port_refusal refusal = SIM_PORT_OPENED;
    os_handle port = sim_port_open(&refusal);
    if (port != nullptr && trace_on(LINE_TRACE))
        trace_opened();
    open_failure = reason_of(refusal);
    open_failure_code = 0;
    return port;
}
}  // namespace

os_handle line_open(const char *name)
{
    // Tested before the name is compared, because the comparison reads through the pointer.
    if (name == nullptr) {
        open_failure = LINE_NO_DEVICE;
        open_failure_code = 0;
        return nullptr;
    }
    if (names_simulated_port(name))
        return open_simulated_port();
    serial_open_reason why = SERIAL_OPENED;
    os_handle port = serial_open(name, &why, &open_failure_code);
    // The platform's reasons are the line's of the same values.
    open_failure = static_cast<line_open_reason>(why);
    if (port != nullptr && trace_on(LINE_TRACE))
        trace_opened();
    return port;
}

line_open_reason line_open_failure(uint32_t *code)
{
    *code = open_failure_code;
    return open_failure;
}

int format_open_failure(line_open_reason failure, uint32_t code, char *text, size_t size)
{
    switch (failure) {
    case LINE_OPENED: return snprintf(text, size, "opened");
    case LINE_NO_DEVICE: return snprintf(text, size, "no such device");
    case LINE_NO_ACCESS: return snprintf(text, size, "permission denied");
    case LINE_BUSY: return snprintf(text, size, "in use by another program");
    case LINE_NOT_SERIAL: return snprintf(text, size, "not a serial device");
    case LINE_OWN_TERMINAL: return snprintf(text, size, "not a serial device but this terminal");
    case LINE_BAD_SIM_SETTINGS: return snprintf(text, size, "the simulator's settings in CORVANE_SIM are malformed");
    case LINE_SIM_FILE_REFUSED:
        return snprintf(text, size, "the simulator cannot use a file CORVANE_SIM names (said above)");
    // The only listed reason whose text shows the system's code; the others ignore it.
    case LINE_REFUSED: break;
    }
    return snprintf(text, size, "refused by the system (error %lu)", static_cast<unsigned long>(code));
}

bool line_is_simulated(os_handle port) { return is_simulated(port); }

bool line_names_simulated(const char *name) { return name != nullptr && names_simulated_port(name); }

bool line_simulator_replays(os_handle port) { return is_simulated(port) && sim_replay_on(); }

bool line_get_settings(os_handle port, serial_settings *settings)
{
    return is_simulated(port) ? sim_port_get_settings(settings) : serial_get_settings(port, settings);
}

bool line_set_settings(os_handle port, const serial_settings *settings)
{
    // Traced before the port is asked, so the trace holds the settings requested even if the port
    // refuses them.
    if (trace_on(LINE_TRACE)) {
        trace_event e = trace_settings_event(*settings);
        e.at_us = clock_now_us() - trace_origin;
        trace_add(LINE_TRACE, e);
    }
    return is_simulated(port) ? sim_port_set_settings(settings) : serial_set_settings(port, settings);
}

bool line_get_timeouts(os_handle port, serial_timeouts *timeouts)
{
    return is_simulated(port) ? sim_port_get_timeouts(timeouts) : serial_get_timeouts(port, timeouts);
}

bool line_set_timeouts(os_handle port, const serial_timeouts *timeouts)
{
    return is_simulated(port) ? sim_port_set_timeouts(timeouts) : serial_set_timeouts(port, timeouts);
}

namespace {
bool read_logged(os_handle port, void *dest, uint32_t count, uint32_t *got);
}

bool line_read(os_handle port, void *dest, uint32_t count, uint32_t *got)
{
    if (!trace_on(LINE_TRACE)) {
        const bool ok = read_logged(port, dest, count, got);
        if (!ok)
            quit_watch_line_failed();
        return ok;
    }
    const uint64_t start = clock_now_us();
    const trace_kind kind = next_read;
    next_read = TRACE_BYTE;
    // A read of several bytes is taken a byte at a time for the trace, so
    // each byte has its own time. Only where that is the same read: no
    // interval time-out, which a single byte's read would not keep.
    serial_timeouts timeouts{};
    // If the time-outs cannot be had, the read goes the ordinary way and its bytes are traced
    // together once it is over.
    tracing_each = count > 1 && line_get_timeouts(port, &timeouts) && timeouts.read_interval == 0;
    each_kind = kind;
    const bool ok = tracing_each ? read_byte_by_byte(port, static_cast<uint8_t *>(dest), count, got)
                                 : read_logged(port, dest, count, got);
    if (tracing_each) {
        // log_arrivals traces whatever it is given while this is set, so it must not outlast the
        // read. This path goes round read_logged, which is why the read is counted here.
        tracing_each = false;
        if (logging_arrivals)
            ++logged_reads;
    } else if (*got != 0) {
        trace_bytes(TRACE_IN, dest, *got, kind);
    }
    // Only a read that got nothing adds this event, with its wait in microseconds. Three bytes out
    // of six leave three byte events and no time-out.
    if (*got == 0)
        trace_simple(TRACE_TIMEOUT, clock_now_us() - start);
    if (!ok)
        quit_watch_line_failed();
    return ok;
}

namespace {
bool read_logged(os_handle port, void *dest, uint32_t count, uint32_t *got)
{
    if (!logging_arrivals)
        return read_port(port, dest, count, got);
    bool ok = false;
    if (count > 1) {
        ok = read_byte_by_byte(port, static_cast<uint8_t *>(dest), count, got);
    } else {
        ok = read_port(port, dest, count, got);
        log_arrivals(static_cast<const uint8_t *>(dest), *got);
    }
    // Reads that got nothing count as well, so the read numbers in the log can have gaps.
    ++logged_reads;
    return ok;
}
}  // namespace

void line_log_arrivals(bool on)
{
    // Turning the log off keeps its bytes for line_arrivals; only turning it on empties it.
    logging_arrivals = on;
    if (on) {
        arrival_count = 0;
        logged_reads = 0;
    }
}

size_t line_arrivals(const line_arrival **log)
{
    *log = arrivals;
    return arrival_count;
}

bool line_write(os_handle port, const void *src, uint32_t count, uint32_t *written)
{
    const bool ok = is_simulated(port) ? sim_port_write(src, count, written) : serial_write(port, src, count, written);
    // Traced after the write, because only then is it known how many bytes the port took.
    if (trace_on(LINE_TRACE)) {
        trace_bytes(TRACE_OUT, src, *written, next_written);
        next_written = TRACE_BYTE;
    }
    if (!ok)
        quit_watch_line_failed();
    return ok;
}

bool line_set_break(os_handle port)
{
    if (trace_on(LINE_TRACE))
        trace_simple(TRACE_BREAK, 1);
    return is_simulated(port) ? sim_port_set_break() : serial_set_break(port);
}

bool line_clear_break(os_handle port)
{
    if (trace_on(LINE_TRACE))
        trace_simple(TRACE_BREAK, 0);
    return is_simulated(port) ? sim_port_clear_break() : serial_clear_break(port);
}

const char *line_break_refusal(os_handle port) { return is_simulated(port) ? "" : serial_break_refusal(); }

bool line_purge(os_handle port, uint32_t flags)
{
    if (trace_on(LINE_TRACE))
        trace_simple(TRACE_PURGE, flags);
    return is_simulated(port) ? sim_port_purge(flags) : serial_purge(port, flags);
}

bool line_close(os_handle port)
{
    // The event is added and flushed before the port closes. The trace itself stays open for its
    // creator to close.
    if (trace_on(LINE_TRACE)) {
        trace_simple(TRACE_CLOSE, 0);
        trace_flush(LINE_TRACE);
    }
    return is_simulated(port) ? sim_port_close() : serial_close(port);
}

void line_trace_next(trace_kind written, trace_kind read)
{
    next_written = written;
    next_read = read;
}

void line_trace_note(const char *text)
{
    if (!trace_on(LINE_TRACE))
        return;
    trace_event e{};
    e.at_us = clock_now_us() - trace_origin;
    e.type = TRACE_NOTE;
    // Copied through "%s" so that a percent sign in the text stays literal; a text longer than the
    // field is cut to fit.
    snprintf(e.text, sizeof e.text, "%s", text);
    trace_add(LINE_TRACE, e);
}
