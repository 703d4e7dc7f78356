// The serving loop on the pseudo-terminal, in real time.
#include "sim_app/serving.h"

#include <poll.h>

#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "platform/clock.h"
#include "platform/file_name.h"
#include "platform/serial.h"
#include "platform/trace.h"
#include "sim/sim.h"
#include "sim/trace_replay.h"
#include "sim_app/messages.h"
#include "sim_app/pty_link.h"
#include "sim_app/replay_hookup.h"
#include "sim_app/status_files.h"

namespace {

constexpr size_t MAX_KEPT_ERRORS = 64;
constexpr size_t ERROR_TEXT_SIZE = 256;
constexpr int EVENT_BATCH = 256;

volatile sig_atomic_t stop_signal;

// Protocol errors as they were recorded: the ECU's objections and those of
// the line (settings the console should not have applied).
char kept_errors[MAX_KEPT_ERRORS][ERROR_TEXT_SIZE];
size_t kept_error_count;
uint32_t line_errors;
uint32_t sim_errors_seen;

// The last thing the tester did that the pseudo-terminal shows.
uint64_t last_activity_us;

// Whether the stop of the trace is said already.
bool trace_stop_said;

void on_stop_signal(int signal_number) { stop_signal = signal_number; }

// What the pseudo-terminal showed of the console, into the simulator's
// trace (its times from the reset).
void trace_line(uint64_t now_us, trace_event_type type, uint64_t value = 0)
{
    trace_event e{};
    e.type = type;
    e.value = value;
    sim_trace_event(e, now_us);
}

void keep_error(const char *text)
{
    if (kept_error_count < MAX_KEPT_ERRORS)
        snprintf(kept_errors[kept_error_count++], ERROR_TEXT_SIZE, "%s", text);
}

// A pass is two RAM reads; it is over once the second reply has gone out
// whole, which shows as a further frame sent after the read was counted.
bool pass_limit_reached(uint32_t pass_limit)
{
    static bool counting_last_reply;
    static uint32_t frames_at_last_read;
    if (pass_limit == 0)
        return false;
    sim_stats s = sim_get_stats();
    if (!counting_last_reply) {
        if (s.ram_reads < 2 * static_cast<uint64_t>(pass_limit))
            return false;
        counting_last_reply = true;
        frames_at_last_read = s.frames_sent;
    }
    uint64_t at = 0;
    uint8_t byte = 0;
    return s.frames_sent != frames_at_last_read && !sim_next_byte(&at, &byte);
}

// The settings a wake-up found on the line, one protocol error when they
// are not those of the K-line.
void check_wakeup_settings(uint64_t now_us)
{
    char why[200];
    if (pty_link_settings_ok(why, sizeof why))
        return;
    char text[ERROR_TEXT_SIZE];
    snprintf(text, sizeof text, "line settings at the wake-up: %s", why);
    line_errors++;
    keep_error(text);
    char note[ERROR_TEXT_SIZE + 20];
    snprintf(note, sizeof note, "protocol error: %s", text);
    sim_trace_note(now_us, note);
}

// How long the line stays quiet while an address goes out at 5 baud: its
// start bit and eight data bits at the shortest bit period accepted.
uint64_t address_quiet_us()
{
    constexpr uint64_t BIT_US = 200000;
    const uint64_t tolerance_pct = sim_current_options()->bit_tolerance_pct;
    uint64_t tolerance = tolerance_pct > 50 ? 50 : tolerance_pct;
    return 9 * BIT_US * (100 - tolerance) / 100;
}

// What the console did, as the far side saw it.
void handle_event(const pty_event &event, uint64_t now_us)
{
    switch (event.kind) {
    case PTY_OPENED: trace_line(now_us, TRACE_OPEN); break;
    case PTY_CLOSED: trace_line(now_us, TRACE_CLOSE); break;
    case PTY_PURGE:
        // Both queues emptied (TCIOFLUSH): the end of the console's wake-up
        // when the line was quiet an address long before it, else a purge
        // of its own (between the cable check's commands, at other
        // speeds), which throws away what has come and wakes nothing. A
        // replayed trace takes every purge as it was recorded.
        trace_line(now_us, TRACE_PURGE, SERIAL_PURGE_RXCLEAR | SERIAL_PURGE_TXCLEAR);
        sim_line_speed(pty_link_line_speed(), now_us);
        if (sim_replay_on() || now_us - last_activity_us >= address_quiet_us()) {
            check_wakeup_settings(now_us);
            sim_purge(now_us);
        } else {
            sim_purge_received(now_us);
        }
        break;
    case PTY_INPUT_FLUSH:
        trace_line(now_us, TRACE_PURGE, SERIAL_PURGE_RXCLEAR);
        // The input flush that ends an address sent with breaks, which
        // cannot be seen here but leave the line quiet that long.
        if (sim_current_options()->purge_wakes && now_us - last_activity_us >= address_quiet_us()) {
            check_wakeup_settings(now_us);
            sim_trace_note(now_us, "input flush after the quiet of an address: wake-up");
            sim_purge(now_us);
        }
        break;
    case PTY_DATA: sim_tester_write(event.byte, now_us); break;
    }
    last_activity_us = now_us;
    collect_sim_errors();
}

// Hands over every ECU byte that is due. Bytes due while nobody has the
// device open are gone, as on a line with no tester listening.
void deliver_due_bytes(uint64_t now_us)
{
    uint64_t at = 0;
    uint8_t byte = 0;
    while (sim_next_byte(&at, &byte) && at <= now_us) {
        if (!sim_take_byte(&byte, &at))
            break;
        collect_sim_errors();
        if (!pty_link_send(byte)) {
            char text[48];
            snprintf(text, sizeof text, "byte %02X lost: the device is not open", byte);
            sim_trace_note(now_us, text);
        }
    }
}

// Waits until a descriptor is ready, the deadline passes or a stop signal
// arrives; the signals are let through only while waiting.
void wait_until(uint64_t deadline_us, const sigset_t *wait_mask)
{
    pollfd fds[2] = {{pty_link_master_fd(), POLLIN, 0}, {pty_link_watch_fd(), POLLIN, 0}};
    timespec timeout{};
    timespec *limit = nullptr;
    if (deadline_us != UINT64_MAX) {
        uint64_t now = clock_now_us();
        uint64_t rest = deadline_us > now ? deadline_us - now : 0;
        timeout.tv_sec = static_cast<time_t>(rest / 1000000);
        timeout.tv_nsec = static_cast<long>(rest % 1000000) * 1000;
        limit = &timeout;
    }
    ppoll(fds, 2, limit, wait_mask);
}

}  // namespace

