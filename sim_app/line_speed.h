// The speed a terminal's far side has been set to, in baud, however it was
// asked for: through the old speed codes (tcsetattr with B4800) or as a
// number (TCSETS2 with BOTHER, which the old interface reports only as
// "other"). Kept apart because the kernel's own termios header, which has
// the numbers, cannot be included beside <termios.h>.
#pragma once

#include <cstdint>

// Reads the output and input speeds of the terminal fd. An input speed
// that follows the output speed is reported as the output speed. Returns
// false (errno set) when the settings cannot be read; a speed the old
// interface cannot name and the kernel does not give is 0.
bool line_speed_read(int fd, uint32_t *out_baud, uint32_t *in_baud);

// The same from the old speed codes alone (tcgetattr): a speed set as a
// number that has no code reads as 0.
bool line_speed_read_codes(int fd, uint32_t *out_baud, uint32_t *in_baud);
