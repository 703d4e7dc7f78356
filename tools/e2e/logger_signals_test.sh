#!/usr/bin/env bash
# SIGTERM (and SIGINT) in each state of corvane-logger ends it within 3 s
# with status 0, every file closed whole and the status saying it stopped:
# waiting for a port that is not there, waking an ECU that does not answer
# (at moments spread over the open's settling, the address at 5 baud and
# the read of the key bytes), and in a drive.
# Usage: logger_signals_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/logger_lib.sh"
logger_programs "${1:?usage: logger_signals_test.sh path/to/corvane}"
MAX_STOP_MS=3000

# Stops the logger with the signal; it must be gone within MAX_STOP_MS
# with status 0 and say why in its status. $2 names the state.
stop_within()
{
    logger_stop "$1" || e2e_fail "$2: still running ${LOGGER_STOP_MS} ms after SIG$1"
    echo "$2: SIG$1 ended the run after ${LOGGER_STOP_MS} ms"
    [ "$LOGGER_STOP_MS" -le "$MAX_STOP_MS" ] || e2e_fail "$2: SIG$1 took ${LOGGER_STOP_MS} ms"
    [ "$LOGGER_EXIT" = 0 ] || e2e_fail "$2: exit status $LOGGER_EXIT after SIG$1"
    [ "$(cat "$LOGGER_DRIVES/status")" = "stopped: asked to stop by SIG$1" ] ||
        e2e_fail "$2: status after the stop: $(cat "$LOGGER_DRIVES/status")"
    [ -e "$LOGGER_DRIVES/status.new" ] && e2e_fail "$2: status.new left behind"
    return 0
}

# Waiting for the port: nothing at the link path.
logger_start
logger_wait_status '^waiting for the port .*: no such device$' || e2e_fail "not waiting for the port"
sleep 0.6
stop_within TERM "waiting for the port"

# Waking an ECU that does not answer, at moments over the whole wake-up.
logger_sim_start --no-ecu --sim "$E2E_PATIENT_ECU" || e2e_fail "corvane-sim did not start"
for delay in 0.3 1.2 2.05 2.4 3.3 4.1 5.2; do
    logger_start
    logger_wait_status '^waking the ECU on ' || e2e_fail "not waking the ECU"
    sleep "$delay"
    stop_within TERM "waking, ${delay} s after the open"
done
logger_sim_stop

# In a drive, with a trace: SIGTERM, then SIGINT in the next.
logger_sim_start --sim "$E2E_PATIENT_ECU" || e2e_fail "corvane-sim did not start"
for signal in TERM INT; do
    : >"$LOGGER_EVENTS"
    logger_start --trace
    logger_wait_event '^drive [0-9]+ started: .* with its trace; ' 30 || e2e_fail "no drive"
    log=$(logger_logs | tail -n 1)
    logger_wait_rows "$log" 8 30 || e2e_fail "the drive has $(logger_rows "$log") rows, not 8"
    stop_within "$signal" "in a drive"
    logger_reads_whole "$log" || e2e_fail "in a drive: $log not whole: $(cat "$E2E_DIR/report.err")"
    trace=${log%.csv}.trace.txt
    tail -n 1 "$trace" | grep -qE '^[0-9]+ close$' || e2e_fail "in a drive: the trace ends $(tail -n 1 "$trace")"
    grep -qE "^drive [0-9]+ ended after [0-9]+ passes \(asked to stop\); " "$LOGGER_EVENTS" ||
        e2e_fail "in a drive: its end is not said"
done
e2e_pass
