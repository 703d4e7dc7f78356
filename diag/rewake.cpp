// Waking the ECU again: the console's own wake-up and identification, the
// watch's limits around them, and the pauses between wake-ups.
#include "diag/rewake.h"

#include <cstdio>

#include "link/serial_port.h"

namespace {

// The sync byte and both key bytes: with fewer the handshake sends no
// complement, and the ECU does not go on.
constexpr int KEY_BYTES_NEEDED = 3;

wake_outcome outcome_of(watch_stop reason)
{
    switch (reason) {
    case WATCH_LINE_FAILED: return WAKE_PORT_FAILED;
    case WATCH_STOP_ASKED:
    case WATCH_QUIT_KEYS: return WAKE_STOPPED;
    case WATCH_ECU_SILENT:
    case WATCH_GOING: break;
    }
    return WAKE_NO_ANSWER;
}

}  // namespace

wake_outcome rewake_wake(os_handle console, char *tmp, bool watch_keys, uint64_t lost_after_us,
                         ecu_identification *identification)
{
    // The five-baud address alone takes 2.2 s of a silent line: the silence
    // counts from the key bytes on.
    quit_watch_limits(0, true);
    quit_watch_on(watch_keys);
    const int key_bytes = pass_wake_ecu(port_handle, console, tmp);
    if (key_bytes == PASS_WAKE_SKIPPED || key_bytes < KEY_BYTES_NEEDED) {
        quit_watch_look();
        return outcome_of(quit_watch_reason());
    }
    quit_watch_limits(lost_after_us, true);
    pass_identify_ecu(identification);
    if (quit_asked())
        return outcome_of(quit_watch_reason());
    return WAKE_ANSWERED;
}

wake_outcome rewake_lost_how() { return outcome_of(quit_watch_reason()); }

uint32_t rewake_pause_ms(unsigned unanswered)
{
    uint32_t pause = REWAKE_FIRST_PAUSE_MS;
    for (unsigned i = 1; i < unanswered && pause < REWAKE_LONGEST_PAUSE_MS; ++i)
        pause *= 2;
    return pause < REWAKE_LONGEST_PAUSE_MS ? pause : REWAKE_LONGEST_PAUSE_MS;
}

void rewake_lost_reason(wake_outcome how, uint64_t lost_after_us, char *text, size_t size)
{
    switch (how) {
    case WAKE_NO_ANSWER: {
        const unsigned long ms = static_cast<unsigned long>(lost_after_us / 1000);
        if (ms % 1000 == 0)
            snprintf(text, size, "the ECU answered nothing for %lu s", ms / 1000);
        else
            snprintf(text, size, "the ECU answered nothing for %lu.%03lu s", ms / 1000, ms % 1000);
        return;
    }
    case WAKE_PORT_FAILED: snprintf(text, size, "the port failed: the interface is gone"); return;
    case WAKE_STOPPED: snprintf(text, size, "asked to stop"); return;
    case WAKE_ANSWERED: break;
    }
    snprintf(text, size, "the link is up");
}
