// Waking the ECU: its address 0x10 sent at 5 baud by break and idle, then
// the sync and key bytes read, shown and answered. Neither returns anything
// and neither is retried; a dead ECU shows later as frames that do not come.
#pragma once

#include <cstdint>

#include "platform/handle.h"

// Sends the address with eleven 200 ms bit periods, printing each period's
// digit at the cursor, then returns the line to idle and purges the port.
void five_baud_wakeup(os_handle port);

// Blanks the progress row, reads the ECU's six answer bytes into tmp, shows
// them on the "ECU ID: " row (".." where no byte came) and answers key byte
// 2 with its complement; when fewer than three bytes came there is no key
// byte 2 and nothing is sent. Like the byte exchange it works on
// port_handle; the wake-up alone is handed its port.
// A read that ran short has had the keyboard looked at (link/quit_watch.h).
void key_byte_handshake(os_handle console, char *tmp);

// Where the handshake leaves the cursor: after the six bytes of the
// "ECU ID: " row, where the identification's marks follow.
constexpr int KEY_BYTES_ROW = 21;
constexpr int KEY_BYTES_END_COLUMN = 25;

// How many of the six answer bytes the last handshake read: 0 when the ECU
// gave no sync byte and no key byte.
extern uint32_t key_bytes_read;
