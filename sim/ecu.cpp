// The simulated K-line interface and ECU: the state machine (its options
// and the settings language are in settings.cpp).
//
// Everything the far side does is decided when the tester acts or when one
// of the ECU's time-outs falls due; bytes travelling to the tester wait in a
// small queue with the time they have arrived. Looking ahead (what comes
// next if the tester does nothing) runs the time-outs on a scratch copy of
// the machine, so a look never changes what happens.
#include "sim/sim.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/handle.h"
#include "platform/trace.h"
#include "sim/engine_model.h"
#include "sim/trace_replay.h"

namespace {

constexpr uint64_t BIT_US = 200000;  // one bit of the address at 5 baud
constexpr size_t QUEUE_SIZE = 64;
constexpr size_t OUT_MAX = 130;  // the longest frame the ECU sends: an odd length 0x7F
constexpr size_t IN_MAX = 16;    // a tester frame of length 15
constexpr uint8_t FRAME_END = 0x03;
constexpr uint8_t TITLE_READ_RAM = 0x01;
constexpr uint8_t TITLE_CLEAR_ERRORS = 0x05;
constexpr uint8_t TITLE_READ_ERRORS = 0x07;
constexpr size_t MAX_FRAME_DATA = 12;
constexpr size_t ERROR_TEXT = 128;

enum timer_kind {
    T_NONE,
    T_STOP_BIT,      // the address's stop bit has lasted its period
    T_RESYNC,        // no complement of key byte 2: sync and key bytes again
    T_GIVE_UP,       // the last complement window has closed
    T_ACK_TIMEOUT,   // the tester has not acknowledged the ECU's byte
    T_BYTE_TIMEOUT,  // the tester's frame has stopped half-way
    T_SESSION_TIMEOUT,
};

enum ecu_mode { M_ASLEEP, M_HANDSHAKE, M_SENDING, M_LISTENING, M_GAVE_UP };

// The ECU's frames by kind, for aiming fault injections.
enum frame_kind { FK_IDENT, FK_RAM, FK_FAULT, FK_ACK, FK_KINDS };

struct queued_byte {
    uint64_t at;       // arrival at the tester
    uint64_t wire_at;  // arrival at the interface (earlier with a latency timer)
    uint32_t seq;      // order among bytes arriving at the same moment
    uint8_t byte;
    bool from_ecu;
};

struct machine {
    uint64_t now;
    queued_byte queue[QUEUE_SIZE];
    size_t queued;
    uint32_t seq;
    uint64_t tester_tx_free;  // the tester's transmitter is busy until then
    uint32_t tester_writes;   // bytes written since the reset
    uint32_t tester_baud;     // as the tester's port was last set; 0: never set
    char elm_command[16];     // an ELM327's command line so far
    uint32_t elm_length;

    // The tester's transmit level and the 5-baud address being decoded.
    bool line_break;
    uint64_t break_ends_at;  // a break the driver only simulates ends then; 0: none
    bool decoding;
    uint64_t frame_start;  // the start bit's falling edge
    uint64_t edges[10];    // later level changes, from the frame start
    uint32_t edge_count;

    ecu_mode mode;
    timer_kind timer;
    uint64_t timer_at;
    bool silenced;
    uint32_t ecu_bytes;  // since the wake-up
    uint32_t handshake_bytes;
    uint32_t attempts;    // sync and key byte groups sent
    uint64_t key2_at;     // arrival of the latest key byte 2
    bool window_spoiled;  // a wrong complement came in this window

    uint8_t out[OUT_MAX];
    uint32_t out_len;
    uint32_t out_pos;
    frame_kind out_kind;
    uint32_t out_index;    // number of the frame within its kind
    uint64_t out_arrival;  // arrival of the byte awaiting its complement

    uint8_t in[IN_MAX];
    uint32_t in_len;
    uint32_t in_pos;
    uint32_t in_index;     // tester frames since the wake-up
    uint64_t listen_from;  // when the tester may send its next byte

    uint8_t last_counter;  // the counter of the ECU's last frame
    uint32_t kind_count[FK_KINDS];
    bool ident_phase;
    uint32_t ident_next;
    size_t fault_cursor;  // first record of the next fault frame
    bool awaiting_fault_ack;
    bool fault_continues;

