#include "protocol/frame.h"

#include <cstring>

#include "link/byte_exchange.h"

uint8_t frame_buffer[FRAME_BUFFER_SIZE];
uint8_t frame_counter;
int frame_bytes_received;

namespace {
// Where bytes of a received frame land once the buffer is full: they are
// still answered, so the ECU sees its frame taken to the end.
uint8_t overflow_byte;

frame_result frame_result_of(byte_result result)
{
    switch (result) {
    case BYTE_OK: return FRAME_OK;
    case BYTE_NO_ANSWER: return FRAME_NO_ANSWER;
    case BYTE_WRONG_ANSWER: return FRAME_WRONG_ANSWER;
    }
    return FRAME_NO_ANSWER;
}

uint8_t *receive_slot(int position)
{
    return position < static_cast<int>(FRAME_BUFFER_SIZE) ? &frame_buffer[position] : &overflow_byte;
}
}  // namespace

frame_result send_frame(uint8_t title, uint8_t n)
{
    if (n > FRAME_MAX_SEND_DATA)
        return FRAME_TOO_LONG;

    frame_buffer[0] = static_cast<uint8_t>(n + 3);
    frame_buffer[1] = frame_counter;
    frame_buffer[2] = title;

    // A failed byte does not stop the frame: the ECU expects all of it.
    byte_result result = BYTE_OK;
    for (int position = 0; position <= n + 2; ++position) {
        const byte_result sent = send_byte(frame_buffer[position], BYTE_ANSWERED);
        if (result == BYTE_OK)
            result = sent;
    }
    send_byte(FRAME_END, BYTE_UNANSWERED);
    return frame_result_of(result);
}

frame_result receive_frame()
{
    std::memset(frame_buffer, 0, sizeof frame_buffer);
    const bool length_came = receive_byte(&frame_buffer[0], BYTE_ANSWERED) == BYTE_OK;

    // A length of 0x80 and above reads as negative: no body, like 0 and 1.
    // NOLINTNEXTLINE(bugprone-signed-char-misuse,cert-str34-c): signed on purpose
    const int length = static_cast<int8_t>(frame_buffer[0]);
    int position = 1;
    while (position < length && receive_byte(receive_slot(position), BYTE_ANSWERED) == BYTE_OK)
        ++position;

    // The end byte of a whole frame, or a last try at the byte that failed.
    const byte_result result = receive_byte(receive_slot(position), BYTE_UNANSWERED);
    frame_counter = static_cast<uint8_t>(frame_buffer[1] + 1);
    // Without its length byte nothing of the frame stands in its place.
    frame_bytes_received = !length_came ? 0 : result == BYTE_OK ? position + 1 : position;
    return frame_result_of(result);
}
