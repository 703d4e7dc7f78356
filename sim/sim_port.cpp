// The simulated K-line interface and ECU behind the port "\\.\comsim", on the
// caller's thread: a read sleeps until the next byte from the far side has
// arrived or the read's deadline has passed. The simulator's settings come
// from the environment variable CORVANE_SIM ("gap=0,delay=0,trace=/tmp/x").
#include "sim/sim_port.h"

#include <cstdio>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/serial_state.h"
#include "sim/sim.h"
#include "sim/trace_replay.h"

namespace {

constexpr uint32_t MAXDWORD_TIMEOUT = 0xFFFFFFFFu;

int port_token;
serial_state port;
bool use_current_simulator;
// When the last byte handed to the console arrived on the simulated line.
uint64_t last_delivered_us;

void sleep_until(uint64_t t)
{
    uint64_t now = clock_now_us();
    if (t > now)
        clock_sleep_ms(static_cast<uint32_t>((t - now + 999) / 1000));
}

// The sleep is in whole milliseconds and a byte takes 2.083 ms: rounding
// every byte's wait up would slow the line by a third. A byte is handed over
// once less than a millisecond of its wait is left instead.
void sleep_until_byte(uint64_t t)
{
    uint64_t now = clock_now_us();
    if (t > now + 1000)
        clock_sleep_ms(static_cast<uint32_t>((t - now) / 1000));
}

// The simulator's time never runs behind a byte it has already delivered.
uint64_t line_now()
{
    uint64_t now = clock_now_us();
    return now > last_delivered_us ? now : last_delivered_us;
}
}  // namespace

os_handle sim_port_open(sim_port_refusal *why)
{
    *why = SIM_PORT_OPENED;
    if (port.open) {
        *why = SIM_PORT_IN_USE;
        return nullptr;
    }
    if (!use_current_simulator) {
        sim_options options;
        sim_default_options(&options);
        const char *env = std::getenv("CORVANE_SIM");
        char err[160];
        if (env && !sim_parse_options(env, &options, err, sizeof err)) {
            std::fprintf(stderr, "CORVANE_SIM: %s\n", err);
            *why = SIM_PORT_BAD_SETTINGS;
            return nullptr;
        }
        // One trace for the whole run, however often the port is opened.
        if (options.trace_path[0] != '\0' && !trace_on(SIM_TRACE) &&
            !trace_create(SIM_TRACE, options.trace_path, err, sizeof err)) {
            std::fprintf(stderr, "CORVANE_SIM: %s\n", err);
            *why = SIM_PORT_FILE_REFUSED;
            return nullptr;
        }
        sim_reset(&options, clock_now_us());
        if (options.replay_path[0] != '\0' &&
            !sim_replay_open(options.replay_path, options.break_on_line, err, sizeof err)) {
            std::fprintf(stderr, "CORVANE_SIM: replay_trace: %s\n", err);
            *why = SIM_PORT_FILE_REFUSED;
            return nullptr;
        }
    }
    last_delivered_us = 0;
    serial_state_open(&port);
    trace_event opened{};
    opened.type = TRACE_OPEN;
    sim_trace_event(opened, clock_now_us());
    return &port_token;
}

bool sim_port_owns(os_handle handle) { return port.open && handle == &port_token; }
bool sim_port_is_open() { return port.open; }
void sim_port_use_current_simulator(bool on) { use_current_simulator = on; }

bool sim_port_get_settings(serial_settings *settings) { return serial_state_get_settings(&port, settings); }
bool sim_port_set_settings(const serial_settings *settings)
{
    if (!serial_state_set_settings(&port, settings))
        return false;
    sim_trace_event(trace_settings_event(*settings), line_now());
    sim_line_speed(settings->baud_rate, line_now());
    return true;
}
bool sim_port_get_timeouts(serial_timeouts *timeouts) { return serial_state_get_timeouts(&port, timeouts); }
bool sim_port_set_timeouts(const serial_timeouts *timeouts) { return serial_state_set_timeouts(&port, timeouts); }

bool sim_port_read(void *dest, uint32_t count, uint32_t *got)
{
    *got = 0;
    if (!port.open)
        return false;
    // The simulator's trace is handed to its file before each wait, so it
    // can be followed while the run goes on.
    trace_flush(SIM_TRACE);
    auto *out = static_cast<uint8_t *>(dest);
    uint64_t start = clock_now_us();
    uint64_t total_ms =
        uint64_t{port.timeouts.read_total_constant} + uint64_t{port.timeouts.read_total_multiplier} * count;
    bool at_once = port.timeouts.read_interval == MAXDWORD_TIMEOUT && total_ms == 0;
    // All zero means "until the count is complete"; a byte that is never
    // coming cannot be waited for, so such a read returns short.
    bool no_deadline = total_ms == 0 && port.timeouts.read_interval == 0;
    uint64_t deadline = start + total_ms * 1000;
    uint64_t last_at = 0;
    while (*got < count) {
        uint64_t at = 0;
        uint8_t byte = 0;
        bool coming = sim_next_byte(&at, &byte);
        bool in_time = coming && (no_deadline || at <= deadline);
        if (at_once)
            in_time = coming && at <= start;
        if (in_time && *got > 0 && port.timeouts.read_interval != 0 && !at_once &&
            at > last_at + uint64_t{port.timeouts.read_interval} * 1000)
            in_time = false;
        if (!in_time) {
            if (!at_once && !no_deadline)
                sleep_until(deadline);
            break;
        }
        sleep_until_byte(at);
        sim_take_byte(&out[*got], &last_at);
        last_delivered_us = last_at;
        ++*got;
    }
    return true;
}

bool sim_port_write(const void *src, uint32_t count, uint32_t *written)
{
    *written = 0;
    if (!port.open)
        return false;
    const auto *in = static_cast<const uint8_t *>(src);
    for (uint32_t i = 0; i < count; ++i)
        sim_tester_write(in[i], line_now());
    *written = count;
    return true;
}

bool sim_port_set_break()
{
    if (!port.open)
        return false;
    sim_break(true, line_now());
    return true;
}

bool sim_port_clear_break()
{
    if (!port.open)
        return false;
    sim_break(false, line_now());
    return true;
}

bool sim_port_purge(uint32_t flags)
{
    if (!port.open)
        return false;
    trace_event e{};
    e.type = TRACE_PURGE;
    e.value = flags;
    sim_trace_event(e, line_now());
    if (flags & SERIAL_PURGE_RXCLEAR)
        sim_purge(line_now());
    return true;
}

bool sim_port_close()
{
    if (!port.open)
        return false;
    port.open = false;
    if (sim_replay_on()) {
        if (sim_replay_message()[0] != '\0')
            std::fprintf(stderr, "CORVANE_SIM: replay_trace: %s\n", sim_replay_message());
        sim_replay_close();
    }
    trace_event e{};
    e.type = TRACE_CLOSE;
    sim_trace_event(e, line_now());
    trace_flush(SIM_TRACE);
    return true;
}
