// The K-line interface between the tester's port and the simulated ECU: the
// bytes the tester writes go onto the line and come back as the echo, a
// break holds the line low and comes back as a zero byte, a purge throws
// away what has been received, and what travels to the tester waits in the
// receive queue until it has arrived. With the faults a cable or a driver
// brings: a latency timer that holds bytes back, echoes lost, late or
// changed, a break the driver ignores, cuts short or fakes.
#include "sim/sim.h"

#include <cstddef>
#include <cstdint>

#include "platform/trace.h"
#include "sim/machine.h"

namespace sim_machine {
namespace {

// With a latency timer the adapter passes on what it has received only when
// the timer runs out: at the next tick of a clock of that period.
uint64_t delivered_at(uint64_t at)
{
    if (opt.latency_us == 0 || at < origin_us)
        return at;
    uint64_t ticks = (at - origin_us + opt.latency_us - 1) / opt.latency_us;
    return origin_us + ticks * opt.latency_us;
}

}  // namespace

// A byte towards the tester, arriving at `at`; kind is what it is, for the
// trace (echo and byte: the interface's, the rest the ECU's).
void push(machine *m, uint64_t at, uint8_t byte, trace_kind kind)
{
    if (m->queued == QUEUE_SIZE) {
        protocol_error(m, "receive buffer overrun: byte 0x%02X lost", byte);
        return;
    }
    const bool from_ecu = kind != TRACE_ECHO && kind != TRACE_BYTE;
    const uint64_t delivered = delivered_at(at);
    m->queue[m->queued++] = queued_byte{delivered, at, m->seq++, byte, from_ecu};
    trace_byte(delivered, TRACE_IN, byte, kind);
}

bool earliest(const machine *m, size_t *index)
{
    if (m->queued == 0)
        return false;
    size_t best = 0;
    for (size_t i = 1; i < m->queued; ++i) {
        const queued_byte &q = m->queue[i];
        const queued_byte &b = m->queue[best];
        if (q.at < b.at || (q.at == b.at && q.seq < b.seq))
            best = i;
    }
    *index = best;
    return true;
}

void remove_at(machine *m, size_t index) { m->queue[index] = m->queue[--m->queued]; }

namespace {

// What the tester's byte is, as the ECU takes it: a complement of the
// ECU's byte, a byte of the tester's frame or its end byte; byte where the
// ECU expects none.
trace_kind tester_byte_kind(const machine *m, uint8_t byte)
{
    if (opt.elm327 || m->line_break || replaying())
        return TRACE_BYTE;
    switch (m->mode) {
    case M_HANDSHAKE:
    case M_SENDING: return TRACE_COMPLEMENT;
    case M_LISTENING:
        if (m->in_pos == 0)
            return byte >= 3 && byte <= 15 ? TRACE_SENT : TRACE_BYTE;
        return m->in_pos == m->in_len ? TRACE_END : TRACE_SENT;
    default: return TRACE_BYTE;
    }
}

}  // namespace
}  // namespace sim_machine

using namespace sim_machine;

void sim_break(bool on, uint64_t now_us)
{
    machine *m = &live;
    advance(m, now_us);
    // Each request of the tester's, as its own trace has it.
    trace_value(m->now, TRACE_BREAK, on ? 1 : 0);
    if (replaying()) {
        // The interface's echo of a break as on the line; the ECU's side
        // is the trace's.
        if (on && opt.echo && opt.break_on_line)
            push(m, m->now + opt.byte_us, 0x00, TRACE_ECHO);
        m->line_break = on;
        replay_tester(m, TRACE_BREAK, on ? 1 : 0, m->now, m->now);
        return;
    }
    if (!opt.break_on_line) {
        trace(m, "tester asks for %s: the driver leaves the line idle", on ? "break" : "idle");
        return;
    }
    if (on == m->line_break)
        return;
    m->line_break = on;
    m->break_ends_at = on && opt.break_cut_us != 0 ? m->now + opt.break_cut_us : 0;
    if (on) {
        // The receiver takes the break for a zero byte with a framing error,
        // one byte time after it begins. A driver that fakes the break with
        // a slow NUL byte (cut short on its own) switches its receiver to
        // that speed too: the byte is whole only when the fake break ends.
        if (opt.echo && !opt.elm327)
            push(m, m->now + (opt.break_cut_us != 0 ? opt.break_cut_us : opt.byte_us), opt.break_byte, TRACE_ECHO);
        if (m->timer == T_STOP_BIT)
            set_timer(m, T_NONE, 0);  // the stop bit is cut short
        address_edge(m, true);
        if (m->mode != M_ASLEEP) {
            trace(m, "break on the line: the ECU drops what it was doing");
            session_over(m, SIM_ASLEEP);
        }
        if (!m->decoding) {
            // A start bit, perhaps.
            m->decoding = true;
            m->frame_start = m->now;
            m->edge_count = 0;
        }
        return;
    }
    address_edge(m, false);
}

