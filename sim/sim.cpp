// The simulated K-line interface and ECU (being filled in: for now an ECU
// that never wakes).
#include "sim/sim.h"

#include <cstring>

namespace {
// The options in force. They are all zero until sim_reset copies a set in, so the defaults apply
// only once a caller has filled and passed them.
sim_options current;
uint8_t ram_image[SIM_RAM_SIZE];
sim_fault faults[SIM_MAX_FAULTS];
// Only the entries of faults below this count are valid; older records may remain beyond it.
size_t fault_count;
}  // namespace

// The struct is cleared first, so members not assigned here are zero: the injection spots start as
// SIM_AT_NONE and both paths empty.
void sim_default_options(sim_options *options)
{
    *options = sim_options{};
    options->echo = true;
    // Ten bits per 8N1 byte at 4800 baud take 2083.3 us, rounded down.
    options->byte_us = 2083;
    options->bit_tolerance_pct = 20;
    options->w1_us = 100000;
    options->w2_us = 10000;
    options->w3_us = 5000;
    options->w4_us = 50000;
    options->resync_us = 230000;
    options->resync_count = 3;
    options->first_block_us = 30000;
    options->gap_us = 3000;
    options->response_us = 10000;
    options->ack_timeout_us = 55000;
    options->key1 = 0x01;
    options->key2 = 0x8A;
    options->seed = 1;
    options->engine_model = true;
    options->wrong_xor = 0xFF;
}

bool sim_parse_options(const char *, sim_options *, char *err, size_t err_size)
{
    // A zero-sized err may not be written to at all.
    if (err_size)
        err[0] = '\0';
    return true;
}

void sim_reset(const sim_options *options, uint64_t)
{
    // Copied by value, so the caller's struct may be a local, as in sim_port_open.
    current = *options;
    std::memset(ram_image, 0, sizeof ram_image);
    fault_count = 0;
}

const sim_options *sim_current_options() { return &current; }
void sim_break(bool, uint64_t) {}
void sim_purge(uint64_t) {}
void sim_tester_write(uint8_t, uint64_t) {}
bool sim_next_byte(uint64_t *, uint8_t *) { return false; }
bool sim_take_byte(uint8_t *, uint64_t *) { return false; }
void sim_advance(uint64_t) {}
uint32_t sim_protocol_errors() { return 0; }
const char *sim_last_protocol_error() { return ""; }
sim_stats sim_get_stats() { return sim_stats{}; }
const uint8_t *sim_ram() { return ram_image; }

bool sim_ram_poke(uint16_t address, uint8_t value)
{
    // Accepts 0x2000 to 0x20FF. The sum is computed in size_t, wider than the 16-bit address, so
    // the upper bound cannot wrap.
    if (address < SIM_RAM_BASE || address >= SIM_RAM_BASE + SIM_RAM_SIZE)
        return false;
    ram_image[address - SIM_RAM_BASE] = value;
    return true;
}

// Hands out the live array, not a copy: a later sim_set_faults changes what the caller sees.
size_t sim_faults(const sim_fault **records)
{
    *records = faults;
    return fault_count;
}

void sim_set_faults(const sim_fault *records, size_t count)
{
    // Records past the limit are dropped silently: of 40, the first 32 are kept.
    fault_count = count < SIM_MAX_FAULTS ? count : SIM_MAX_FAULTS;
    // memcpy forbids overlap, so records must not be the pointer sim_faults gave out.
    std::memcpy(faults, records, fault_count * sizeof *records);
}
