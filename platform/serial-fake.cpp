// Fake serial line with a scripted far side and a recorded timeline.
#include "platform/serial-fake.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/clock-fake.h"
#include "platform/clock.h"
#include "sim/sim.h"

namespace {
bool echo_on = true;
bool sim_driven;
bool open_fails;
bool is_open;
std::string opened_name;
std::deque<uint8_t> arrived;  // on the line already: echoes
std::deque<uint8_t> queued;   // the ECU's bytes, sent when read
std::vector<fake_line_event> timeline;
serial_settings settings;
serial_timeouts timeouts;
int port_token;
size_t read_limit;
size_t reads;

// What a port reports before anyone configures it.
constexpr serial_settings DEFAULT_SETTINGS = {9600,
                                              true,
                                              false,
                                              false,
                                              false,
                                              SERIAL_DTR_CONTROL_ENABLE,
                                              false,
                                              true,
                                              false,
                                              false,
                                              false,
                                              false,
                                              SERIAL_RTS_CONTROL_ENABLE,
                                              false,
                                              8,
                                              SERIAL_NOPARITY,
                                              SERIAL_ONESTOPBIT};

void record(fake_line_event_kind kind, uint8_t byte = 0, uint32_t requested = 0, uint32_t got = 0)
{
    timeline.push_back(fake_line_event{clock_now_us(), kind, byte, requested, got});
}

bool is_port(os_handle h) { return is_open && h == &port_token; }
}  // namespace

void fake_serial_reset()
{
    echo_on = true;
    sim_driven = false;
    open_fails = false;
    is_open = false;
    opened_name.clear();
    arrived.clear();
    queued.clear();
    timeline.clear();
    settings = DEFAULT_SETTINGS;
    timeouts = serial_timeouts{};
    read_limit = 0;
    reads = 0;
}

void fake_serial_set_echo(bool on) { echo_on = on; }
void fake_serial_use_sim(bool on) { sim_driven = on; }
void fake_serial_set_open_fails(bool fails) { open_fails = fails; }

void fake_serial_queue(std::initializer_list<uint8_t> bytes) { queued.insert(queued.end(), bytes); }

void fake_serial_queue(const uint8_t *bytes, size_t count) { queued.insert(queued.end(), bytes, bytes + count); }

void fake_serial_queue_acks(std::initializer_list<uint8_t> frame_without_end)
{
    for (uint8_t b : frame_without_end)
        queued.push_back(static_cast<uint8_t>(~b));
}

size_t fake_serial_pending() { return queued.size(); }
void fake_serial_set_read_limit(size_t limit) { read_limit = limit; }
size_t fake_serial_reads() { return reads; }
const std::vector<fake_line_event> &fake_serial_timeline() { return timeline; }

std::vector<uint8_t> fake_serial_written()
{
    std::vector<uint8_t> bytes;
    for (const fake_line_event &e : timeline)
        if (e.kind == LINE_WRITE)
            bytes.push_back(e.byte);
    return bytes;
}

const std::string &fake_serial_opened_name() { return opened_name; }
bool fake_serial_is_open() { return is_open; }
const serial_settings &fake_serial_settings() { return settings; }
const serial_timeouts &fake_serial_timeouts() { return timeouts; }

os_handle serial_open(const char *name)
{
    opened_name = name;
    if (open_fails || is_open)
        return nullptr;
    is_open = true;
    record(LINE_OPEN);
    return &port_token;
}

bool serial_get_settings(os_handle port, serial_settings *out)
{
    if (!is_port(port))
        return false;
    *out = settings;
    return true;
}

bool serial_set_settings(os_handle port, const serial_settings *in)
{
    if (!is_port(port))
        return false;
    settings = *in;
    record(LINE_SET_SETTINGS);
    return true;
}

bool serial_get_timeouts(os_handle port, serial_timeouts *out)
{
    if (!is_port(port))
        return false;
    *out = timeouts;
    return true;
}

bool serial_set_timeouts(os_handle port, const serial_timeouts *in)
{
    if (!is_port(port))
        return false;
    timeouts = *in;
    record(LINE_SET_TIMEOUTS);
    return true;
}

bool serial_read(os_handle port, void *dest, uint32_t count, uint32_t *got)
{
    *got = 0;
    if (++reads > read_limit && read_limit != 0) {
        fprintf(stderr, "fake serial line: more than %zu reads, the run does not end\n", read_limit);
        abort();
    }
    if (!is_port(port))
        return false;
    auto *out = static_cast<uint8_t *>(dest);
    uint64_t wait_us =
        (uint64_t{timeouts.read_total_constant} + uint64_t{timeouts.read_total_multiplier} * count) * 1000;
    if (sim_driven) {
        uint64_t deadline = clock_now_us() + wait_us;
        uint64_t at = 0;
        uint8_t byte = 0;
        while (*got < count && sim_next_byte(&at, &byte) && at <= deadline) {
            if (at > clock_now_us())
                fake_clock_advance_us(at - clock_now_us());
            sim_take_byte(&out[(*got)++], nullptr);
        }
        if (*got < count && deadline > clock_now_us())
            fake_clock_advance_us(deadline - clock_now_us());
        record(LINE_READ, *got ? out[0] : 0, count, *got);
        return true;
    }
    while (*got < count && !(arrived.empty() && queued.empty())) {
        std::deque<uint8_t> &from = arrived.empty() ? queued : arrived;
        out[(*got)++] = from.front();
        from.pop_front();
    }
    if (*got < count)
        fake_clock_advance_us(wait_us);
    record(LINE_READ, *got ? out[0] : 0, count, *got);
    return true;
}

bool serial_write(os_handle port, const void *src, uint32_t count, uint32_t *written)
{
    *written = 0;
    if (!is_port(port))
        return false;
    const auto *in = static_cast<const uint8_t *>(src);
    for (uint32_t i = 0; i < count; ++i) {
        record(LINE_WRITE, in[i]);
        if (sim_driven)
            sim_tester_write(in[i], clock_now_us());
        else if (echo_on)
            arrived.push_back(in[i]);
    }
    *written = count;
    return true;
}

bool serial_set_break(os_handle port)
{
    if (!is_port(port))
        return false;
    record(LINE_BREAK_ON);
    if (sim_driven)
        sim_break(true, clock_now_us());
    return true;
}

bool serial_clear_break(os_handle port)
{
    if (!is_port(port))
        return false;
    // The receiver sees the echoed break as a zero byte with a framing error.
    bool was_break = false;
    for (auto it = timeline.rbegin(); it != timeline.rend(); ++it) {
        if (it->kind == LINE_BREAK_ON || it->kind == LINE_BREAK_OFF) {
            was_break = it->kind == LINE_BREAK_ON;
            break;
        }
    }
    record(LINE_BREAK_OFF);
    if (sim_driven)
        sim_break(false, clock_now_us());
    else if (was_break && echo_on)
        arrived.push_back(0x00);
    return true;
}

bool serial_purge(os_handle port, uint32_t flags)
{
    if (!is_port(port))
        return false;
    record(LINE_PURGE, 0, flags);
    if (flags & SERIAL_PURGE_RXCLEAR) {
        arrived.clear();
        if (sim_driven)
            sim_purge(clock_now_us());
    }
    return true;
}

bool serial_close(os_handle port)
{
    if (!is_port(port))
        return false;
    record(LINE_CLOSE);
    is_open = false;
    return true;
}
