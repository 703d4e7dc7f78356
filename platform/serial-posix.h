// Pieces of the termios serial port that its tests reach directly: how a
// Windows port name becomes a device, and what was asked of the modem lines.
#pragma once

#include <cstddef>

// What a port name names.
constexpr int SERIAL_NAME_REFUSED = 0;
constexpr int SERIAL_NAME_DEVICE = 1;

// Maps "\\.\com" + text: a number N >= 1 is /dev/ttyS<N-1>, a text that
// starts with '/' is that path. Returns one of the values above; for
// SERIAL_NAME_DEVICE the device path is in `path`.
int serial_map_port_name(const char *name, char *path, size_t size);

// What the last serial_set_settings asked of DTR and RTS, whether the device
// has the lines or not (a pseudo-terminal has none): 1 raised, 0 dropped,
// -1 not asked (RTS under hardware flow control, or settings refused).
struct serial_modem_requests {
    int dtr;
    int rts;
};
serial_modem_requests serial_last_modem_requests();
