// corvane --check: what is wrong with the cable, the port or the ECU, and
// how to fix it, as plain lines on standard output. Besides its test bytes
// for the echo and the break it sends the ECU nothing but what the
// console's own start-up, one pass and one fault read send; it never clears
// the fault memory.
#pragma once

// PORT as for the console (a number, a path, "sim"); null for COM1.
// Returns the exit status: 0 when the ECU answered and no check failed,
// 1 otherwise.
int check_run(const char *port_argument);
