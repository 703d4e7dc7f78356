// Whole Corvane runs in-process on the fake console, line and clock, for the
// fuzz target, the fault matrix and the soak: every module-level variable of
// the system back to its start value between runs, so one run cannot leak
// into the next.
#pragma once

#include <cstddef>
#include <cstdint>

// Resets the fakes (console, line, virtual clock) and every module-level
// variable of the system to the value it has at program start.
void session_reset();

// Runs corvane_main with the one port argument (none when `port` is null)
// and returns its exit status. Does not reset: the caller scripts the far
// side and the keys after session_reset and before this call.
int session_run(const char *port);

// How many serial_read calls the run made.
size_t session_reads();