    sim_stats stats;
    uint32_t errors;
    char last_error[ERROR_TEXT];
};

sim_options opt;
machine live;
machine scratch;
bool speculating;  // running time-outs on the scratch copy
uint64_t origin_us;
uint8_t ram[SIM_RAM_SIZE];
uint8_t served[SIM_RAM_SIZE / 8];  // bytes read since the image was sampled
sim_fault faults[SIM_MAX_FAULTS];
size_t fault_count;

const char *const IDENT_TEXT[] = {"0261204947", "1267357092", "V4.2 R1002"};
constexpr uint32_t IDENT_FRAMES = 3;

const sim_fault DEFAULT_FAULTS[] = {
    {0x1C, 0x04, 0x00, 0x00, 3, true},     // lambda sensor open circuit
    {0x2D, 0x08, 0x00, 0x00, 70, false},   // water temperature implausible
    {0x05, 0x00, 0x00, 0x00, 12, false},   // crank sensor open circuit
    {0xE1, 0x02, 0x00, 0x00, 64, true},    // injector 1 short to ground
    {0x25, 0x02, 0x00, 0x00, 1, false},    // battery under minimum
    {0xC8, 0x00, 0x00, 0x00, 200, false},  // immobiliser
    {0x0D, 0x00, 0x00, 0x00, 80, false},   // gearbox input
};

// --- Trace and protocol errors --------------------------------------------

// A look ahead writes nothing to the simulator's trace; nothing is built
// for it while it is off (every byte on the simulated line comes by).
bool tracing() { return !speculating && trace_on(SIM_TRACE); }

// One event of the simulator's trace at `at` (the simulator's clock).
void trace_at(uint64_t at, trace_event event)
{
    if (!tracing())
        return;
    event.at_us = at > origin_us ? at - origin_us : 0;
    trace_add(SIM_TRACE, event);
}

// What the ECU made of the line: a note.
void trace(const machine *m, const char *format, ...) PLATFORM_PRINTF_FORMAT(2, 3);

void trace(const machine *m, const char *format, ...)
{
    if (!tracing())
        return;
    trace_event e{};
    e.type = TRACE_NOTE;
    va_list args;
    va_start(args, format);
    vsnprintf(e.text, sizeof e.text, format, args);
    va_end(args);
    trace_at(m->now, e);
}

void trace_value(uint64_t at, trace_event_type type, uint64_t value)
{
    if (!tracing())
        return;
    trace_event e{};
    e.type = type;
    e.value = value;
    trace_at(at, e);
}

void trace_byte(uint64_t at, trace_event_type type, uint8_t byte, trace_kind kind)
{
    if (!tracing())
        return;
    trace_event e{};
    e.type = type;
    e.byte = byte;
    e.kind = kind;
    trace_at(at, e);
}

void protocol_error(machine *m, const char *format, ...) PLATFORM_PRINTF_FORMAT(2, 3);

void protocol_error(machine *m, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(m->last_error, sizeof m->last_error, format, args);
    va_end(args);
    ++m->errors;
    trace(m, "protocol error: %s", m->last_error);
}

// --- The queue towards the tester -------------------------------------------

// With a latency timer the adapter passes on what it has received only when
// the timer runs out: at the next tick of a clock of that period.
uint64_t delivered_at(uint64_t at)
{
    if (opt.latency_us == 0 || at < origin_us)
        return at;
    uint64_t ticks = (at - origin_us + opt.latency_us - 1) / opt.latency_us;
    return origin_us + ticks * opt.latency_us;
}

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

// Drops what the ECU has not begun to send by `t`.
void cancel_ecu_bytes(machine *m, uint64_t t)
{
    for (size_t i = 0; i < m->queued;) {
        const queued_byte &q = m->queue[i];
        if (q.from_ecu && q.wire_at > t + opt.byte_us) {
            trace(m, "ecu byte %02X not sent: the ECU stopped before it", q.byte);
            remove_at(m, i);
        } else {
            ++i;
        }
    }
}

void set_timer(machine *m, timer_kind kind, uint64_t at)
{
    m->timer = kind;
    m->timer_at = at;
}

// --- The ECU's bytes ------------------------------------------------------

bool spot_hits(const sim_spot &s, sim_spot_kind kind, uint32_t frame, uint32_t byte, const machine *m)
{
    switch (s.kind) {
    case SIM_AT_NONE: return false;
    case SIM_AT_ANY_BYTE: return s.byte == SIM_EVERY || s.byte == m->ecu_bytes;
    case SIM_AT_HANDSHAKE: return kind == SIM_AT_HANDSHAKE && (s.byte == SIM_EVERY || s.byte == m->handshake_bytes);
    default:
        return s.kind == kind && (s.frame == SIM_EVERY || s.frame == frame) && (s.byte == SIM_EVERY || s.byte == byte);
    }
}

void go_silent(machine *m)
{
    m->silenced = true;
    m->mode = M_GAVE_UP;
    m->stats.state = SIM_GAVE_UP;
    set_timer(m, T_NONE, 0);
    trace(m, "ecu falls silent");
}

// Puts one ECU byte on the line starting at `start`; returns its arrival at
// the tester, or 0 when the ECU has fallen silent.
uint64_t ecu_send(machine *m, uint64_t start, uint8_t byte, sim_spot_kind kind, uint32_t frame, uint32_t position,
                  trace_kind traced = TRACE_ECU)
{
    if (m->silenced)
        return 0;
    if (spot_hits(opt.silent_from, kind, frame, position, m)) {
        go_silent(m);
        return 0;
    }
    if (spot_hits(opt.wrong_byte, kind, frame, position, m))
        byte ^= opt.wrong_xor;
    ++m->ecu_bytes;
    if (kind == SIM_AT_HANDSHAKE)
        ++m->handshake_bytes;
    uint64_t at = start + opt.byte_us;
    push(m, at, byte, kind == SIM_AT_COMPLEMENT ? TRACE_COMPLEMENT : traced);
    return at;
}

sim_spot_kind spot_kind_of(frame_kind kind)
{
    switch (kind) {
    case FK_IDENT: return SIM_AT_IDENT_FRAME;
    case FK_RAM: return SIM_AT_RAM_REPLY;
    case FK_FAULT: return SIM_AT_FAULT_FRAME;
    default: return SIM_AT_ACK_FRAME;
    }
}

void listen(machine *m, uint64_t from)
{
    m->mode = M_LISTENING;
    m->in_pos = 0;
    m->listen_from = from;
    if (opt.session_timeout_us)
        set_timer(m, T_SESSION_TIMEOUT, from + opt.session_timeout_us);
    else
        set_timer(m, T_NONE, 0);
}

// Sends byte out_pos of the current frame; the last one ends the frame.
void send_out_byte(machine *m, uint64_t start)
{
    // A frame's last byte is its end byte, but for the counter alone that
    // an odd length leaves.
    const bool end = m->out_pos + 1 == m->out_len && m->out_len > 2;
    uint64_t at = ecu_send(m, start, m->out[m->out_pos], spot_kind_of(m->out_kind), m->out_index, m->out_pos,
                           end ? TRACE_END : TRACE_ECU);
    if (at == 0)
        return;
    if (m->out_pos + 1 == m->out_len) {
        ++m->stats.frames_sent;
        listen(m, at);
        return;
    }
    m->mode = M_SENDING;
    m->out_arrival = at;
    set_timer(m, T_ACK_TIMEOUT, at + opt.ack_timeout_us);
}

// Builds a frame and starts it at `start`. A frame aimed at by the odd
// length injection carries that length and as many bytes as the tester
// reads for it: L bytes after a length of 2 to 127 (counter, title, data,
// zeros, end byte), else the counter alone.
void send_frame(machine *m, frame_kind kind, uint64_t start, uint8_t title, const uint8_t *data, size_t n)
{
    uint32_t index = m->kind_count[kind]++;
    uint8_t counter = static_cast<uint8_t>(m->last_counter + 2);
    m->last_counter = counter;
    uint8_t length = static_cast<uint8_t>(n + 3);
    if (spot_hits(opt.odd_length, spot_kind_of(kind), index, 0, m))
        length = opt.odd_length_value;

    m->out[0] = length;
    if (length >= 2 && length <= 127) {
        std::memset(m->out + 1, 0, length);
        m->out[1] = counter;
        if (length >= 3)
            m->out[2] = title;
        for (size_t i = 0; i < n && 3 + i < length; ++i)
            m->out[3 + i] = data[i];
        m->out[length] = FRAME_END;
        m->out_len = length + 1u;
    } else {
        // The tester takes one more byte as the counter: keep it in step.
        m->out[1] = counter;
        m->out_len = 2;
    }
    m->out_pos = 0;
    m->out_kind = kind;
    m->out_index = index;
    trace(m, "ecu frame: title %02X, %u data bytes, length %02X", title, static_cast<unsigned>(n), length);
    send_out_byte(m, start);
}

void send_ack(machine *m, uint64_t start, uint8_t title = SIM_TITLE_ACK)
{
    send_frame(m, FK_ACK, start, title, nullptr, 0);
}

void send_ident(machine *m, uint64_t start)
{
    uint32_t i = m->ident_next++;
    if (opt.endless_ident && i > 0) {
        send_frame(m, FK_IDENT, start, SIM_TITLE_IDENT, nullptr, 0);
        return;
    }
    const char *text = IDENT_TEXT[i];
    send_frame(m, FK_IDENT, start, SIM_TITLE_IDENT, reinterpret_cast<const uint8_t *>(text), std::strlen(text));
}

// --- The wake-up and the handshake ----------------------------------------

void send_sync(machine *m, uint64_t start)
{
    ++m->attempts;
    ++m->stats.syncs_sent;
    m->window_spoiled = false;
    uint64_t at = ecu_send(m, start, 0x55, SIM_AT_HANDSHAKE, 0, 0);
    if (at)
        at = ecu_send(m, at + opt.w2_us, opt.key1, SIM_AT_HANDSHAKE, 0, 0);
    if (at)
        at = ecu_send(m, at + opt.w3_us, opt.key2, SIM_AT_HANDSHAKE, 0, 0);
    if (at == 0)
        return;
    m->key2_at = at;
    if (m->attempts <= opt.resync_count)
        set_timer(m, T_RESYNC, at + opt.resync_us);
    else
        set_timer(m, T_GIVE_UP, at + opt.w4_us);
}

void fresh_session(machine *m)
{
    m->silenced = false;
    m->ecu_bytes = 0;
    m->handshake_bytes = 0;
    m->attempts = 0;
    m->in_index = 0;
    m->last_counter = 0xFF;  // the first frame carries 1
    std::memset(m->kind_count, 0, sizeof m->kind_count);
    m->ident_phase = true;
    m->ident_next = 0;
    m->fault_cursor = 0;
    m->awaiting_fault_ack = false;
    m->fault_continues = false;
    m->stats.syncs_sent = 0;
    m->stats.frames_received = 0;
    m->stats.frames_sent = 0;
}

// The stop bit of a correct address has ended at `end`.
void woken(machine *m, uint64_t end)
{
    // An ELM327 does not pass this protocol on: no ECU is heard behind it.
    if (!opt.ecu_present || opt.elm327) {
        trace(m, "wake-up: address %02X, and no ECU to answer it", SIM_ECU_ADDRESS);
        return;
    }
    ++m->stats.wakeups;
    trace(m, "wake-up: address %02X", SIM_ECU_ADDRESS);
    fresh_session(m);
    m->mode = M_HANDSHAKE;
    m->stats.state = SIM_HANDSHAKE;
    send_sync(m, end + opt.w1_us);
}

void bad_wakeup(machine *m, const char *why)
{
    m->decoding = false;
    ++m->stats.bad_wakeups;
    trace(m, "wake-up ignored: %s", why);
}

// The bit period within tolerance that puts every edge of the address
// nearest a bit boundary, each run at least one bit long; 0 when none puts
// them all within a quarter bit.
double fit_bit_period(const machine *m)
{
    double nominal = static_cast<double>(BIT_US);
    double tolerance = opt.bit_tolerance_pct > 50 ? 50.0 : opt.bit_tolerance_pct;
    double lo = nominal * (100.0 - tolerance) / 100.0;
    double hi = nominal * (100.0 + tolerance) / 100.0;
    double best = 0;
    double best_error = 0.25;
    // NOLINTNEXTLINE(cert-flp30-c): a fixed step over a bounded range, at most 321 tries
    for (double p = lo; p <= hi; p += 250.0) {
        double worst = 0;
        long long previous = 0;
        bool runs_ok = true;
        for (uint32_t i = 0; i < m->edge_count && runs_ok; ++i) {
            double x = static_cast<double>(m->edges[i]) / p;
            // NOLINTNEXTLINE(bugprone-incorrect-roundings): x is never negative
            long long n = static_cast<long long>(x + 0.5);
            runs_ok = n > previous;
            previous = n;
            double error = x > n ? x - n : n - x;  // NOLINT(bugprone-narrowing-conversions): n is a bit count
            worst = error > worst ? error : worst;
        }
        if (!runs_ok)
            continue;
        double from_nominal = p > nominal ? p - nominal : nominal - p;
        double best_from_nominal = best > nominal ? best - nominal : nominal - best;
        if (worst < best_error - 1e-9 || (worst <= best_error + 1e-9 && from_nominal < best_from_nominal)) {
            best = p;
            best_error = worst;
        }
    }
    return best;
}

// The bit of the address at edge `edge`'s boundary, with period p.
long long bit_boundary(const machine *m, uint32_t edge, double p)
{
    // NOLINTNEXTLINE(bugprone-incorrect-roundings): an edge time is never negative
    return static_cast<long long>(static_cast<double>(m->edges[edge]) / p + 0.5);
}

// The stop bit has lasted its period: the address is read as a UART does,
// start bit 0, eight data bits least significant first, stop bit 1.
void address_complete(machine *m, double p)
{
    m->decoding = false;
    uint8_t address = 0;
    bool idle = false;  // the start bit is a break
    uint32_t edge = 0;
    for (long long bit = 0; bit < 10; ++bit) {
        while (edge < m->edge_count && bit_boundary(m, edge, p) <= bit) {
            idle = !idle;
            ++edge;
        }
        if (bit >= 1 && bit <= 8 && idle)
            address = static_cast<uint8_t>(address | (1u << (bit - 1)));
        if (bit == 9 && !idle) {
            bad_wakeup(m, "no stop bit");
            return;
        }
    }
    if (address != SIM_ECU_ADDRESS) {
        ++m->stats.bad_wakeups;
        trace(m, "wake-up ignored: address %02X", address);
        return;
    }
    woken(m, m->frame_start + static_cast<uint64_t>(10 * p));
}

// A level change on the tester's line while an address is coming in.
void address_edge(machine *m, bool to_break)
{
    if (!m->decoding)
        return;
    if (m->edge_count == sizeof m->edges / sizeof m->edges[0]) {
        bad_wakeup(m, "too many level changes");
        return;
    }
    m->edges[m->edge_count++] = m->now - m->frame_start;
    double p = fit_bit_period(m);
    if (p == 0) {
        bad_wakeup(m, "bit period out of tolerance");
        return;
    }
    long long bit = bit_boundary(m, m->edge_count - 1, p);
    if (to_break && bit >= 10)
        return;  // after a whole frame: taken care of by the stop bit's time-out
    if (to_break ? bit >= 9 : bit > 9) {
        bad_wakeup(m, "no stop bit");
        return;
    }
    if (!to_break)
        set_timer(m, T_STOP_BIT, m->frame_start + static_cast<uint64_t>(10 * p));
}

void session_over(machine *m, sim_ecu_state state)
{
    cancel_ecu_bytes(m, m->now);
    set_timer(m, T_NONE, 0);
    m->mode = state == SIM_GAVE_UP ? M_GAVE_UP : M_ASLEEP;
    m->stats.state = state;
}

// --- Time-outs ------------------------------------------------------------

void fire_timer(machine *m)
{
    timer_kind kind = m->timer;
    uint64_t at = m->timer_at;
    set_timer(m, T_NONE, 0);
    if (at > m->now)
        m->now = at;
    switch (kind) {
    case T_NONE: break;
    case T_STOP_BIT: address_complete(m, fit_bit_period(m)); break;
    case T_RESYNC:
        trace(m, "no complement of key byte 2: sync again");
        send_sync(m, at);
        break;
    case T_GIVE_UP:
        trace(m, "no complement of key byte 2: giving up");
        session_over(m, SIM_GAVE_UP);
        break;
    case T_ACK_TIMEOUT:
        protocol_error(m, "no complement for byte %u (%02X) of the ECU's frame", m->out_pos, m->out[m->out_pos]);
        listen(m, at);
        break;
    case T_BYTE_TIMEOUT:
        protocol_error(m, "tester frame broken off after %u bytes", m->in_pos);
        listen(m, at);
        break;
    case T_SESSION_TIMEOUT:
        trace(m, "no tester frame for %u ms: session over", opt.session_timeout_us / 1000);
        session_over(m, SIM_ASLEEP);
        break;
    }
}

// A break the driver only simulates is over: the line goes idle as if the
// tester had cleared it.
void end_simulated_break(machine *m)
{
    if (m->break_ends_at > m->now)
        m->now = m->break_ends_at;
    m->break_ends_at = 0;
    m->line_break = false;
    trace(m, "tester line idle: the driver's break is over");
    address_edge(m, false);
}

// When the next time-out or the end of a simulated break falls due.
bool next_event(const machine *m, uint64_t *at)
{
    bool have = false;
    if (m->timer != T_NONE) {
        *at = m->timer_at;
        have = true;
    }
    if (m->break_ends_at != 0 && (!have || m->break_ends_at <= *at)) {
        *at = m->break_ends_at;
        have = true;
    }
    return have;
}

// Fires whichever of the two comes first; a break's end before a time-out
// due at the same moment, as the time-out may follow from it.
void fire_next_event(machine *m)
{
    if (m->break_ends_at != 0 && (m->timer == T_NONE || m->break_ends_at <= m->timer_at))
        end_simulated_break(m);
    else
        fire_timer(m);
}

void advance(machine *m, uint64_t now)
{
    uint64_t at = 0;
    while (next_event(m, &at) && at <= now)
        fire_next_event(m);
    if (now > m->now)
        m->now = now;
}

// --- Services -------------------------------------------------------------

void resample_if_read(uint16_t offset, size_t count, uint64_t now)
{
    if (!opt.engine_model)
        return;
    for (size_t i = 0; i < count; ++i) {
        size_t k = offset + i;
        if (k < SIM_RAM_SIZE && (served[k / 8] & (1u << (k % 8)))) {
            engine_sample(now - origin_us, opt.seed, ram, SIM_RAM_SIZE);
            std::memset(served, 0, sizeof served);
            return;
        }
    }
}

void read_ram(machine *m, uint64_t start)
{
    if (m->in_len < 6) {
        protocol_error(m, "read RAM with %u data bytes", m->in_len - 3);
        send_ack(m, start, SIM_TITLE_NAK);
        return;
    }
    size_t count = m->in[3];
    uint16_t address = static_cast<uint16_t>(m->in[4] << 8 | m->in[5]);
    if (count > MAX_FRAME_DATA) {
        protocol_error(m, "read RAM of %u bytes: a frame holds %u", static_cast<unsigned>(count),
                       static_cast<unsigned>(MAX_FRAME_DATA));
        count = MAX_FRAME_DATA;
    }
    uint8_t data[MAX_FRAME_DATA];
    uint16_t offset = static_cast<uint16_t>(address - SIM_RAM_BASE);
    resample_if_read(offset, count, m->now);
    for (size_t i = 0; i < count; ++i) {
        size_t k = static_cast<size_t>(offset) + i;
        bool mapped = address >= SIM_RAM_BASE && k < SIM_RAM_SIZE;
        data[i] = mapped ? ram[k] : 0x00;
        if (mapped)
            served[k / 8] = static_cast<uint8_t>(served[k / 8] | (1u << (k % 8)));
    }
    ++m->stats.ram_reads;
    send_frame(m, FK_RAM, start, SIM_TITLE_RAM_REPLY, data, count);
}

// The fault frame from the cursor on, one or two records; the end frame
// (title 0x09) once every record has gone.
void send_fault_frame(machine *m, uint64_t start)
{
    if (opt.endless_faults && m->fault_cursor >= fault_count)
        m->fault_cursor = 0;

    static const sim_fault STAND_IN = {0x01, 0x00, 0x00, 0x00, 1, false};
    const sim_fault *records = faults;
    size_t count = fault_count;
    if (opt.endless_faults && count == 0) {
        records = &STAND_IN;
        count = 1;
    }
    if (m->fault_cursor >= count) {
        send_frame(m, FK_FAULT, start, SIM_TITLE_ACK, nullptr, 0);
        return;
    }
    uint8_t data[10];
    size_t n = 0;
    size_t take = records[m->fault_cursor].with_next && m->fault_cursor + 1 < count ? 2 : 1;
    for (size_t r = 0; r < take; ++r) {
        const sim_fault &f = records[m->fault_cursor + r];
        data[n++] = f.code;
        data[n++] = f.status;
        data[n++] = f.aux1;
        data[n++] = f.aux2;
        data[n++] = f.count;
    }
    m->fault_cursor += take;
    send_frame(m, FK_FAULT, start, SIM_TITLE_FAULTS, data, n);
    m->awaiting_fault_ack = true;
}

void read_faults(machine *m, uint64_t start)
{
    if (!m->fault_continues)
        m->fault_cursor = 0;
    m->fault_continues = false;
    ++m->stats.fault_reads;
    // In the ECU's turn even an empty memory is a fault frame, without
    // records; the 0x09 follows its acknowledgement.
    if (opt.fault_turn_ecu && m->fault_cursor == 0 && fault_count == 0 && !opt.endless_faults) {
        send_frame(m, FK_FAULT, start, SIM_TITLE_FAULTS, nullptr, 0);
        m->awaiting_fault_ack = true;
        return;
    }
    send_fault_frame(m, start);
}

// A whole tester frame has arrived; the reply starts at `start`.
void tester_frame(machine *m, uint64_t start)
{
    ++m->stats.frames_received;
    ++m->in_index;
    uint32_t length = m->in_len;
    uint8_t expected = static_cast<uint8_t>(m->last_counter + 1);
    if (m->in[1] != expected)
        protocol_error(m, "tester frame counter %02X, expected %02X", m->in[1], expected);
    if (length < IN_MAX && m->in[length] != FRAME_END)
        protocol_error(m, "tester frame end byte %02X", m->in[length]);
    uint8_t title = m->in[2];
    trace(m, "tester frame: title %02X, %u data bytes", title, length - 3);

    bool after_fault_frame = m->awaiting_fault_ack;
    m->awaiting_fault_ack = false;
    if (title != SIM_TITLE_ACK)
        m->ident_phase = false;
    if (title == SIM_TITLE_ACK && length != 3)
        protocol_error(m, "ACK frame with %u data bytes", length - 3);

    switch (title) {
    case SIM_TITLE_ACK:
        if (m->ident_phase) {
            if (opt.endless_ident || m->ident_next < IDENT_FRAMES) {
                send_ident(m, start);
            } else {
                m->ident_phase = false;
                send_ack(m, start);
            }
        } else if (after_fault_frame && opt.fault_turn_ecu) {
            send_fault_frame(m, start);  // the ECU keeps the turn
        } else if (after_fault_frame) {
            m->fault_continues = true;  // the next request goes on with the memory
        } else {
            send_ack(m, start);
        }
        break;
    case TITLE_READ_RAM: read_ram(m, start); break;
    case TITLE_READ_ERRORS: read_faults(m, start); break;
    case TITLE_CLEAR_ERRORS:
        fault_count = 0;
        ++m->stats.clears;
        trace(m, "fault memory cleared");
        send_ack(m, start);
        break;
    default:
        protocol_error(m, "unknown title %02X", title);
        send_ack(m, start, SIM_TITLE_NAK);
        break;
    }
}

// --- The tester's bytes ---------------------------------------------------

// `sent` when the tester began the byte, `received` when the ECU has it.
void ecu_receives(machine *m, uint8_t byte, uint64_t sent, uint64_t received)
{
    switch (m->mode) {
    case M_ASLEEP:
    case M_GAVE_UP: return;

    case M_HANDSHAKE: {
        uint8_t want = static_cast<uint8_t>(~opt.key2);
        if (m->attempts == 0 || sent < m->key2_at) {
            protocol_error(m, "byte %02X before key byte 2", byte);
            return;
        }
        if (sent > m->key2_at + opt.w4_us) {
            protocol_error(m, "complement of key byte 2 late by %llu ms",
                           static_cast<unsigned long long>((sent - m->key2_at) / 1000));
            return;
        }
        if (m->window_spoiled)
            return;
        if (byte != want) {
            protocol_error(m, "complement of key byte 2 is %02X, not %02X", byte, want);
            m->window_spoiled = true;
            return;
        }
        trace(m, "handshake complete");
        m->stats.state = SIM_SESSION;
        send_ident(m, received + opt.first_block_us);
        return;
    }

    case M_SENDING: {
        if (sent < m->out_arrival)
            protocol_error(m, "byte %02X before the ECU's byte %u", byte, m->out_pos);
        uint8_t want = static_cast<uint8_t>(~m->out[m->out_pos]);
        if (byte != want)
            protocol_error(m, "complement %02X of the ECU's byte %u (%02X), not %02X", byte, m->out_pos,
                           m->out[m->out_pos], want);
        ++m->out_pos;
        send_out_byte(m, received + opt.gap_us);
        return;
    }

    case M_LISTENING: {
        if (sent < m->listen_from)
            protocol_error(m, "byte %02X before the ECU's complement", byte);
        uint32_t pos = m->in_pos;
        if (pos == 0) {
            if (byte < 3 || byte > 15) {
                protocol_error(m, "tester frame length %02X", byte);
                return;
            }
            std::memset(m->in, 0, sizeof m->in);
            m->in_len = byte;
        }
        m->in[pos] = byte;
        if (pos == m->in_len) {
            // The end byte: nobody answers it.
            listen(m, received);
            tester_frame(m, received + opt.response_us);
            return;
        }
        uint64_t at =
            ecu_send(m, received + opt.gap_us, static_cast<uint8_t>(~byte), SIM_AT_COMPLEMENT, m->in_index, pos);
        if (at == 0)
            return;
        m->in_pos = pos + 1;
        m->listen_from = at;
        set_timer(m, T_BYTE_TIMEOUT, at + opt.ack_timeout_us);
        return;
    }
    }
}

// --- An ELM327 in place of the interface ------------------------------------

constexpr uint32_t ELM327_BAUD = 38400;
// One byte at 38400 baud, 8N1.
constexpr uint64_t ELM327_BYTE_US = 260;

// An AT-command device: at any other speed than its own it makes nothing
// of the bytes; at its own it echoes a command line and answers it when
// the carriage return comes, ending with its prompt.
void elm327_receives(machine *m, uint8_t byte, uint64_t received)
{
    if (m->tester_baud != ELM327_BAUD)
        return;
    uint64_t at = received;
    auto say = [&](const char *text) {
        for (const char *c = text; *c != '\0'; ++c) {
            at += ELM327_BYTE_US;
            push(m, at, static_cast<uint8_t>(*c), TRACE_BYTE);
        }
    };
    char echo[2] = {static_cast<char>(byte), '\0'};
    say(echo);
    if (byte != '\r') {
        if (m->elm_length + 1 < sizeof m->elm_command && byte != ' ')
            m->elm_command[m->elm_length++] = static_cast<char>(byte);
        return;
    }
    m->elm_command[m->elm_length] = '\0';
    m->elm_length = 0;
    const bool ati = (m->elm_command[0] | 0x20) == 'a' && (m->elm_command[1] | 0x20) == 't' &&
                     (m->elm_command[2] | 0x20) == 'i' && m->elm_command[3] == '\0';
    say(ati ? "ELM327 v1.5\r\r>" : "?\r\r>");
}

// The ECU's bytes the replay has for the tester's event, on their way to
// the tester.
void queue_replayed(machine *m)
{
    uint64_t at = 0;
    uint8_t byte = 0;
    trace_kind kind = TRACE_BYTE;
    while (sim_replay_ecu_byte(&at, &byte, &kind))
        push(m, at, byte, kind);
}

// What the tester's byte is, as the ECU takes it: a complement of the
// ECU's byte, a byte of the tester's frame or its end byte; byte where the
// ECU expects none.
trace_kind tester_byte_kind(const machine *m, uint8_t byte)
{
    if (opt.elm327 || m->line_break || sim_replay_on())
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

// --- The interface --------------------------------------------------------

void sim_reset(const sim_options *options, uint64_t now_us)
{
    opt = *options;
    live = machine{};
    live.now = now_us;
    live.mode = M_ASLEEP;
    live.stats.state = SIM_ASLEEP;
    origin_us = now_us;
    std::memset(ram, 0, sizeof ram);
    std::memset(served, 0, sizeof served);
    if (opt.engine_model)
        engine_sample(0, opt.seed, ram, SIM_RAM_SIZE);
    sim_set_faults(DEFAULT_FAULTS, sizeof DEFAULT_FAULTS / sizeof DEFAULT_FAULTS[0]);
    trace(&live, "reset");
}

const sim_options *sim_current_options() { return &opt; }

void sim_trace_event(const trace_event &event, uint64_t now_us) { trace_at(now_us, event); }

void sim_trace_note(uint64_t now_us, const char *text)
{
    trace_event e{};
    e.type = TRACE_NOTE;
    snprintf(e.text, sizeof e.text, "%s", text);
    trace_at(now_us, e);
}

void sim_advance(uint64_t now_us) { advance(&live, now_us); }

void sim_break(bool on, uint64_t now_us)
{
    machine *m = &live;
    advance(m, now_us);
    // Each request of the tester's, as its own trace has it.
    trace_value(m->now, TRACE_BREAK, on ? 1 : 0);
    if (sim_replay_on()) {
        // The interface's echo of a break as on the line; the ECU's side
        // is the trace's.
        if (on && opt.echo && opt.break_on_line)
            push(m, m->now + opt.byte_us, 0x00, TRACE_ECHO);
        m->line_break = on;
        sim_replay_tester(TRACE_BREAK, on ? 1 : 0, m->now, m->now);
        queue_replayed(m);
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

void sim_purge(uint64_t now_us)
{
    machine *m = &live;
    advance(m, now_us);
    for (size_t i = 0; i < m->queued;) {
        if (m->queue[i].at <= m->now)
            remove_at(m, i);
        else
            ++i;
    }
    if (sim_replay_on()) {
        sim_replay_tester(TRACE_PURGE, 0, m->now, m->now);
        queue_replayed(m);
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
    if (sim_replay_on()) {
        sim_replay_tester(TRACE_OUT, byte, start, received);
        queue_replayed(m);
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

uint32_t sim_protocol_errors() { return live.errors; }
const char *sim_last_protocol_error() { return live.last_error; }
sim_stats sim_get_stats()
{
    sim_stats s = live.stats;
    s.ecu_counter = live.last_counter;
    return s;
}

const uint8_t *sim_ram() { return ram; }

bool sim_ram_poke(uint16_t address, uint8_t value)
{
    if (address < SIM_RAM_BASE || address >= SIM_RAM_BASE + SIM_RAM_SIZE)
        return false;
    ram[address - SIM_RAM_BASE] = value;
    return true;
}

const char *sim_identification_text(size_t n) { return n < IDENT_FRAMES ? IDENT_TEXT[n] : nullptr; }

size_t sim_faults(const sim_fault **records)
{
    *records = faults;
    return fault_count;
}

void sim_set_faults(const sim_fault *records, size_t count)
{
    fault_count = count < SIM_MAX_FAULTS ? count : SIM_MAX_FAULTS;
    if (fault_count)
        std::memcpy(faults, records, fault_count * sizeof *records);
}
