#include "link/wakeup.h"

#include <cstdint>
#include <cstdio>

#include "link/line.h"
#include "link/quit_watch.h"
#include "link/serial_port.h"
#include "platform/clock.h"
#include "platform/screen.h"
#include "platform/serial.h"

namespace {
constexpr uint8_t ECU_ADDRESS = 0x10;
constexpr uint32_t BIT_PERIOD_MS = 200;
// Two idle periods, the start bit, then the eight address bits.
constexpr int WAKEUP_PERIODS = 11;
// The sync byte, key bytes 1 and 2, and the ECU's repeat of them when no
// complement came in time (about 230 ms later): reading six ends on the
// repeated key byte 2, and the complement goes out as soon as it has come.
constexpr uint32_t KEY_BYTES_READ = 6;
constexpr int KEY_BYTE_2 = 2;
constexpr uint32_t PURGE_ALL =
    SERIAL_PURGE_TXABORT | SERIAL_PURGE_RXABORT | SERIAL_PURGE_TXCLEAR | SERIAL_PURGE_RXCLEAR;
// Covers the 31 characters of the wake-up's progress text.
const char PROGRESS_BLANK[] = "                                ";
static_assert(sizeof PROGRESS_BLANK - 1 == 32, "32 spaces");

// Line level of a bit period: 1 idle (mark), 0 break (space).
int period_level(int period)
{
    if (period < 2)
        return 1;
    if (period == 2)
        return 0;
    return (ECU_ADDRESS >> (period - 3)) & 1;
}
}  // namespace

uint32_t key_bytes_read;

void five_baud_wakeup(os_handle port)
{
    console_printf("Initialising comms: ");
    for (int period = 0; period < WAKEUP_PERIODS; ++period) {
        const int level = period_level(period);
        // The level is touched only where it changes (and at the first period).
        if (period == 0 || level != period_level(period - 1)) {
            if (level)
                line_clear_break(port);
            else
                line_set_break(port);
        }
        clock_sleep_ms(BIT_PERIOD_MS);
        console_printf("%d", level);
    }
    // Stop bit; the purge drops our own echoed break before the ECU answers.
    line_clear_break(port);
    line_purge(port, PURGE_ALL);
}

void key_byte_handshake(os_handle console, char *tmp)
{
    print_at(console, PROGRESS_BLANK, 0, 4, COLOUR_BLUE);

    line_trace_next(TRACE_BYTE, TRACE_ECU);
    (void)line_read(port_handle, tmp, KEY_BYTES_READ, &bytes_read);
    const uint32_t got = bytes_read;
    key_bytes_read = got;
    if (got > 0)
        quit_watch_ecu_answered();
    if (got < KEY_BYTES_READ)
        quit_watch_look();

    // Positions the read did not fill still hold the port name: show them
    // as ".." so a dead or half-answering line is not mistaken for bytes.
    char line[3 * KEY_BYTES_READ];  // "XX-" six times, the last hyphen a zero
    size_t used = 0;
    for (uint32_t i = 0; i < KEY_BYTES_READ; ++i) {
        char shown[3] = "..";
        if (i < got)
            snprintf(shown, sizeof shown, "%.2X", static_cast<unsigned>(static_cast<unsigned char>(tmp[i])));
        used += static_cast<size_t>(snprintf(line + used, sizeof line - used, i == 0 ? "%s" : "-%s", shown));
    }
    print_at(console, "ECU ID: ", 0, KEY_BYTES_ROW, COLOUR_GREEN);
    console_printf("%s", line);

    if (got <= KEY_BYTE_2)
        return;
    tmp[KEY_BYTE_2] = static_cast<char>(~tmp[KEY_BYTE_2]);
    line_trace_next(TRACE_COMPLEMENT, TRACE_ECHO);
    (void)line_write(port_handle, &tmp[KEY_BYTE_2], 1, &bytes_written);
    // The interface's echo of the complement.
    (void)line_read(port_handle, &tmp[0], 1, &bytes_read);
    if (bytes_read == 0)
        quit_watch_look();
}
