// Fake serial line with a scripted far side and a recorded timeline.
#include "platform/serial-fake.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/clock-fake.h"
#include "platform/clock.h"
#include "platform/serial_state.h"

namespace {
// All state is file-wide, so there is one line per process and a test inherits what the last one
// left unless it calls fake_serial_reset.
bool echo_on = true;
bool echo_needs_dtr;
bool echo_needs_rts;
uint32_t at_device_baud;
std::string at_device_reply;
uint32_t speed_taken;
bool dtr_stays_on;
const char *break_refused = "";
const char *last_break_refusal = "";
const char *io_failure = "";
// What the system says of a device that has gone.
const char GONE_REASON[] = "No such device";
bool open_fails;
serial_open_reason open_failure = SERIAL_NO_DEVICE;  // what a failing open gives
uint32_t open_failure_code;
std::string opened_name;
std::deque<uint8_t> arrived;  // on the line already: echoes
std::deque<uint8_t> queued;   // the ECU's bytes, sent when read
std::vector<fake_line_event> timeline;
serial_state line;
// What the port had at the open, given back at the close.
serial_settings found_settings;
// The reset leaves this pair alone: serial_open fills both before serial_close, which needs an
// open port, can read them.
serial_timeouts found_timeouts;
serial_settings last_set_settings;
// Only the address matters: it is the handle serial_open gives out and is_port compares with.
int port_token;
size_t read_limit;
// The device behind the port is gone: reads and writes fail.
bool gone;
size_t reads;

// The time is taken at the call, so a read that waits must advance the clock first for its event
// to carry the time it ended.
void record(fake_line_event_kind kind, uint8_t byte = 0, uint32_t requested = 0, uint32_t got = 0)
{
    timeline.push_back(fake_line_event{clock_now_us(), kind, byte, requested, got});
}

// A handle kept after the close has the same address, so the open flag is what makes it invalid.
bool is_port(os_handle h) { return line.open && h == &port_token; }

// The interface echoes, powered as it needs.
bool echoes()
{
    // Asked anew for each byte written and each break ended, so changed settings take effect from
    // the next byte. A need counts as met only with the ENABLE setting.
    return echo_on && (!echo_needs_dtr || line.settings.dtr_control == SERIAL_DTR_CONTROL_ENABLE) &&
           (!echo_needs_rts || line.settings.rts_control == SERIAL_RTS_CONTROL_ENABLE);
}
}  // namespace

void fake_serial_reset()
{
    echo_on = true;
    echo_needs_dtr = false;
    echo_needs_rts = false;
    at_device_baud = 0;
    at_device_reply.clear();
    speed_taken = 0;
    dtr_stays_on = false;
    break_refused = "";
    last_break_refusal = "";
    open_fails = false;
    open_failure = SERIAL_NO_DEVICE;
    open_failure_code = 0;
    line = serial_state{false, SERIAL_FRESH_SETTINGS, serial_timeouts{}};
    last_set_settings = SERIAL_FRESH_SETTINGS;
    opened_name.clear();
    arrived.clear();
    queued.clear();
    timeline.clear();
    read_limit = 0;
    gone = false;
    io_failure = "";
    reads = 0;
}

void fake_serial_set_echo(bool on) { echo_on = on; }

void fake_serial_set_echo_needs(bool dtr, bool rts)
{
    echo_needs_dtr = dtr;
    echo_needs_rts = rts;
}

void fake_serial_set_at_device(uint32_t baud, const char *reply)
{
    at_device_baud = baud;
    at_device_reply = reply;
}
void fake_serial_set_speed_taken(uint32_t baud) { speed_taken = baud; }
void fake_serial_set_dtr_stays_on(bool on) { dtr_stays_on = on; }
// Keeps the pointer, not a copy: the text must live as long as breaks may be refused.
void fake_serial_set_break_refused(const char *reason) { break_refused = reason; }
// Leaves the reason and code as they are, so those of an earlier fake_serial_set_open_failure
// apply until the reset.
void fake_serial_set_open_fails(bool fails) { open_fails = fails; }

void fake_serial_set_open_failure(serial_open_reason failure, uint32_t code)
{
    open_fails = failure != SERIAL_OPENED;
    open_failure = failure;
    open_failure_code = code;
}

