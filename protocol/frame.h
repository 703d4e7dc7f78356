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

// Results of send_frame and receive_frame: a failed byte's result as the
// byte exchange gave it, and one of the frame's own.
enum frame_result {
    FRAME_OK = 0,
    FRAME_NO_ANSWER = 1,     // a byte sent got no answer; a byte to receive did not come
    FRAME_WRONG_ANSWER = 2,  // send_frame only: a byte's answer was not its complement
    FRAME_TOO_LONG = 3,      // send_frame only: n above FRAME_MAX_SEND_DATA, nothing sent
};

// Position 0 the length, 1 the counter, 2 the title, 3 onward the data.
extern uint8_t frame_buffer[FRAME_BUFFER_SIZE];
// The counter of the next frame sent: the last received counter plus 1.
extern uint8_t frame_counter;
// How many positions of frame_buffer the last receive_frame filled with
// bytes that came, from position 0 on without a gap: the length byte and
// every byte after it up to the first that did not come.
extern int frame_bytes_received;

// Sends a frame of `n` data bytes (0 to 13) already in positions 3 onward,
// then the end byte. Returns FRAME_OK when every byte was acknowledged;
// otherwise the first failure (FRAME_NO_ANSWER, FRAME_WRONG_ANSWER), the
// rest of the frame still sent; FRAME_TOO_LONG, with nothing sent, for n
// above 13.
frame_result send_frame(uint8_t title, uint8_t n);

// Receives one frame into frame_buffer (the rest zero), answering every byte
// but the last, and sets frame_counter to the received counter plus 1.
// Bytes of an over-long frame beyond the buffer are answered and dropped.
// Returns FRAME_OK when the last byte read arrived, FRAME_NO_ANSWER when not.
frame_result receive_frame();
