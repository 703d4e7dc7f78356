// Placeholder until the termios serial port lands.
#include "platform/serial.h"

os_handle serial_open(const char *) { return nullptr; }
bool serial_get_settings(os_handle, serial_settings *) { return false; }
bool serial_set_settings(os_handle, const serial_settings *) { return false; }
bool serial_get_timeouts(os_handle, serial_timeouts *) { return false; }
bool serial_set_timeouts(os_handle, const serial_timeouts *) { return false; }
bool serial_read(os_handle, void *, uint32_t, uint32_t *got) { *got = 0; return false; }
bool serial_write(os_handle, const void *, uint32_t, uint32_t *written) { *written = 0; return false; }
bool serial_set_break(os_handle) { return false; }
bool serial_clear_break(os_handle) { return false; }
bool serial_purge(os_handle, uint32_t) { return false; }
bool serial_close(os_handle) { return false; }