namespace {

// What has arrived of the bytes towards the tester is thrown away.
void drop_received(machine *m)
{
    for (size_t i = 0; i < m->queued;) {
        if (m->queue[i].at <= m->now)
            remove_at(m, i);
        else
            ++i;
    }
}

}  // namespace

void sim_purge_received(uint64_t now_us)
{
    machine *m = &live;
    advance(m, now_us);
    drop_received(m);
}

void sim_purge(uint64_t now_us)
{
    machine *m = &live;
    advance(m, now_us);
    drop_received(m);
    if (replaying()) {
        replay_tester(m, TRACE_PURGE, 0, m->now, m->now);
        return;
    }
    if (opt.purge_wakes) {
        m->decoding = false;
        session_over(m, SIM_ASLEEP);
        woken(m, m->now + BIT_US);
    }
}

void sim_tester_write(uint8_t byte, uint64_t now_us)
{
    machine *m = &live;
    advance(m, now_us);
    uint64_t start = m->now > m->tester_tx_free ? m->now : m->tester_tx_free;
    uint64_t received = start + opt.byte_us;
    m->tester_tx_free = received;
    const uint32_t write = m->tester_writes++;
    trace_byte(m->now, TRACE_OUT, byte, tester_byte_kind(m, byte));
    if (opt.elm327) {
        elm327_receives(m, byte, received);
        return;
    }
    // Nothing gets through a line held at break, not even to the echo.
    if (m->line_break)
        return;
    const uint32_t bit = write < 32 ? 1u << write : 0;
    if (opt.echo && (opt.lost_echoes & bit) == 0)
        push(m, received + ((opt.late_echoes & bit) != 0 ? opt.late_echo_us : 0),
             static_cast<uint8_t>(byte ^ opt.echo_xor), TRACE_ECHO);
    if (replaying()) {
        replay_tester(m, TRACE_OUT, byte, start, received);
        return;
    }
    ecu_receives(m, byte, start, received);
}

// Only the bytes written afterwards mind the speed: nothing to move on.
void sim_line_speed(uint32_t baud, uint64_t) { live.tester_baud = baud; }

bool sim_next_byte(uint64_t *at_us, uint8_t *byte)
{
    const machine *m = &live;
    size_t i = 0;
    bool have = earliest(m, &i);
    uint64_t event_at = 0;
    if (next_event(m, &event_at) && (!have || event_at < m->queue[i].at)) {
        scratch = live;
        speculating = true;
        while (next_event(&scratch, &event_at)) {
            have = earliest(&scratch, &i);
            if (have && scratch.queue[i].at <= event_at)
                break;
            fire_next_event(&scratch);
        }
        speculating = false;
        m = &scratch;
        have = earliest(m, &i);
    }
    if (!have)
        return false;
    *at_us = m->queue[i].at;
    *byte = m->queue[i].byte;
    return true;
}

bool sim_take_byte(uint8_t *byte, uint64_t *at_us)
{
    uint64_t at = 0;
    uint8_t b = 0;
    if (!sim_next_byte(&at, &b))
        return false;
    advance(&live, at);
    size_t i = 0;
    if (!earliest(&live, &i))
        return false;
    *byte = live.queue[i].byte;
    if (at_us)
        *at_us = live.queue[i].at;
    remove_at(&live, i);
    return true;
}
