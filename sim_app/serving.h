// corvane-sim's serving loop: what the console does on the pseudo-terminal
// goes to the simulated ECU, the ECU's bytes go back when they are due, and
// the protocol errors of both the ECU and the line are kept for the end.
#pragma once

#include <signal.h>

#include <cstdint>

// When the serving ends by itself, and where its status line goes.
struct serving_plan {
    const char *device_path;
    const char *status_path;  // null for none
    const char *trace_path;   // the simulator's trace, "" for none
    uint32_t pass_limit;      // 0: no limit
    uint64_t time_limit_us;   // 0: no limit
    bool exit_after_session;  // when the console closes the device after a session
};

// Holds back SIGINT and SIGTERM but while the loop waits, so a stop never
// cuts into a byte being handed over; *wait_mask is the mask to wait with.
// SIGPIPE is ignored.
void serving_take_signals(sigset_t *wait_mask);

// Serves until a stop signal or what the plan asks ends it.
void serve(const serving_plan &plan, const sigset_t *wait_mask);

// The protocol errors recorded: the ECU's and those of the line settings.
uint32_t protocol_error_total();

// At exit: each error kept ("protocol error: ..."), and how many more were
// not, on standard output.
void print_protocol_errors();

// Takes in the simulator's latest protocol error, if there is a new one.
void collect_sim_errors();

// Once the simulator's trace at trace_path has stopped (a full disk), one
// line on standard error that says after how many passes and why; said
// once a run, as soon as it is seen and at the end.
void serving_say_trace_stop(const char *trace_path);
