// One byte across the K-line: the interface's echo of every byte written is
// read back, and a byte is acknowledged by its complement. No retries, no
// messages; the frame layer decides what a failed byte means.
#pragma once

#include <cstdint>

// Modes of send_byte and receive_byte.
constexpr int BYTE_UNANSWERED = 0;  // nobody answers it (a frame's end byte)
constexpr int BYTE_ANSWERED = 1;    // the receiving side answers with the complement

// Results of send_byte and receive_byte; the frame layer passes the values
// on as they are.
enum byte_result {
    BYTE_OK = 0,
    BYTE_NO_ANSWER = 1,     // nothing arrived within the read time-out
    BYTE_WRONG_ANSWER = 2,  // send_byte only: not the complement
};

// Writes the low 8 bits of `byte` and reads its echo. Mode 0: BYTE_OK.
// Mode 1 also reads the ECU's answer: BYTE_OK for the complement,
// BYTE_NO_ANSWER for none within the read time-out, BYTE_WRONG_ANSWER for
// another byte.
byte_result send_byte(int byte, int mode);

// Reads one byte into *dest: BYTE_OK when it arrived (in mode 1 its
// complement has been sent and the echo read), BYTE_NO_ANSWER when nothing
// arrived (dest unchanged, nothing sent).
byte_result receive_byte(uint8_t *dest, int mode);

// What the exchange has seen since the tally was last cleared: the bytes
// sent and received, and those that went wrong.
struct byte_tally {
    uint32_t sent;              // send_byte calls
    uint32_t received;          // bytes receive_byte took in
    uint32_t not_answered;      // sent in mode 1, and no answer came
    uint32_t answered_wrongly;  // sent in mode 1, and the answer was not the complement
    uint32_t missing;           // receive_byte calls that found nothing
};
extern byte_tally byte_exchange_tally;

// The first answer to a byte sent that was not its complement, since a
// caller last cleared it: which send it was (the tally's `sent` then; 0 for
// none), the byte sent and what came in its complement's place.
struct wrong_answer {
    uint32_t at_send;
    uint8_t sent;
    uint8_t got;
};
extern wrong_answer byte_exchange_first_wrong;
