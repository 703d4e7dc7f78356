// The simulated engine behind the ECU's RAM image: idle with a little
// jitter, a warming engine, a short rev and a low-battery moment every
// minute. Raw bytes are what the console turns back into the same values.
#pragma once

#include <cstddef>
#include <cstdint>

// The raw byte at which a temperature input (water or air) reads about
// `degrees`: within a degree from -33 to 117, clamped to 0..255 beyond.
uint8_t engine_temperature_raw(double degrees);

// Fills the RAM image (from address 0x2000) with the engine as it stands
// `elapsed_us` after start-up. Deterministic from the seed and the time.
void engine_sample(uint64_t elapsed_us, uint32_t seed, uint8_t *ram, size_t ram_size);
