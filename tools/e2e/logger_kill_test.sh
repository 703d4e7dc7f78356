#!/usr/bin/env bash
# A power cut, the usual end of a run in a car, as SIGKILL at twenty
# moments spread over the wake-up and the drive: every drive's log reads
# whole but for, at most, its last row; no drive of an earlier run changes;
# the next start goes on numbering after the drives there and wakes the
# ECU again.
# Usage: logger_kill_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/logger_lib.sh"
logger_programs "${1:?usage: logger_kill_test.sh path/to/corvane}"
KILLS=20

logger_sim_start --sim "$E2E_PATIENT_ECU" || e2e_fail "corvane-sim did not start"
# The moments, in tenths of a second after the start, up to 11 s: a drive
# begins after some 5 s (the open's settling, the address at 5 baud, the
# key bytes), later on a loaded machine.
RANDOM=$$
for kill in $(seq "$KILLS"); do
    logger_start
    moment=$((RANDOM % 110 + 1))
    sleep "$((moment / 10)).$((moment % 10))"
    kill -KILL "$LOGGER_PID"
    wait "$LOGGER_PID" 2>/dev/null
    LOGGER_PID=
    # Every drive reads, the one killed in mid-row too.
    for log in $(logger_logs); do
        logger_reads_whole "$log" cut ||
            e2e_fail "kill $kill at $moment/10 s: $log does not read: $(cat "$E2E_DIR/report.err")"
        if grep -q warning "$E2E_DIR/report.err" && ! grep -q "line $(($(wc -l <"$log") + 1)) is cut short" \
            "$E2E_DIR/report.err"; then
            e2e_fail "kill $kill: $log: $(cat "$E2E_DIR/report.err")"
        fi
    done
    if [ -n "${sums:-}" ]; then
        echo "$sums" | sha1sum --check --quiet >/dev/null 2>&1 || e2e_fail "kill $kill: an earlier drive changed"
    fi
    # No run touches a drive of an earlier one.
    sums=$(logger_logs | xargs -r sha1sum)
done
drives=$(logger_logs | wc -l)
echo "$KILLS kills left $drives drives"
[ "$drives" -ge 2 ] || e2e_fail "only $drives drives in $KILLS runs: the kills came before the drives"

# The next start goes on after them.
: >"$LOGGER_EVENTS"
logger_start
logger_wait_event "^corvane-logger .* \($drives there, the next is drive $((drives + 1))\)" 10 ||
    e2e_fail "the next start does not number after the $drives drives: $(head -n 1 "$LOGGER_EVENTS")"
logger_wait_event "^drive $((drives + 1)) started: " 30 || e2e_fail "the next start began no drive"
logger_stop TERM || e2e_fail "still running ${LOGGER_STOP_MS} ms after SIGTERM"
[ "$LOGGER_EXIT" = 0 ] || e2e_fail "exit status $LOGGER_EXIT after SIGTERM"
[ "$(logger_logs | wc -l)" = $((drives + 1)) ] || e2e_fail "not $((drives + 1)) drives: $(logger_logs)"
echo "$sums" | sha1sum --check --quiet || e2e_fail "an earlier drive changed"
for log in $(logger_logs); do
    logger_reads_whole "$log" cut || e2e_fail "$log does not read: $(cat "$E2E_DIR/report.err")"
done
e2e_pass
