// The simulated K-line interface and ECU: one state machine driven by the
// tester's actions, each given with its time in microseconds. The ECU's own
// time-outs (the complement it waits for, the repeated sync) are evaluated
// lazily against the times given, so the same machine runs in real time and
// on a virtual clock. No heap is touched per byte.
//
// The far side as the tester sees it: every byte written comes back once as
// the interface's echo, ahead of any answer; the ECU wakes on its address
// 0x10 sent at 5 baud, answers 0x55 and two key bytes, waits for the
// complement of key byte 2, sends its identification frames and then serves
// read-RAM, read-error-memory and clear-error-memory requests. Every byte but
// the last of a frame is acknowledged by its complement, both ways.
//
// The machine is made of the files sim/machine.h names; its options, their
// defaults and the settings language that writes them are in settings.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/trace.h"

// The simulator's trace, of the trace writer's (platform/trace.h).
constexpr int SIM_TRACE = 1;
static_assert(SIM_TRACE < TRACE_WRITERS, "one of the writer's traces");

constexpr uint8_t SIM_ECU_ADDRESS = 0x10;
constexpr uint16_t SIM_RAM_BASE = 0x2000;
constexpr size_t SIM_RAM_SIZE = 256;
constexpr size_t SIM_MAX_FAULTS = 32;
constexpr size_t SIM_PATH_SIZE = 256;
// Titles of the ECU's own frames.
constexpr uint8_t SIM_TITLE_IDENT = 0xF6;
constexpr uint8_t SIM_TITLE_RAM_REPLY = 0xFE;
constexpr uint8_t SIM_TITLE_FAULTS = 0xFC;
constexpr uint8_t SIM_TITLE_ACK = 0x09;
constexpr uint8_t SIM_TITLE_NAK = 0x0A;

// Which of the ECU's bytes a fault injection aims at.
enum sim_spot_kind {
    SIM_AT_NONE,         // injection off
    SIM_AT_ANY_BYTE,     // byte: counted over every ECU byte since the wake-up (complements too)
    SIM_AT_HANDSHAKE,    // byte: counted over the sync and key bytes, repeats included
    SIM_AT_IDENT_FRAME,  // frame: the nth identification frame; byte: position in it
    SIM_AT_RAM_REPLY,    // frame: the nth read-RAM reply since the wake-up
    SIM_AT_FAULT_FRAME,  // frame: the nth fault frame or end-of-memory frame since the wake-up
    SIM_AT_ACK_FRAME,    // frame: the nth ACK (or NAK) frame the ECU sends since the wake-up
    SIM_AT_COMPLEMENT,   // frame: the nth tester frame since the wake-up; byte: the position
                         // of the tester's byte whose complement is meant
};

// Matches every frame or every byte position.
constexpr uint32_t SIM_EVERY = 0xFFFFFFFFu;

struct sim_spot {
    sim_spot_kind kind;
    uint32_t frame;  // 0 first; SIM_EVERY for all (ignored for ANY_BYTE and HANDSHAKE)
    uint32_t byte;   // 0 first (the length byte of a frame); SIM_EVERY for all
};

// One stored fault: the five bytes of a record as the ECU sends them.
struct sim_fault {
    uint8_t code;
    uint8_t status;
    uint8_t aux1;
    uint8_t aux2;
    uint8_t count;
    bool with_next;  // this record and the next one travel in one frame
};

struct sim_options {
    // The interface.
    bool echo;         // every byte written comes back once
    bool purge_wakes;  // a purge stands for a correct wake-up ending at that moment
                       // (lines where no break crosses, such as a pseudo-terminal)

    // Cable and driver faults.
    uint32_t latency_us;    // received bytes reach the tester in batches, every this long (a
                            // USB adapter's latency timer); 0: each as it arrives
    uint8_t echo_xor;       // the echo of each byte written comes back XORed with this (a
                            // faulty transceiver, noise); 0: unchanged
    bool break_on_line;     // a break asked for reaches the line; false: the driver ignores it
    uint32_t break_cut_us;  // a break ends on its own this long after it began (a driver that
                            // only simulates it); 0: it lasts until cleared
    bool ecu_present;       // false: nothing answers a wake-up, only the interface echoes
    uint32_t lost_echoes;   // the echoes of these writes never come (bit 0: the first byte
                            // written since the reset, up to the 32nd)
    uint32_t late_echoes;   // the echoes of these writes come late_echo_us late (bits as above)
    uint32_t late_echo_us;
    uint8_t break_byte;  // what the receiver makes of a break (0x00 with a framing error)
    bool elm327;         // an AT-command device in place of the K-line interface: no
                         // echo, no ECU; "ATI\r" at 38400 baud is answered with its name

