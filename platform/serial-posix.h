// Pieces of the termios serial port that its tests reach directly: how a
// Windows port name becomes a device, and what was asked of the modem lines.
#pragma once

#include "platform/port_name.h"

// What the last serial_set_settings asked of DTR and RTS, whether the device
// has the lines or not (a pseudo-terminal has none): 1 raised, 0 dropped,
// -1 not asked (RTS under hardware flow control, or settings refused).
struct serial_modem_requests {
    int dtr;
    int rts;
};
serial_modem_requests serial_last_modem_requests();
