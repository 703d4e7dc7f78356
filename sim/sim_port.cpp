// Placeholder until the simulated ECU lands: the port does not open.
#include "sim/sim_port.h"

os_handle sim_port_open() { return nullptr; }
bool sim_port_owns(os_handle) { return false; }
bool sim_port_get_settings(serial_settings *) { return false; }
bool sim_port_set_settings(const serial_settings *) { return false; }
bool sim_port_get_timeouts(serial_timeouts *) { return false; }
bool sim_port_set_timeouts(const serial_timeouts *) { return false; }
bool sim_port_read(void *, uint32_t, uint32_t *got) { *got = 0; return false; }
bool sim_port_write(const void *, uint32_t, uint32_t *written) { *written = 0; return false; }
bool sim_port_set_break() { return false; }
bool sim_port_clear_break() { return false; }
bool sim_port_purge(uint32_t) { return false; }
bool sim_port_close() { return false; }
