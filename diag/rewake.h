// Waking the ECU again and again, for a program that keeps the link for as
// long as it runs (the logger, and any loop that wakes the ECU again after
// losing it): the wake-up, the key-byte handshake and the identification of
// the console's start-up, with the watch set so that a lost link shows
// within a read of the silence limit (link/quit_watch.h), not after a
// pass's worth of time-outs; the pause between wake-ups the ECU does not
// answer (an ignition that is off); and what a lost link is called.
//
// Only the passes' own layers and the platform: nothing of the program
// that calls it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "diag/pass.h"
#include "link/quit_watch.h"
#include "platform/handle.h"

// The pause after the first wake-up without an answer, and the longest.
constexpr uint32_t REWAKE_FIRST_PAUSE_MS = 5000;
constexpr uint32_t REWAKE_LONGEST_PAUSE_MS = 30000;
// The ECU's silence that loses the link unless told otherwise.
constexpr uint64_t REWAKE_LOST_AFTER_US = 5000000;

enum wake_outcome {
    WAKE_ANSWERED,     // the key bytes and the identification came: the link is up
    WAKE_NO_ANSWER,    // no key bytes, or the ECU fell silent in the identification
    WAKE_PORT_FAILED,  // the port refused a read or a write: the interface is gone
    WAKE_STOPPED,      // a stop was asked for (a signal, or the keys while watched)
};

// Wakes the ECU on the open port (port_handle) and takes in its
// identification into *identification, as the console's start-up does (its
// progress and key bytes drawn on the console, muted or not; tmp is the
// caller's LINE_BUFFER_SIZE line buffer). The watch starts afresh, watching
// the keys where asked; the wake-up is never cut short by the ECU's silence,
// and from the key bytes on the silence of lost_after_us and a failing port
// end the exchanges. After WAKE_ANSWERED that watch stays for the passes.
wake_outcome rewake_wake(os_handle console, char *tmp, bool watch_keys, uint64_t lost_after_us,
                         ecu_identification *identification);

// What ended a pass cut short (pass_full false), as a wake-up's outcome:
// WAKE_NO_ANSWER for the ECU's silence, WAKE_PORT_FAILED, WAKE_STOPPED.
wake_outcome rewake_lost_how();

// The pause before the next wake-up after `unanswered` wake-ups in a row
// that the ECU did not answer (1 for the first): 5 s, doubled each time up
// to 30 s.
uint32_t rewake_pause_ms(unsigned unanswered);

// Why the link was lost, in a few words for a message ("the ECU answered
// nothing for 5 s", "the port failed: the interface is gone"), into text.
void rewake_lost_reason(wake_outcome how, uint64_t lost_after_us, char *text, size_t size);
