#include "protocol/frame.h"

uint8_t frame_buffer[FRAME_BUFFER_SIZE];
uint8_t frame_counter;

// Filled in with the frame transfer.
int send_frame(uint8_t, uint8_t) { return 0; }
int receive_frame() { return 1; }