void fake_serial_queue(std::initializer_list<uint8_t> bytes) { queued.insert(queued.end(), bytes); }

void fake_serial_queue(const uint8_t *bytes, size_t count) { queued.insert(queued.end(), bytes, bytes + count); }

void fake_serial_queue_acks(std::initializer_list<uint8_t> frame_without_end)
{
    // 0x05 is answered by 0xFA. The operator works on an int, hence the cast back to one byte.
    for (uint8_t b : frame_without_end)
        queued.push_back(static_cast<uint8_t>(~b));
}

size_t fake_serial_pending() { return queued.size(); }
// The count is not restarted here: reads made since the reset already use up part of the limit.
void fake_serial_set_read_limit(size_t reads) { read_limit = reads; }

void fake_serial_set_gone(bool on) { gone = on; }
size_t fake_serial_reads() { return reads; }
const std::vector<fake_line_event> &fake_serial_timeline() { return timeline; }

std::vector<uint8_t> fake_serial_written()
{
    std::vector<uint8_t> bytes;
    for (const fake_line_event &e : timeline)
        if (e.kind == FAKE_SERIAL_WRITE)
            bytes.push_back(e.byte);
    return bytes;
}

const std::string &fake_serial_opened_name() { return opened_name; }
bool fake_serial_is_open() { return line.open; }
const serial_settings &fake_serial_settings() { return line.settings; }
const serial_timeouts &fake_serial_timeouts() { return line.timeouts; }
const serial_settings &fake_serial_last_set_settings() { return last_set_settings; }

void fake_serial_leave_port_with(const serial_settings &settings, const serial_timeouts &timeouts)
{
    // For a closed port: while it is open, serial_close would overwrite these with what the port
    // had at the open.
    line.settings = settings;
    line.timeouts = timeouts;
}

os_handle serial_open(const char *name, serial_open_reason *why, uint32_t *code)
{
    // Noted before the outcome is known, so a test can also check the name of an open that failed.
    opened_name = name;
    // A second open without a close gives SERIAL_BUSY with code 0, unless a scripted failure is
    // set, which goes first.
    if (open_fails || line.open) {
        *why = open_fails ? open_failure : SERIAL_BUSY;
        *code = open_fails ? open_failure_code : 0;
        return nullptr;
    }
    *why = SERIAL_OPENED;
    *code = 0;
    // A port keeps its settings from one open to the next.
    line.open = true;
    found_settings = line.settings;
    found_timeouts = line.timeouts;
    record(FAKE_SERIAL_OPEN);
    return &port_token;
}

bool serial_get_settings(os_handle port, serial_settings *settings)
{
    return is_port(port) && serial_state_get_settings(&line, settings);
}

bool serial_set_settings(os_handle port, const serial_settings *settings)
{
    // The driver's quirks are applied to a copy: the caller's structure keeps what was asked,
    // while the line and the timeline get what was taken.
    serial_settings taken = *settings;
    if (speed_taken != 0)
        taken.baud_rate = speed_taken;
    if (dtr_stays_on)
        taken.dtr_control = SERIAL_DTR_CONTROL_ENABLE;
    if (!is_port(port) || !serial_state_set_settings(&line, &taken))
        return false;
    last_set_settings = taken;
    record(FAKE_SERIAL_SET_SETTINGS, 0, taken.baud_rate);
    return true;
}

bool serial_get_timeouts(os_handle port, serial_timeouts *timeouts)
{
    return is_port(port) && serial_state_get_timeouts(&line, timeouts);
}

bool serial_set_timeouts(os_handle port, const serial_timeouts *timeouts)
{
    if (!is_port(port) || !serial_state_set_timeouts(&line, timeouts))
        return false;
    record(FAKE_SERIAL_SET_TIMEOUTS);
    return true;
}

