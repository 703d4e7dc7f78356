// The line itself once the port is open: its settings read back (6), the
// interface's echo (8) and the break (9). Each prints its check's lines.
// The echo and the break are measured first into a plain record of what was
// seen, then judged from it alone.
#pragma once

#include <cstddef>
#include <cstdint>

// What a latency timer costs, as measured on the simulator.
extern const char LATENCY_COST[];

constexpr int ECHO_BYTES = 10;
constexpr size_t ELM327_NAME_SIZE = 24;

// What came back of the echo test's bytes.
struct echo_seen {
    uint64_t times[ECHO_BYTES];  // from each write to its echo, for the first `back`
    int back;                    // echoes that came
    int changed;                 // of those, not the byte sent
    int missing;                 // bytes whose echo never came
    uint8_t changed_to;          // the first changed echo
    bool all_zero;               // every changed echo came back as 0x00
    // Asked when nothing came back: an ELM327 answered ATI, its name and
    // the speed it answered at.
    bool elm327;
    char elm327_name[ELM327_NAME_SIZE];
    uint32_t elm327_baud;
};

// What came back of a break held one second, with a byte written into it
// half-way.
struct break_seen {
    bool refused;            // the driver refused it,
    char refusal[96];        // in these words ("" when it gave none)
    bool zero;               // a 0x00 came back
    uint64_t zero_after_us;  // when, from the break's start
    bool other;              // something else came back first
    uint8_t other_byte;      // what
    bool came_back;          // the byte written into it came back while it lasted
    uint64_t back_after_us;  // when, from the write
};

// A line without modem lines (a pseudo-terminal) cannot say whether DTR and
// RTS are off; they are not looked at then.
void check_settings(bool modem_lines);
// False when nothing came back: the checks after it mean nothing then. The
// device is then asked, at the usual ELM327 speeds, whether it is one; the
// line is back at the K-line's settings after.
bool check_echo();
// The echo's lines from what was seen; false when nothing came back.
bool judge_echo(const echo_seen &seen);
// False when the driver refuses the break, or it does not reach the line,
// comes back as anything but 0x00, comes back late (a faked break) or is
// not held. On a pseudo-terminal, which carries no break, it only says so. Either way the
// line is left idle long enough for the ECU to forget what it heard.
bool check_break(bool pseudo_terminal);
// The break's lines from what was seen; false when it failed.
bool judge_break(const break_seen &seen);
