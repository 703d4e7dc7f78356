#include "link/wakeup.h"

// Filled in with the wake-up and handshake.
void five_baud_wakeup(os_handle) {}
void key_byte_handshake(os_handle, char *) {}
