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
constexpr size_t AT_REPLY_SIZE = 64;
constexpr size_t CHIP_NAME_SIZE = 24;

// The control lines, as bits: those held on for the interface.
constexpr uint8_t LINE_DTR = 1;
constexpr uint8_t LINE_RTS = 2;

// What the adapter's chip does with the bytes it receives, as far as the
// computer can tell: the advice on a late echo rests on it.
enum adapter_latency {
    LATENCY_UNKNOWN,   // no chip known: the simulator, a pseudo-terminal, a COM port
    LATENCY_TIMER,     // FTDI: a latency timer, which can be set to 1 ms
    LATENCY_NO_TIMER,  // CP210x, CH340/CH341, PL2303: no latency timer to set
};

// What the echo is judged with besides what came back: the port as given
// (for the fixes' commands), the adapter's chip and what it does.
struct echo_context {
    const char *port;
    adapter_latency latency;
    char chip[CHIP_NAME_SIZE];  // "CH340/CH341" for LATENCY_NO_TIMER
};

// What came back of the echo test's bytes.
struct echo_seen {
    uint64_t times[ECHO_BYTES];  // from each write to its echo, for the first `back`
    int back;                    // echoes that came
    int changed;                 // of those, not the byte sent
    int missing;                 // bytes whose echo never came
    uint8_t changed_to;          // the first changed echo
    bool all_zero;               // every changed echo came back as 0x00
    // Nothing came back with DTR and RTS off: the control lines were tried
    // on, and `lines_needed` (LINE_DTR, LINE_RTS) brought the echo back,
    // 0 when none did. The fields above are then those measured with them.
    bool lines_tried;
    uint8_t lines_needed;
    // Asked when nothing came back at all: an AT-command device answered a
    // lone CR and ATI with a '>' prompt or its name, at that speed; what it
    // sent, every byte shown.
    bool at_device;
    char at_reply[AT_REPLY_SIZE];
    uint32_t at_baud;
    echo_context context;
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
// False when nothing came back: the checks after it mean nothing then.
// With DTR and RTS off and no echo, DTR is tried on, then RTS, then both:
// the first that brings the echo back stays on for the checks after it.
// When none does the device is asked, at the speeds AT-command devices
// run at, whether it is one; the line is back at the K-line's settings
// after.
bool check_echo(const echo_context &context);
// The echo's lines from what was seen; false when nothing came back.
bool judge_echo(const echo_seen &seen);
// False when the driver refuses the break, or it does not reach the line,
// comes back as anything but 0x00, comes back late (a faked break) or is
// not held. On a pseudo-terminal, which carries no break, it only says so. Either way the
// line is left idle long enough for the ECU to forget what it heard.
bool check_break(bool pseudo_terminal);
// The break's lines from what was seen; false when it failed.
bool judge_break(const break_seen &seen);
