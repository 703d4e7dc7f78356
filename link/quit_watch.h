// "q" on a line that does not answer: after a wait that brought nothing (a
// read that ran into its time-out, the port's settling, the wake-up) the
// keyboard is looked at without taking a key, and when the codes waiting
// would end the run, the exchanges still to come are skipped until the
// loop has read those keys. A line that answers is never waited on, so
// there nothing changes.
#pragma once

#include <cstdint>

// True when the loop, reading these codes (oldest first) one by one, would
// end the run: the last one is "q" or "Q" typed as a letter, not the scan
// code of a two-code key.
bool key_codes_end_run(const uint8_t *codes, int count);

// The console's run watches the keys (on); other users of the link, such
// as the cable check, leave the keyboard alone (off, as at program start).
// Either way nothing is asked for afterwards.
void quit_watch_on(bool on);

// Looks at the keys waiting (only while on); from now on quit_asked() is true when they
// would end the run. Takes no key.
void quit_watch_look();

// The keys waiting at the last look would end the run: the byte exchange
// skips its bytes and the passes their drawing.
bool quit_asked();

// The loop has read every key waiting and goes on: the exchanges run again.
void quit_watch_forget();
