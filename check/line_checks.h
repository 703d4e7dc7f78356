// The line itself once the port is open: its settings read back (6), the
// interface's echo (8) and the break (9). Each prints its check's lines.
#pragma once

// What a latency timer costs, as measured on the simulator.
extern const char LATENCY_COST[];

// A line without modem lines (a pseudo-terminal) cannot say whether DTR and
// RTS are off; they are not looked at then.
void check_settings(bool modem_lines);
// False when nothing came back: the checks after it mean nothing then. The
// device is then asked, at the usual ELM327 speeds, whether it is one; the
// line is back at the K-line's settings after.
bool check_echo();
// False when the driver refuses the break, or it does not reach the line,
// comes back as anything but 0x00, comes back late (a faked break) or is
// not held. On a pseudo-terminal, which carries no break, it only says so. Either way the
// line is left idle long enough for the ECU to forget what it heard.
bool check_break(bool pseudo_terminal);
