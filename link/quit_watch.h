// The watch on a line that waits: after a wait that brought nothing (a read
// that ran into its time-out, a write the port did not take, the port's
// settling, the wake-up) it looks at what would end the exchanges, and once
// something does, the exchanges still to come are skipped (quit_asked())
// until the caller goes on. What ends them:
//   - the keys waiting, while the console watches them, when they would end
//     the run ("q");
//   - the ECU's silence, while a limit is set: no byte from the ECU (a
//     complement or a byte of its frames; the interface's echoes are not
//     the ECU's) for at least that long;
//   - a read or write the port refused (the interface is gone), where the
//     caller asks for it;
//   - a stop asked for by a signal.
// A line that answers is never waited on, so there nothing changes; with
// none of the limits set (as at program start) only the keys count.
#pragma once

#include <cstdint>

// True when the loop, reading these codes (oldest first) one by one, would
// end the run: the last one is "q" or "Q" typed as a letter, not the scan
// code of a two-code key.
bool key_codes_end_run(const uint8_t *codes, int count);

// Why the exchanges are skipped.
enum watch_stop {
    WATCH_GOING,        // nothing ends them
    WATCH_QUIT_KEYS,    // the keys waiting would end the console's run
    WATCH_ECU_SILENT,   // no byte from the ECU for the silence limit
    WATCH_LINE_FAILED,  // the port refused a read or a write
    WATCH_STOP_ASKED,   // a signal asked the program to stop
};

// The console's run watches the keys (on); other users of the link, such
// as the cable check, leave the keyboard alone (off, as at program start).
// Either way the watch starts afresh: nothing is asked for, the ECU's
// silence counts from now, the port has refused nothing (a stop asked for
// stays).
void quit_watch_on(bool on);

// What else ends the exchanges: the ECU silent for silence_limit_us (0:
// never), and a read or write the port refused (end_on_line_failure). Kept
// until set again; none at program start.
void quit_watch_limits(uint64_t silence_limit_us, bool end_on_line_failure);

// Looks at what ends the exchanges; from now on quit_asked() is true when
// something does. Takes no key. Calls the hook first, when one is set.
void quit_watch_look();

// The program's hook for a wait that brought nothing, called by every look
// (null: none, as at program start): the console's run shows there, while
// the line still waits, which values on its screen are old.
void quit_watch_after_wait(void (*hook)());

// The exchanges are skipped: the byte exchange skips its bytes and the
// passes their drawing.
bool quit_asked();

// Why, or WATCH_GOING.
watch_stop quit_watch_reason();

// The loop has read every key waiting and goes on: keys that ended the
// exchanges no longer do (the other reasons stay).
void quit_watch_forget();

// A byte came from the ECU: its silence counts from now.
void quit_watch_ecu_answered();

// The port refused a read or a write.
void quit_watch_line_failed();

// For a signal handler: the exchanges end at the next look. Only sets a
// flag of type sig_atomic_t.
void quit_watch_stop();

// Everything as at program start: no limits, no stop asked, the keys not
// watched, no hook. For whole runs in one process, one after another.
void quit_watch_reset();
