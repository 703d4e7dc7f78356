#include "link/byte_exchange.h"

#include "link/line.h"
#include "link/quit_watch.h"
#include "link/serial_port.h"

byte_tally byte_exchange_tally;
wrong_answer byte_exchange_first_wrong;

namespace {
// A read of one byte; one that ran into its time-out has had the watch
// look at the keys and the line. True when the byte came.
bool read_one(uint8_t *dest)
{
    (void)line_read(port_handle, dest, 1, &bytes_read);
    if (bytes_read != 0)
        return true;
    quit_watch_look();
    return false;
}
}  // namespace

byte_result send_byte(int byte, int mode)
{
    const uint8_t out = static_cast<uint8_t>(byte & 0xFF);
    uint8_t rx = 0;

    // The user has asked to quit while the line was silent: nothing more
    // goes out.
    if (quit_asked())
        return mode == BYTE_UNANSWERED ? BYTE_OK : BYTE_NO_ANSWER;
    ++byte_exchange_tally.sent;
    line_trace_next(mode == BYTE_UNANSWERED ? TRACE_END : TRACE_SENT, TRACE_ECHO);
    (void)line_write(port_handle, &out, 1, &bytes_written);
    // A write the port did not take ran into its own time-out: a wait too.
    if (bytes_written == 0) {
        quit_watch_look();
        if (quit_asked())
            return mode == BYTE_UNANSWERED ? BYTE_OK : BYTE_NO_ANSWER;
    }
    // The interface's echo of our own byte; its value tells nothing.
    read_one(&rx);
    if (mode == BYTE_UNANSWERED)
        return BYTE_OK;
    if (quit_asked())
        return BYTE_NO_ANSWER;

    line_trace_next(TRACE_BYTE, TRACE_COMPLEMENT);
    if (!read_one(&rx)) {
        ++byte_exchange_tally.not_answered;
        return BYTE_NO_ANSWER;
    }
    // Right or wrong, the answer is the ECU's.
    quit_watch_ecu_answered();
    if (static_cast<uint8_t>(~rx) != out) {
        ++byte_exchange_tally.answered_wrongly;
        if (byte_exchange_first_wrong.at_send == 0)
            byte_exchange_first_wrong = wrong_answer{byte_exchange_tally.sent, out, rx};
        return BYTE_WRONG_ANSWER;
    }
    return BYTE_OK;
}

byte_result receive_byte(uint8_t *dest, int mode)
{
    if (quit_asked())
        return BYTE_NO_ANSWER;
    line_trace_next(TRACE_BYTE, mode == BYTE_UNANSWERED ? TRACE_END : TRACE_ECU);
    if (!read_one(dest)) {
        ++byte_exchange_tally.missing;
        return BYTE_NO_ANSWER;
    }
    ++byte_exchange_tally.received;
    quit_watch_ecu_answered();

    if (mode != BYTE_UNANSWERED) {
        uint8_t rx = static_cast<uint8_t>(~*dest);
        line_trace_next(TRACE_COMPLEMENT, TRACE_ECHO);
        (void)line_write(port_handle, &rx, 1, &bytes_written);
        // Take the echo of the complement off the line to stay in step.
        read_one(&rx);
    }
    return BYTE_OK;
}