    // Line and ECU timing, microseconds; every one may be zero.
    uint32_t byte_us;             // one byte on the line (2083 at 4800 baud 8N1)
    uint32_t bit_tolerance_pct;   // accepted deviation of a 5-baud bit period from 200 ms
    uint32_t w1_us;               // end of the stop bit to the sync byte (60-300 ms)
    uint32_t w2_us;               // sync to key byte 1 (5-20 ms)
    uint32_t w3_us;               // key byte 1 to key byte 2 (0-20 ms)
    uint32_t w4_us;               // how long the ECU waits for the complement of key byte 2
    uint32_t resync_us;           // key byte 2 to the repeated sync when no complement came
    uint32_t resync_count;        // repeats of the sync and key bytes before giving up
    uint32_t first_block_us;      // complement of key byte 2 to the first identification frame
    uint32_t gap_us;              // ECU inter-byte gap: before each complement and each next byte
    uint32_t response_us;         // end byte of a request to the first byte of the reply
    uint32_t ack_timeout_us;      // how long either side is waited for within a frame (~55 ms)
    uint32_t session_timeout_us;  // no tester frame for this long ends the session; 0: never

    uint8_t key1;
    uint8_t key2;
    uint32_t seed;      // the engine model's jitter
    bool engine_model;  // false: the RAM image changes only through sim_ram_poke

    // Fault injection.
    sim_spot silent_from;  // from this byte on the ECU says nothing until a new wake-up
    sim_spot wrong_byte;   // these ECU bytes go out XORed with wrong_xor
    uint8_t wrong_xor;     // 0xFF turns a complement into the plain byte
    sim_spot odd_length;   // the frame at this spot (byte ignored) carries odd_length_value
    uint8_t odd_length_value;
    bool endless_faults;  // the fault memory read never reaches its end frame
    // Who has the turn after the tester's acknowledgement of a fault frame.
    // false, the console's way: the tester, which asks again with a read
    // request; an empty memory is answered with a frame of title 0x09.
    // true, the way of other tools of the family: the ECU, which sends the
    // next fault frame or the 0x09 that ends the read; an empty memory is
    // answered with a fault frame without records.
    bool fault_turn_ecu;
    bool endless_ident;  // after the first identification frame only empty ones follow

    // Where the simulator's trace was asked for by the settings; the caller
    // creates it (trace_create(SIM_TRACE, ...)).
    char trace_path[SIM_PATH_SIZE];
    // A line trace whose ECU side the simulated ECU plays in its place.
    char replay_path[SIM_PATH_SIZE];
};

// Real-ECU defaults: echo on, W1 100 ms, W2 10, W3 5, W4 50, repeat after
// 230 ms three times, first block 30 ms, gap 3 ms, response 10 ms, byte
// time-out 55 ms, keys 0x01 0x8A, engine model on, a sound cable (no
// latency, true echo, the break held as asked and received as 0x00; a late
// echo 50 ms late), no injection, no trace.
void sim_default_options(sim_options *options);

// Every delay of the line and the ECU to 0: the byte time, W1 to W3, the
// first block, the gap and the response. What the ECU waits for (W4, the
// repeated sync, the time-outs) stays, so the conversation is the real one.
void sim_zero_delays(sim_options *options);

// How a setting's value is written. Numbers are decimal, or hex after 0x.
enum sim_unit {
    SIM_UNIT_MS,           // a time in whole milliseconds (at most 4294967)
    SIM_UNIT_US,           // a time in microseconds
    SIM_UNIT_PER_CENT,     // a share in per cent
    SIM_UNIT_NUMBER,       // a count or a seed
    SIM_UNIT_BYTE,         // 0 to 255
    SIM_UNIT_SWITCH,       // 0 off, 1 on
    SIM_UNIT_SPOT,         // KIND:FRAME:BYTE, KIND one of any, handshake, ident, ram, fault,
                           // ack, complement; FRAME and BYTE a number or * for every one
    SIM_UNIT_SPOT_LENGTH,  // KIND:FRAME:LENGTH: the spot and odd_length_value
    SIM_UNIT_PATH,         // a file name, shorter than SIM_PATH_SIZE
    SIM_UNIT_ZERO_DELAY,   // 1 only: sim_zero_delays at that point
    SIM_UNIT_TURN,         // "console" (false) or "ecu" (true): who speaks after an ACK
};

