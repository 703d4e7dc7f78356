// The serial port to the K-line interface: opened once at start-up at the
// given speed, 8N1, no flow control, DTR and RTS off (or held on for an
// interface that takes its power or a pull-up from one), 2000 ms read
// time-out.
#pragma once

#include <cstdint>

#include "platform/serial.h"

// The K-line's speed, at which the port is opened.
constexpr uint32_t LINE_BAUD = 4800;

// The open port; null until open_serial_port has succeeded.
extern os_handle port_handle;
extern serial_settings port_settings;
extern serial_timeouts port_timeouts;
// Count of the latest read: 0 means nothing arrived within the time-out.
extern uint32_t bytes_read;
extern uint32_t bytes_written;
// The control lines held on for the interface (--dtr on, --rts on); both
// off unless a program asks before the open.
extern bool port_dtr_on;
extern bool port_rts_on;

// Opens the port through line_open (the real port or the simulated line)
// and configures it for the K-line; returns its handle (also in
// port_handle), or null when it cannot be opened.
os_handle open_serial_port(uint32_t baud, const char *name);

// What open_serial_port does to the port once it is open: the line settings
// above (DTR and RTS as port_dtr_on and port_rts_on say) and every time-out
// field, whatever the port reported, so that a read
// returns with its whole count or after 2000 ms and a write gives up after
// 2000 ms.
void configure_serial_port(os_handle port, uint32_t baud);