void serving_take_signals(sigset_t *wait_mask)
{
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigprocmask(SIG_BLOCK, &stops, wait_mask);
    sigdelset(wait_mask, SIGINT);
    sigdelset(wait_mask, SIGTERM);
}

void serve(const serving_plan &plan, const sigset_t *wait_mask)
{
    uint64_t start = clock_now_us();
    uint64_t end = plan.time_limit_us ? start + plan.time_limit_us : UINT64_MAX;
    bool had_session = false;
    pty_event events[EVENT_BATCH];
    status_file_write(plan.status_path, plan.device_path);
    while (!stop_signal) {
        uint64_t now = clock_now_us();
        if (now >= end)
            break;
        deliver_due_bytes(now);
        // Checked before the console's next bytes are taken in, so the
        // run ends on the last reply's end byte.
        if (pass_limit_reached(plan.pass_limit))
            break;
        int n = pty_link_poll(events, EVENT_BATCH);
        bool closed_after_session = false;
        for (int i = 0; i < n; i++) {
            // The replay sees every read the moment it is taken, and sets
            // the next row up before the console's next request is.
            replay_log_poll(now);
            handle_event(events[i], now);
            replay_log_poll(now);
            if (events[i].kind == PTY_PURGE)
                had_session = true;
            if (events[i].kind == PTY_CLOSED && had_session)
                closed_after_session = true;
        }
        deliver_due_bytes(now);
        collect_sim_errors();
        status_file_write(plan.status_path, plan.device_path);
        if ((plan.exit_after_session && closed_after_session) || pass_limit_reached(plan.pass_limit))
            break;
        if (n == EVENT_BATCH)
            continue;  // more may be waiting already
        uint64_t next_at = 0;
        uint8_t next_byte = 0;
        bool coming = sim_next_byte(&next_at, &next_byte);
        uint64_t deadline = coming ? next_at : UINT64_MAX;
        if (end < deadline)
            deadline = end;
        // A held input flush is due within its settling time.
        uint64_t flush_in = pty_link_due_us();
        if (flush_in != UINT64_MAX && clock_now_us() + flush_in < deadline)
            deadline = clock_now_us() + flush_in;
        if (!coming || next_at > clock_now_us()) {
            // The trace can be followed while the simulator waits.
            trace_flush(SIM_TRACE);
            serving_say_trace_stop(plan.trace_path);
            wait_until(deadline, wait_mask);
        }
    }
}

uint32_t protocol_error_total() { return sim_errors_seen + line_errors; }

void print_protocol_errors()
{
    const uint32_t total = protocol_error_total();
    for (size_t i = 0; i < kept_error_count; i++)
        printf("protocol error: %s\n", kept_errors[i]);
    if (total > kept_error_count)
        printf("(%" PRIu32 " more not kept)\n", total - static_cast<uint32_t>(kept_error_count));
}

// The simulator keeps a count and the latest text: take each new one in.
void collect_sim_errors()
{
    uint32_t now_count = sim_protocol_errors();
    if (now_count != sim_errors_seen) {
        if (now_count > sim_errors_seen)
            keep_error(sim_last_protocol_error());
        sim_errors_seen = now_count;
    }
}

void serving_say_trace_stop(const char *trace_path)
{
    if (trace_stop_said || trace_stop_reason(SIM_TRACE)[0] == '\0')
        return;
    trace_stop_said = true;
    const sim_stats s = sim_get_stats();
    char line[2 * FILE_NAME_SHOWN];
    file_stopped_line("the trace", s.ram_reads / 2, trace_stop_reason(SIM_TRACE), trace_path, line, sizeof line - 1);
    complain("%s", line);
}
