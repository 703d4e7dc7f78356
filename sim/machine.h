// The simulated interface and ECU as one machine, for the files of sim/ that
// make it up (the system sees sim/sim.h): its state, kept in machine.cpp,
// and what its parts call of each other.
//
//   machine.cpp       the state, the simulator's trace, the protocol errors
//   ecu.cpp           the ECU: wake-up, handshake, frames, services, time-outs
//   interface.cpp     the K-line interface and its faults, between the
//                     tester's port and the ECU
//   elm327.cpp        an AT-command device in the interface's place
//   replay_hooks.cpp  a recorded trace (sim/trace_replay.h) in the ECU's place
//
// Everything the far side does is decided when the tester acts or when one
// of the ECU's time-outs falls due; bytes travelling to the tester wait in a
// small queue with the time they have arrived. Looking ahead (what comes
// next if the tester does nothing) runs the time-outs on a scratch copy of
// the machine, so a look never changes what happens.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/handle.h"
#include "platform/trace.h"
#include "sim/sim.h"

namespace sim_machine {

constexpr uint64_t BIT_US = 200000;  // one bit of the address at 5 baud
constexpr size_t QUEUE_SIZE = 64;
constexpr size_t OUT_MAX = 130;  // the longest frame the ECU sends: an odd length 0x7F
constexpr size_t IN_MAX = 16;    // a tester frame of length 15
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

// The options of the last reset, the machine, and the copy of it a look
// ahead runs on.
extern sim_options opt;
extern machine live;
extern machine scratch;
extern bool speculating;  // running time-outs on the scratch copy
extern uint64_t origin_us;

// --- The simulator's trace and the protocol errors (machine.cpp) -----------

// A look ahead writes nothing to the simulator's trace; nothing is built
// for it while it is off (every byte on the simulated line comes by).
bool tracing();
// One event of the simulator's trace at `at` (the simulator's clock).
void trace_at(uint64_t at, trace_event event);
// What the ECU made of the line: a note.
void trace(const machine *m, const char *format, ...) PLATFORM_PRINTF_FORMAT(2, 3);
void trace_value(uint64_t at, trace_event_type type, uint64_t value);
void trace_byte(uint64_t at, trace_event_type type, uint8_t byte, trace_kind kind);
// Something the tester did that an ECU would object to: counted, kept as
// the latest one and noted.
void protocol_error(machine *m, const char *format, ...) PLATFORM_PRINTF_FORMAT(2, 3);

// --- The queue towards the tester (interface.cpp) ---------------------------

// A byte towards the tester, arriving at `at`; kind is what it is, for the
// trace (echo and byte: the interface's, the rest the ECU's).
void push(machine *m, uint64_t at, uint8_t byte, trace_kind kind);
// Which queued byte reaches the tester first; false when none is queued.
bool earliest(const machine *m, size_t *index);
void remove_at(machine *m, size_t index);

// --- The ECU, as the interface drives it (ecu.cpp) --------------------------

void set_timer(machine *m, timer_kind kind, uint64_t at);
// The stop bit of a correct address has ended at `end`.
void woken(machine *m, uint64_t end);
// A level change on the tester's line while an address is coming in.
void address_edge(machine *m, bool to_break);
void session_over(machine *m, sim_ecu_state state);
// When the next time-out or the end of a simulated break falls due.
bool next_event(const machine *m, uint64_t *at);
// Fires whichever of the two comes first.
void fire_next_event(machine *m);
// Fires what falls due up to `now` and moves the machine on to it.
void advance(machine *m, uint64_t now);
// `sent` when the tester began the byte, `received` when the ECU has it.
void ecu_receives(machine *m, uint8_t byte, uint64_t sent, uint64_t received);

// --- An AT-command device in the interface's place (elm327.cpp) -------------

void elm327_receives(machine *m, uint8_t byte, uint64_t received);

// --- A recorded trace in the ECU's place (replay_hooks.cpp) -----------------

// True while a trace plays the ECU's side.
bool replaying();
// The tester's event to the trace (sim_replay_tester), and the ECU's bytes
// the trace holds after it into the queue towards the tester.
void replay_tester(machine *m, int type, uint64_t value, uint64_t now_us, uint64_t not_before_us);

}  // namespace sim_machine
