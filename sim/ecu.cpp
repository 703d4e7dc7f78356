// The simulated ECU: its wake-up on the 5-baud address, the handshake, its
// frames and their acknowledgements, the services (RAM, the fault memory)
// and its time-outs, with the fault injections aimed at its bytes. Its
// options and the settings language are in settings.cpp; the tester's
// bytes reach it through the interface (interface.cpp).
#include "sim/sim.h"

#include <cstddef>
#include <cstring>

#include "platform/trace.h"
#include "sim/engine_model.h"
#include "sim/machine.h"

namespace sim_machine {
namespace {

constexpr uint8_t FRAME_END = 0x03;
constexpr uint8_t TITLE_READ_RAM = 0x01;
constexpr uint8_t TITLE_CLEAR_ERRORS = 0x05;
constexpr uint8_t TITLE_READ_ERRORS = 0x07;
constexpr size_t MAX_FRAME_DATA = 12;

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

}  // namespace

void set_timer(machine *m, timer_kind kind, uint64_t at)
{
    m->timer = kind;
    m->timer_at = at;
}

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

}  // namespace sim_machine

using namespace sim_machine;

// --- The simulator's calls ------------------------------------------------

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

void sim_advance(uint64_t now_us) { advance(&live, now_us); }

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
