// The soak's own platform: console, serial line and clock on fixed storage
// (no heap, so the soak's allocation count is the system's alone), the line
// served by the simulated ECU on a virtual clock, and a keyboard that gives
// one "q" at a chosen key poll.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/sim.h"

// Defined by the soak program: called at every key poll (1 is the first),
// before the key test answers, so it can take its measures between passes.
void soak_at_poll(unsigned long long poll);

// Blank screen, time 0, the simulator reset with the options. A "d" waits
// at every key poll that is a multiple of `clear_every` (0: never), and the
// "q" from key poll `quit_at_poll` on.
void soak_platform_reset(const sim_options *options, unsigned long long clear_every,
                         unsigned long long quit_at_poll);

// Key polls so far that found a key waiting.
unsigned long long soak_key_polls();

// The 80 characters of a screen row, zero-terminated within size.
void soak_row(int row, char *text, size_t size);

// serial_read calls so far, and the virtual time.
unsigned long long soak_line_reads();
uint64_t soak_now_us();
