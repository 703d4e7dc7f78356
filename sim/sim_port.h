// The simulated K-line interface and ECU seen as a serial port: what the
// port name "\\.\comsim" opens. It runs on the caller's thread on the
// platform's clock (real time in the program, virtual time on the fake
// platform), driven by the reads and writes; each call keeps the return
// rules of the serial operation of the same name in platform/serial.h.
// The simulator's settings are read from CORVANE_SIM at the open (see
// sim_parse_options); the open fails, with a line on stderr, when they are
// malformed.
#pragma once

#include <cstdint>

#include "platform/serial.h"

// Why sim_port_open gave no port.
enum sim_port_refusal {
    SIM_PORT_OPENED,
    SIM_PORT_IN_USE,        // the simulated port is open already
    SIM_PORT_BAD_SETTINGS,  // CORVANE_SIM is malformed
    SIM_PORT_FILE_REFUSED,  // a file the settings name was refused: the trace
                            // exists already or cannot be made, the trace to
                            // replay does not read
};

// Null when the simulated port is open already, CORVANE_SIM is malformed
// or a file it names is refused; *why says which (SIM_PORT_OPENED with a
// port), and what was wrong went to standard error.
os_handle sim_port_open(sim_port_refusal *why);
// True when the handle is the simulated port's and it is open.
bool sim_port_owns(os_handle handle);
bool sim_port_is_open();

// With `on`, an open serves the simulator as the caller last reset it,
// without reading CORVANE_SIM or resetting it: for whole runs in-process
// that set the simulated ECU up themselves. Off again after a reset of the
// caller's choosing; off at program start.
void sim_port_use_current_simulator(bool on);

bool sim_port_get_settings(serial_settings *settings);
bool sim_port_set_settings(const serial_settings *settings);
bool sim_port_get_timeouts(serial_timeouts *timeouts);
bool sim_port_set_timeouts(const serial_timeouts *timeouts);
bool sim_port_read(void *dest, uint32_t count, uint32_t *got);
bool sim_port_write(const void *src, uint32_t count, uint32_t *written);
bool sim_port_set_break();
bool sim_port_clear_break();
bool sim_port_purge(uint32_t flags);
bool sim_port_close();
