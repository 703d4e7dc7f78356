// corvane --check: what is wrong with the cable, the port or the ECU, and
// how to fix it, as plain lines on standard output. Besides its test bytes
// for the echo and the break (and, when nothing echoes, a test byte with
// each control line on and the AT-command probe) it sends the ECU nothing
// but what the console's own start-up, one pass and one fault read send;
// it never clears the fault memory.
#pragma once

// What check_run returns when it was given no port and cannot choose one.
constexpr int CHECK_NEEDS_PORT = 2;

// PORT as for the console (a number, a path, "sim"). Without one (null) it
// checks the one USB serial device there is (on Windows the one COM port),
// saying so first; with none or several it lists them on standard error
// after one line asking for a port, and returns CHECK_NEEDS_PORT.
// Returns the exit status: 0 when the ECU answered and no check failed,
// 1 otherwise.
int check_run(const char *port_argument);