bool serial_read(os_handle port, void *dest, uint32_t count, uint32_t *got)
{
    *got = 0;
    // The count goes up before the limit is looked at, so reads are counted without a limit too.
    // With a limit of 3 the fourth call aborts, whether or not its port is valid.
    if (++reads > read_limit && read_limit != 0) {
        fprintf(stderr, "fake serial line: more than %zu reads, the run does not end\n", read_limit);
        abort();
    }
    if (!is_port(port))
        return false;
    auto *out = static_cast<uint8_t *>(dest);
    // Widened to 64 bits before the arithmetic, which could overflow 32. A constant of 100 ms and
    // a multiplier of 10 ms with 5 bytes asked give 150 ms, or 150000 us.
    uint64_t wait_us =
        (uint64_t{line.timeouts.read_total_constant} + uint64_t{line.timeouts.read_total_multiplier} * count) * 1000;
    // As a port whose device vanished: the time-out waited out, nothing read.
    if (gone) {
        fake_clock_advance_us(wait_us);
        record(FAKE_SERIAL_READ, 0, count, 0);
        io_failure = GONE_REASON;
        return false;
    }
    // The source is chosen again for each byte, so one read can take the last echo and go on into
    // the ECU's queue.
    while (*got < count && !(arrived.empty() && queued.empty())) {
        std::deque<uint8_t> &from = arrived.empty() ? queued : arrived;
        out[(*got)++] = from.front();
        from.pop_front();
    }
    // A short read costs the whole time-out even if some bytes came, and still succeeds: the
    // caller must look at *got, which may be 0.
    if (*got < count)
        fake_clock_advance_us(wait_us);
    // A recorded byte of 0 is a real zero only if the event's got is not 0.
    record(FAKE_SERIAL_READ, *got ? out[0] : 0, count, *got);
    return true;
}

bool serial_write(os_handle port, const void *src, uint32_t count, uint32_t *written)
{
    *written = 0;
    if (!is_port(port))
        return false;
    if (gone) {
        io_failure = GONE_REASON;
        return false;
    }
    const auto *in = static_cast<const uint8_t *>(src);
    // Each byte gets its own event, and writing does not advance the virtual clock.
    for (uint32_t i = 0; i < count; ++i) {
        record(FAKE_SERIAL_WRITE, in[i]);
        if (echoes())
            arrived.push_back(in[i]);
        // The reply goes in behind the echo of the carriage return. Being in arrived, it is read
        // before the ECU's bytes and a receive purge drops it.
        if (in[i] == '\r' && at_device_baud != 0 && line.settings.baud_rate == at_device_baud)
            arrived.insert(arrived.end(), at_device_reply.begin(), at_device_reply.end());
    }
    *written = count;
    return true;
}

bool serial_set_break(os_handle port)
{
    last_break_refusal = "";
    if (!is_port(port))
        return false;
    if (break_refused[0] != '\0') {
        last_break_refusal = break_refused;
        return false;
    }
    record(FAKE_SERIAL_BREAK_ON);
    return true;
}

const char *serial_break_refusal() { return last_break_refusal; }

// Set by a failed read or write on a gone device and kept until the reset; later successes do not
// clear it.
const char *serial_io_failure() { return io_failure; }

bool serial_clear_break(os_handle port)
{
    last_break_refusal = "";
    if (!is_port(port))
        return false;
    if (break_refused[0] != '\0') {
        last_break_refusal = break_refused;
        return false;
    }
    // The receiver sees the echoed break as a zero byte with a framing error.
    bool was_break = false;
    // The timeline is the only record of whether a break is on. The search must run before the
    // event below is added, or it would find that one. A second clear in a row finds BREAK_OFF and
    // brings no zero byte.
    for (auto it = timeline.rbegin(); it != timeline.rend(); ++it) {
        if (it->kind == FAKE_SERIAL_BREAK_ON || it->kind == FAKE_SERIAL_BREAK_OFF) {
            was_break = it->kind == FAKE_SERIAL_BREAK_ON;
            break;
        }
    }
    record(FAKE_SERIAL_BREAK_OFF);
    if (was_break && echoes())
        arrived.push_back(0x00);
    return true;
}

bool serial_purge(os_handle port, uint32_t flags)
{
    if (!is_port(port))
        return false;
    record(FAKE_SERIAL_PURGE, 0, flags);
    // Other flags are recorded but change nothing here.
    if (flags & SERIAL_PURGE_RXCLEAR)
        arrived.clear();
    return true;
}

bool serial_close(os_handle port)
{
    if (!is_port(port))
        return false;
    record(FAKE_SERIAL_GIVE_BACK);
    // Written to the line directly, so no SET events appear and last_set_settings still tells what
    // the line ran with.
    line.settings = found_settings;
    line.timeouts = found_timeouts;
    record(FAKE_SERIAL_CLOSE);
    line.open = false;
    return true;
}
