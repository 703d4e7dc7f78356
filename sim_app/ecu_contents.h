// What the simulated ECU holds when corvane-sim starts, as the command line
// asks: bytes of the RAM image (--ram) and the fault memory (--faults).
// Each value is checked when it is read, so a wrong one is refused before
// anything is made; the contents go into the simulator once it has been
// reset with its final options.
#pragma once

#include <cstddef>

// Forgets every value read: the image and fault memory stay the
// simulator's own.
void ecu_contents_reset();

// "ADDR=HEX,HEX,...": the bytes from ADDR on, in hex, every one inside the
// RAM image; later bytes at an address replace earlier ones. False with
// what is wrong in why.
bool ecu_contents_add_ram(const char *text, char *why, size_t why_size);

// "CODE:STATUS:AUX1:AUX2:COUNT[+],..." in hex, a '+' sending the record in
// one frame with the next, or "none". False with what is wrong in why.
bool ecu_contents_set_faults(const char *text, char *why, size_t why_size);

// Whether RAM bytes or a fault memory were read.
bool ecu_contents_ram_given();
bool ecu_contents_faults_given();

// Puts what was read into the simulator, which has been reset.
void ecu_contents_apply();