// One setting: "name=value" in CORVANE_SIM and in corvane-sim's --sim, and
// corvane-sim's option --name (underscores as hyphens).
struct sim_setting {
    const char *name;
    sim_unit unit;
    size_t field;  // offsetof the sim_options member set; 0 for SIM_UNIT_ZERO_DELAY
    const char *help;
};
constexpr size_t SIM_SETTING_COUNT = 39;
extern const sim_setting SIM_SETTINGS[SIM_SETTING_COUNT];

// The setting of that name (len characters), or null.
const sim_setting *sim_find_setting(const char *name, size_t len);
// Sets one setting from its value text (len characters, commas included).
// Returns false, *options untouched and why in err when the value does not
// fit the setting's unit.
bool sim_apply_setting(const sim_setting *setting, const char *value, size_t len, sim_options *options, char *err,
                       size_t err_size);
// Applies "name=value,name=value" settings of SIM_SETTINGS over *options,
// in order. Returns false and a message in err when a setting is unknown or
// malformed; the settings before it have been applied.
bool sim_parse_options(const char *text, sim_options *options, char *err, size_t err_size);

// Back to an ECU asleep on an idle line at time now, with the default fault
// memory and a fresh RAM image; protocol errors cleared.
void sim_reset(const sim_options *options, uint64_t now_us);
const sim_options *sim_current_options();

// The simulator's trace, while the caller has it on (SIM_TRACE): the line
// as the ECU's side sees it, times from the reset. The core writes the
// tester's bytes (out), the bytes towards the tester at their arrival (in:
// the ECU's, or the interface's echo), the breaks, and notes of what the
// ECU made of them (frames, wake-ups, protocol errors). The caller adds
// what the core does not see: the open, the close, a purge with its flags,
// the settings.
void sim_trace_event(const trace_event &event, uint64_t now_us);
void sim_trace_note(uint64_t now_us, const char *text);

// The tester's transmit level: on = break (spacing), off = idle (marking).
void sim_break(bool on, uint64_t now_us);
// The speed the tester's port was set to: only an ELM327 (elm327) minds it.
void sim_line_speed(uint32_t baud, uint64_t now_us);
// Received bytes not yet read are thrown away (and, with purge_wakes, the
// ECU takes it as a correct wake-up).
void sim_purge(uint64_t now_us);
// A purge that ends no address (a tester's own, between its commands):
// received bytes not yet read are thrown away, and nothing else happens.
void sim_purge_received(uint64_t now_us);
// A byte written by the tester.
void sim_tester_write(uint8_t byte, uint64_t now_us);

// Whether a byte is coming to the tester given no further tester action,
// and when it has arrived (*at_us may be before now when it waits unread).
bool sim_next_byte(uint64_t *at_us, uint8_t *byte);
// Takes the byte sim_next_byte reports, moving the machine on to its time.
// Returns false when none is coming.
bool sim_take_byte(uint8_t *byte, uint64_t *at_us);
// Moves the machine on to now (fires the time-outs due); the calls above
// do it themselves.
void sim_advance(uint64_t now_us);

// Protocol errors: something the tester did that an ECU would object to.
uint32_t sim_protocol_errors();
// The latest one, "" when none.
const char *sim_last_protocol_error();

enum sim_ecu_state {
    SIM_ASLEEP,     // waiting for a wake-up
    SIM_HANDSHAKE,  // sync and key bytes sent or due, complement awaited
    SIM_SESSION,    // frames flowing
    SIM_GAVE_UP,    // silent until a new wake-up
};

struct sim_stats {
    sim_ecu_state state;
    uint32_t wakeups;          // correct wake-ups seen
    uint32_t bad_wakeups;      // wake-ups with a wrong address or timing
    uint32_t syncs_sent;       // sync and key byte groups since the last wake-up
    uint32_t frames_received;  // complete tester frames since the last wake-up
    uint32_t frames_sent;      // complete ECU frames since the last wake-up
    uint32_t ram_reads;
    uint32_t fault_reads;  // read-error-memory requests served
    uint32_t clears;
    uint8_t ecu_counter;  // counter of the ECU's last frame
};
sim_stats sim_get_stats();

// The RAM image from SIM_RAM_BASE, as last served to the tester (the engine
// model resamples it when a byte is read a second time).
const uint8_t *sim_ram();
// Sets one byte of the image; false outside it.
bool sim_ram_poke(uint16_t address, uint8_t value);

// The text of the nth identification frame the ECU sends (0, 1, 2), or
// null past the last.
const char *sim_identification_text(size_t n);

// The fault memory in the order it is sent; returns the record count.
size_t sim_faults(const sim_fault **records);
// Replaces the fault memory (at most SIM_MAX_FAULTS records kept).
void sim_set_faults(const sim_fault *records, size_t count);
