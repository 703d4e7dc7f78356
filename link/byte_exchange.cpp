#include "link/byte_exchange.h"

#include "link/line.h"
#include "link/serial_port.h"

int send_byte(int byte, int mode)
{
    const uint8_t out = static_cast<uint8_t>(byte & 0xFF);
    uint8_t rx = 0;

    line_write(port_handle, &out, 1, &bytes_written);
    // The interface's echo of our own byte; its value tells nothing.
    line_read(port_handle, &rx, 1, &bytes_read);
    if (mode == BYTE_UNANSWERED)
        return BYTE_OK;

    line_read(port_handle, &rx, 1, &bytes_read);
    if (bytes_read == 0)
        return BYTE_NO_ANSWER;
    return static_cast<uint8_t>(~rx) == out ? BYTE_OK : BYTE_WRONG_ANSWER;
}

int receive_byte(uint8_t *dest, int mode)
{
    line_read(port_handle, dest, 1, &bytes_read);
    if (bytes_read == 0)
        return BYTE_NO_ANSWER;

    if (mode != BYTE_UNANSWERED) {
        uint8_t rx = static_cast<uint8_t>(~*dest);
        line_write(port_handle, &rx, 1, &bytes_written);
        // Take the echo of the complement off the line to stay in step.
        line_read(port_handle, &rx, 1, &bytes_read);
    }
    return BYTE_OK;
}
