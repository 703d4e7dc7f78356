// Fuzz target: one whole run of Corvane per input, on the fake console, line
// and virtual clock. The input is what the far side of the K-line says,
// after a four-byte header that picks the run's shape:
//
//   byte 0  flags: bit 0 the interface does not echo; bit 1 no port
//           argument; bit 2 a port argument of byte 3 + 100 characters;
//           bit 3 the port cannot be opened
//   byte 1  the key poll of a "d" (taken modulo the "q" poll; 0: none)
//   byte 2  the key poll of the "q", 1 + byte 2 modulo 64
//   byte 3  the length of the long port argument (with bit 2)
//
// Every run must end, with status 0 after the "q" (1 only for a refused
// argument or a port that does not open, with nothing sent), the port
// closed, "Bye..." on row 22 and within a bounded count of line reads;
// anything else aborts, which the fuzzer reports.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/port_name.h"
#include "platform/console-fake.h"
#include "platform/printable.h"
#include "platform/serial-fake.h"
#include "tools/robust/session_harness.h"

namespace {

constexpr size_t HEADER_SIZE = 4;
constexpr uint8_t FLAG_NO_ECHO = 0x01;
constexpr uint8_t FLAG_NO_ARGUMENT = 0x02;
constexpr uint8_t FLAG_LONG_ARGUMENT = 0x04;
constexpr uint8_t FLAG_OPEN_FAILS = 0x08;

// Reads a run may make: start-up with its identification frames, each loop
// pass on a silent line, and a few for every byte the far side sends. Far
// above what a sound run needs; a run past it does not end.
constexpr size_t READS_AT_START = 1000;
constexpr size_t READS_PER_POLL = 100;
constexpr size_t READS_PER_LINE_BYTE = 8;

[[noreturn]] void finding(const char *what)
{
    fprintf(stderr, "corvane fuzz: %s\n", what);
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    uint8_t header[HEADER_SIZE] = {};
    memcpy(header, data, size < HEADER_SIZE ? size : HEADER_SIZE);
    const uint8_t *line = size > HEADER_SIZE ? data + HEADER_SIZE : nullptr;
    size_t line_size = size > HEADER_SIZE ? size - HEADER_SIZE : 0;

    const uint8_t flags = header[0];
    const unsigned q_poll = 1u + header[2] % 64u;
    // The "d" comes before the "q": a key after it would cancel the "q".
    const unsigned d_poll = header[1] % q_poll;

    static char port[256 + 100 + 1];
    const char *argument = "1";
    if (flags & FLAG_LONG_ARGUMENT) {
        size_t length = header[3] + 100u;
        memset(port, '7', length);
        port[length] = '\0';
        argument = port;
    }
    if (flags & FLAG_NO_ARGUMENT)
        argument = nullptr;
    const bool refused = argument != nullptr && strlen(argument) > MAX_PORT_ARGUMENT;
    const bool open_fails = (flags & FLAG_OPEN_FAILS) != 0;

    session_reset();
    fake_serial_set_echo((flags & FLAG_NO_ECHO) == 0);
    fake_serial_set_open_fails(open_fails);
    if (line_size > 0)
        fake_serial_queue(line, line_size);
    if (d_poll != 0)
        fake_console_queue_key_at_poll(d_poll, 'd');
    fake_console_queue_key_at_poll(q_poll, 'q');
    fake_serial_set_read_limit(READS_AT_START + READS_PER_POLL * q_poll + READS_PER_LINE_BYTE * line_size);

    int status = session_run(argument);

    if (refused || open_fails) {
        if (status != 1)
            finding("a refused argument or a port that does not open did not end with status 1");
        if (fake_serial_is_open() || !fake_serial_written().empty() || fake_serial_reads() != 0)
            finding("a refused argument or a port that does not open reached the line");
        if (fake_console_row(22).compare(0, 6, "Bye...") == 0)
            finding("\"Bye...\" after a refused start");
        return 0;
    }
    if (status != 0)
        finding("the run did not end with status 0 after the q");
    if (fake_serial_is_open())
        finding("the port is still open after the run");
    if (fake_console_row(22).compare(0, 6, "Bye...") != 0)
        finding("no \"Bye...\" on row 22 after the q");
    if (fake_console_polls() != q_poll + 1)
        finding("the run did not end on the poll after the q");
    // Nothing the ECU sends reaches the screen raw: every cell is text.
    for (int row = 0; row < FAKE_CONSOLE_ROWS; ++row)
        for (char ch : fake_console_row(row))
            if (!printable_byte(static_cast<unsigned char>(ch)))
                finding("a control byte on the screen");
    return 0;
}
