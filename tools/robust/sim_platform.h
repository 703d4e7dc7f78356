// A platform for whole runs against the simulated ECU on a virtual clock,
// all on fixed storage: a console screen of 80x25 cells, a keyboard fed by
// key poll or by virtual time, and a serial line served by the simulator.
// The soak counts heap allocations over it (it makes none of its own), and
// the fault matrix times the end of a run from the moment "q" is pressed.
// A program links it instead of a corvane_platform_* library.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/sim.h"

// Called at every key poll (1 is the first) before the key test answers.
typedef void (*sim_platform_poll_hook)(unsigned long long poll);

// Blank screen, time 0, no keys, no hook, no read limit; the simulator reset
// with the options.
void sim_platform_reset(const sim_options *options);

// The key waits from that key poll on (1 is the first), or from the first
// key poll at or after that virtual time; at most 16 keys in all.
void sim_platform_key_at_poll(unsigned long long poll, int code);
void sim_platform_key_at_us(uint64_t at_us, int code);
// A "d" at every key poll that is a multiple of `polls` (0: none).
void sim_platform_clear_every(unsigned long long polls);
void sim_platform_set_poll_hook(sim_platform_poll_hook hook);
// More reads than this aborts the run with a message: it does not end.
void sim_platform_set_read_limit(unsigned long long reads);

struct sim_platform_counts {
    unsigned long long polls;        // key tests
    unsigned long long key_polls;    // key tests that found a key waiting
    unsigned long long reads;        // serial_read calls
    unsigned long long short_reads;  // reads that ran into their time-out
};
sim_platform_counts sim_platform_get_counts();

// Reads and key polls made in [from_us, to_us) of virtual time, counted
// over the latest 4096 of each.
unsigned long long sim_platform_reads_between(uint64_t from_us, uint64_t to_us);
unsigned long long sim_platform_polls_between(uint64_t from_us, uint64_t to_us);

// From now on every byte the ECU sends (not the interface's echoes of the
// system's own bytes) is kept in `buffer`, up to `size` bytes: the far side
// of the run as the fake line's queue takes it.
void sim_platform_record_ecu_bytes(uint8_t *buffer, size_t size);
size_t sim_platform_recorded();

// The 80 characters of a screen row, zero-terminated within size.
void sim_platform_row(int row, char *text, size_t size);

// Virtual time now, and when the port was closed (0 while it is open).
uint64_t sim_platform_now_us();
uint64_t sim_platform_closed_at_us();
