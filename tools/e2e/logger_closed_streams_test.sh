#!/usr/bin/env bash
# corvane-logger started with its standard streams closed (>&- 2>&-
# </dev/null), as a careless init script may: the first files it opens must
# not take descriptors 1 and 2, or the passes' screen text would go into a
# drive's log or onto the K-line. The drive holds the header and rows only,
# and the simulated ECU saw nothing it objects to.
# Usage: logger_closed_streams_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/logger_lib.sh"
logger_programs "${1:?usage: logger_closed_streams_test.sh path/to/corvane}"

logger_sim_start --errors --sim "$E2E_PATIENT_ECU" || e2e_fail "corvane-sim did not start"
env --default-signal=INT "$logger" --dir "$LOGGER_DRIVES" --trace "$LOGGER_LINK" >&- 2>&- </dev/null &
LOGGER_PID=$!
logger_wait_status '^drive 1 at pass ' 30 || e2e_fail "no drive: status $(cat "$LOGGER_DRIVES/status" 2>/dev/null)"
log=$(logger_logs)
logger_wait_rows "$log" 25 30 || e2e_fail "the drive has $(logger_rows "$log") rows, not 25"
logger_stop TERM || e2e_fail "still running ${LOGGER_STOP_MS} ms after SIGTERM"
[ "$LOGGER_EXIT" = 0 ] || e2e_fail "exit status $LOGGER_EXIT after SIGTERM"
logger_sim_stop

logger_reads_whole "$log" || e2e_fail "corvane-report does not read the drive whole: $(cat "$E2E_DIR/report.err")"
# Every line after the header a row: its time first, 21 fields, CRLF, no
# escape sequence, no text of the screen.
bad=$(tail -n +2 "$log" | grep -cvE $'^20[0-9-]{8}T[0-9:.]{12}[+-][0-9]{2}:[0-9]{2},([^,]*,){19}[^,]*\r$')
[ "$bad" = 0 ] || e2e_fail "$bad lines of the drive are no rows: $(tail -n +2 "$log" | grep -vE '^20' | head -n 3)"
grep -q $'\x1b' "$log" && e2e_fail "escape sequences in the drive"
grep -qE 'Initialising comms|ECU ID|Logging to' "$log" "${log%.csv}.trace.txt" && e2e_fail "screen text in the drive's files"
[ "$(cat "$LOGGER_DRIVES/status")" = "stopped: asked to stop by SIGTERM" ] ||
    e2e_fail "status after the stop: $(cat "$LOGGER_DRIVES/status")"
# What the ECU made of the line: no protocol error.
grep -qx 'protocol errors: 0' "$E2E_DIR/sim.out" ||
    e2e_fail "the simulated ECU objected to the line: $(cat "$E2E_DIR/sim.out" "$E2E_DIR/sim.err")"
e2e_pass
