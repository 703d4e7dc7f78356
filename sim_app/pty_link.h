// The pseudo-terminal that stands in for the serial port of a simulated
// K-line interface. A break cannot cross a pseudo-terminal, so what the far
// side can see of the console is what the terminal shows: the opens and
// closes of the device, the line settings applied to it, the flushes (the
// purge that ends the wake-up) and the bytes written. A break asked for on
// the device shows nothing at all here: the pseudo-terminal has no break
// to make, and the request returns at once.
//
// pty_link_open returns false (with errno set) when no pseudo-terminal can
// be had; pty_link_poll never waits and returns the number of events it
// stored; pty_link_send returns false when the byte was not handed over.
#pragma once

#include <cstddef>
#include <cstdint>

enum pty_event_kind {
    PTY_OPENED,       // the device went from no opener to one
    PTY_CLOSED,       // the last opener closed it
    PTY_PURGE,        // input and output both flushed
    PTY_DATA,         // byte: one byte the console wrote
    PTY_INPUT_FLUSH,  // the input queue flushed alone
};

struct pty_event {
    pty_event_kind kind;
    uint8_t byte;
};

// Opens the master, keeps a slave descriptor of its own so the line never
// hangs up between runs of the console, and watches the device for opens.
// The slave's device path goes into path (always zero-terminated).
bool pty_link_open(char *path, size_t path_size);
void pty_link_close();

// Descriptors to wait on for readability: the master and the open watch.
int pty_link_master_fd();
int pty_link_watch_fd();

// True while at least one program other than this one has the device open.
bool pty_link_device_open();

// Takes what is ready without waiting: opens and closes first, then the
// bytes and flushes in the order the console made them. At most max events
// are stored; the rest stay for the next call. A flush of the input queue
// is held for PTY_FLUSH_SETTLE_US, as the flush of the output queue that
// makes it a purge may reach us apart from it; then, or at the next byte
// or close, it is given as an input flush.
int pty_link_poll(pty_event *events, int max);
constexpr uint64_t PTY_FLUSH_SETTLE_US = 10000;

// How long until a held input flush is due, in microseconds (0: now);
// UINT64_MAX when none is held.
uint64_t pty_link_due_us();

// Writes one byte towards the console. Refused while the device is closed:
// a byte sent then would wait in the terminal for the next opener instead
// of being lost on the wire, as it is on a real line.
bool pty_link_send(uint8_t byte);

// The output speed the console set, in baud, as it stood at the last purge
// or input flush (now, before any); 0 when it cannot be read.
uint32_t pty_link_line_speed();

// Checks the settings the console applied, as they stood at the last purge
// or input flush (now, before any): 4800 baud, 8 data bits, no parity, one stop bit, no
// flow control, raw input and output. True when they hold; otherwise what
// is wrong goes into why (zero-terminated).
bool pty_link_settings_ok(char *why, size_t why_size);
