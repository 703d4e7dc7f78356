// The ECU's side of a recorded line trace (platform/trace.h) played back:
// each of the tester's events (a byte written, a break on or off, a purge)
// is matched against the next one the trace holds, and the ECU's bytes
// that follow it in the trace (ecu, complement, end; the interface's echo
// and unlabelled bytes are not the ECU's) are handed to the simulated ECU
// with the delays measured in the trace, for it to send. Where the tester
// does what the trace does not hold, the replay says so
// (sim_replay_message) and the ECU falls silent. The replay reads the
// trace and calls nothing of the simulator: the ECU calls it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/trace.h"

// Reads and checks the whole trace and keeps the file open to play it
// from its start. False with "line N: what is wrong" in err. Where the
// simulator sees no break (a pseudo-terminal), breaks_seen is false and the
// trace's breaks are passed over. A purge the trace does not hold next is
// no request to the ECU and is let by.
bool sim_replay_open(const char *path, bool breaks_seen, char *err, size_t err_size);
bool sim_replay_on();
// The tester's event at now_us (for a byte: when it began on the line);
// the ECU answers no sooner than not_before_us (for a byte: once it has
// been received). type is a trace_event_type (TRACE_OUT, TRACE_BREAK,
// TRACE_PURGE). Where the trace holds it next, its ECU bytes are ready for
// sim_replay_ecu_byte.
void sim_replay_tester(int type, uint64_t value, uint64_t now_us, uint64_t not_before_us);
// The next ECU byte the trace holds after the tester's event last matched,
// its arrival at the tester and its kind; false when no more follow it.
bool sim_replay_ecu_byte(uint64_t *at_us, uint8_t *byte, trace_kind *kind);
// Why the replay stopped, or "" while it follows the trace.
const char *sim_replay_message();
void sim_replay_close();
