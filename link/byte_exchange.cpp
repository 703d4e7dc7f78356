#include "link/byte_exchange.h"

#include "link/line.h"
#include "link/serial_port.h"

byte_tally byte_exchange_tally;

byte_result send_byte(int byte, int mode)
{
    const uint8_t out = static_cast<uint8_t>(byte & 0xFF);
    uint8_t rx = 0;

    ++byte_exchange_tally.sent;
    line_trace_next(mode == BYTE_UNANSWERED ? TRACE_END : TRACE_SENT, TRACE_ECHO);
    line_write(port_handle, &out, 1, &bytes_written);
    // The interface's echo of our own byte; its value tells nothing.
    line_read(port_handle, &rx, 1, &bytes_read);
    if (mode == BYTE_UNANSWERED)
        return BYTE_OK;

    line_trace_next(TRACE_BYTE, TRACE_COMPLEMENT);
    line_read(port_handle, &rx, 1, &bytes_read);
    if (bytes_read == 0) {
        ++byte_exchange_tally.not_answered;
        return BYTE_NO_ANSWER;
    }
    if (static_cast<uint8_t>(~rx) != out) {
        ++byte_exchange_tally.answered_wrongly;
        return BYTE_WRONG_ANSWER;
    }
    return BYTE_OK;
}

byte_result receive_byte(uint8_t *dest, int mode)
{
    line_trace_next(TRACE_BYTE, mode == BYTE_UNANSWERED ? TRACE_END : TRACE_ECU);
    line_read(port_handle, dest, 1, &bytes_read);
    if (bytes_read == 0) {
        ++byte_exchange_tally.missing;
        return BYTE_NO_ANSWER;
    }
    ++byte_exchange_tally.received;

    if (mode != BYTE_UNANSWERED) {
        uint8_t rx = static_cast<uint8_t>(~*dest);
        line_trace_next(TRACE_COMPLEMENT, TRACE_ECHO);
        line_write(port_handle, &rx, 1, &bytes_written);
        // Take the echo of the complement off the line to stay in step.
        line_read(port_handle, &rx, 1, &bytes_read);
    }
    return BYTE_OK;
}
