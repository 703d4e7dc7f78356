// Frames on the K-line: length, counter, title, data, end byte 0x03. One
// buffer serves both directions; the counter keeps step with the ECU.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t TITLE_READ_RAM = 0x01;
constexpr uint8_t TITLE_CLEAR_ERRORS = 0x05;
constexpr uint8_t TITLE_READ_ERRORS = 0x07;
constexpr uint8_t TITLE_ACK = 0x09;
constexpr uint8_t FRAME_END = 0x03;
constexpr size_t FRAME_BUFFER_SIZE = 16;
// Data bytes a sent frame can carry: the buffer less length, counter, title.
constexpr uint8_t FRAME_MAX_SEND_DATA = FRAME_BUFFER_SIZE - 3;
// send_frame's result for n above FRAME_MAX_SEND_DATA: nothing was sent.
constexpr int FRAME_TOO_LONG = 3;

// Position 0 the length, 1 the counter, 2 the title, 3 onward the data.
extern uint8_t frame_buffer[FRAME_BUFFER_SIZE];
// The counter of the next frame sent: the last received counter plus 1.
extern uint8_t frame_counter;

// Sends a frame of `n` data bytes (0 to 13) already in positions 3 onward,
// then the end byte. Returns 0 when every byte was acknowledged; otherwise
// the first failure of send_byte (1 no answer, 2 wrong answer), the rest of
// the frame still sent; FRAME_TOO_LONG, with nothing sent, for n above 13.
int send_frame(uint8_t title, uint8_t n);

// Receives one frame into frame_buffer (the rest zero), answering every byte
// but the last, and sets frame_counter to the received counter plus 1.
// Bytes of an over-long frame beyond the buffer are answered and dropped.
// Returns 0 when the last byte read arrived, 1 when not.
int receive_frame();
