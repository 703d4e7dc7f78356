// Serial port operations as the system uses them: one port, opened for
// synchronous reads and writes of single bytes, with the Windows serial
// API's settings record, time-outs, break and purge.
//
// Return rules: every bool result is true when the operation was carried
// out. serial_read returns when `count` bytes have arrived or when the total
// read time-out has run out; a short count in *got means the time-out was
// reached, and is not an error. Bytes arriving while no read is pending are
// kept and delivered by the next read, oldest first.
#pragma once

#include <cstdint>

#include "platform/handle.h"

// Values of serial_settings::dtr_control.
constexpr uint8_t SERIAL_DTR_CONTROL_DISABLE = 0;
constexpr uint8_t SERIAL_DTR_CONTROL_ENABLE = 1;
constexpr uint8_t SERIAL_DTR_CONTROL_HANDSHAKE = 2;
// Values of serial_settings::rts_control.
constexpr uint8_t SERIAL_RTS_CONTROL_DISABLE = 0;
constexpr uint8_t SERIAL_RTS_CONTROL_ENABLE = 1;
constexpr uint8_t SERIAL_RTS_CONTROL_HANDSHAKE = 2;
constexpr uint8_t SERIAL_RTS_CONTROL_TOGGLE = 3;
// Values of serial_settings::parity.
constexpr uint8_t SERIAL_NOPARITY = 0;
constexpr uint8_t SERIAL_ODDPARITY = 1;
constexpr uint8_t SERIAL_EVENPARITY = 2;
constexpr uint8_t SERIAL_MARKPARITY = 3;
constexpr uint8_t SERIAL_SPACEPARITY = 4;
// Values of serial_settings::stop_bits.
constexpr uint8_t SERIAL_ONESTOPBIT = 0;
constexpr uint8_t SERIAL_ONE5STOPBITS = 1;
constexpr uint8_t SERIAL_TWOSTOPBITS = 2;

// Flags of serial_purge.
constexpr uint32_t SERIAL_PURGE_TXABORT = 0x1;
constexpr uint32_t SERIAL_PURGE_RXABORT = 0x2;
constexpr uint32_t SERIAL_PURGE_TXCLEAR = 0x4;
constexpr uint32_t SERIAL_PURGE_RXCLEAR = 0x8;

// The line settings the system changes (the DCB fields of the same names).
// Fields of the native record that are not here keep what the port reports.
struct serial_settings {
    uint32_t baud_rate;
    bool binary;
    bool parity_check;
    bool outx_cts_flow;
    bool outx_dsr_flow;
    uint8_t dtr_control;
    bool dsr_sensitivity;
    bool tx_continue_on_xoff;
    bool out_x;
    bool in_x;
    bool error_char;
    bool null_strip;
    uint8_t rts_control;
    bool abort_on_error;
    uint8_t byte_size;
    uint8_t parity;
    uint8_t stop_bits;
};

// Read and write time-outs in milliseconds (COMMTIMEOUTS). A read of n bytes
// waits at most read_total_constant + n * read_total_multiplier; all zero
// means a read waits until its count is complete.
struct serial_timeouts {
    uint32_t read_interval;
    uint32_t read_total_multiplier;
    uint32_t read_total_constant;
    uint32_t write_total_multiplier;
    uint32_t write_total_constant;
};

// Why an open gave no port.
enum serial_open_reason {
    SERIAL_OPENED = 0,
    SERIAL_NO_DEVICE = 1,     // nothing by that name, or no device answers behind it
    SERIAL_NO_ACCESS = 2,     // the user may not open it
    SERIAL_BUSY = 3,          // another program holds it
    SERIAL_NOT_SERIAL = 4,    // a file, a directory, or a device that is no serial line
    SERIAL_OWN_TERMINAL = 5,  // the terminal the program is shown on
    SERIAL_REFUSED = 6,       // any other reason; the system's code tells which
};

// Opens the named port of this platform exclusively for reading and
// writing, and changes none of its settings. The name is the Windows device
// path "\\.\comN" (the POSIX port maps it to a device). Null when the port
// cannot be opened, is held by another program, or is not a serial line;
// *why says which, and *code is the system's own code for it (errno,
// GetLastError; 0 where the refusal is the port's own). SERIAL_OPENED and 0
// with a port. Nothing of a refusal is kept here: the caller keeps it.
os_handle serial_open(const char *name, serial_open_reason *why, uint32_t *code);

bool serial_get_settings(os_handle port, serial_settings *settings);
bool serial_set_settings(os_handle port, const serial_settings *settings);
bool serial_get_timeouts(os_handle port, serial_timeouts *timeouts);
bool serial_set_timeouts(os_handle port, const serial_timeouts *timeouts);

// See the return rules above. *got is always set.
bool serial_read(os_handle port, void *dest, uint32_t count, uint32_t *got);

// Hands the bytes to the port; *written is always set.
bool serial_write(os_handle port, const void *src, uint32_t count, uint32_t *written);

// Why the last serial_read or serial_write that failed was refused, in the
// system's words ("No such device", "Input/output error"); "" when none
// has failed.
const char *serial_io_failure();

// The transmit line to the break (spacing) level at once, until cleared.
bool serial_set_break(os_handle port);
// The transmit line back to the idle (marking) level at once.
bool serial_clear_break(os_handle port);
// Why the last serial_set_break or serial_clear_break was refused, in the
// system's words ("Operation not supported"); "" after one carried out.
const char *serial_break_refusal();

// Throws away what was received and not yet read, and what waits to be sent.
bool serial_purge(os_handle port, uint32_t flags);

bool serial_close(os_handle port);
