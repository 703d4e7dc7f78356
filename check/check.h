// corvane --check: what is wrong with the cable, the port or the ECU, and
// how to fix it, as plain lines on standard output. It sends the ECU
// nothing but what the console's own start-up and one pass send, and never
// clears the fault memory.
#pragma once

// PORT as for the console (a number, a path, "sim"); null for COM1.
// Returns the exit status: 0 when the ECU answered and no check failed,
// 1 otherwise.
int check_run(const char *port_argument);
