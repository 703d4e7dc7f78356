#include "link/byte_exchange.h"

// Filled in with the byte exchange.
int send_byte(int, int) { return 0; }
int receive_byte(uint8_t *, int) { return 1; }
