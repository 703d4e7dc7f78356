#!/usr/bin/env bash
# corvane-logger with the ignition off, then on: corvane-sim with no ECU
# behind its interface, so every wake-up goes unanswered and nothing but
# the status is written; then corvane-sim again on the same link with the
# ECU there: the next wake-up begins drive 1, which corvane-report reads
# whole after a SIGTERM that ends the run with status 0.
# Usage: logger_ignition_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/logger_lib.sh"
logger_programs "${1:?usage: logger_ignition_test.sh path/to/corvane}"

logger_sim_start --no-ecu --sim "$E2E_PATIENT_ECU" || e2e_fail "corvane-sim did not start"
logger_start --lost-after 2
logger_wait_event '^no answer from the ECU on .* \(is the ignition on\?\): 1 wake-up unanswered, the next in 5 s$' 30 ||
    e2e_fail "no line said the ECU did not answer"
logger_wait_status '^waiting for the ECU on .*: no answer to 1 wake-up; the next in 5 s$' ||
    e2e_fail "the status does not say it waits for the ECU: $(cat "$LOGGER_DRIVES/status")"
[ -z "$(logger_logs)" ] || e2e_fail "a drive without an ECU: $(logger_logs)"
[ "$(ls "$LOGGER_DRIVES")" = status ] || e2e_fail "files beside the status: $(ls "$LOGGER_DRIVES")"

# The ignition on: the ECU answers the next wake-up.
logger_sim_stop
logger_sim_start --sim "$E2E_PATIENT_ECU" || e2e_fail "corvane-sim with the ECU did not start"
logger_wait_event '^drive 1 started: 20[0-9-]{8}T[0-9]{6}Z\.csv; ECU 0261204947 / 1267357092 / V4\.2 R1002$' 60 ||
    e2e_fail "no drive began when the ECU answered"
log=$(logger_logs)
[ "$(echo "$log" | wc -l)" = 1 ] || e2e_fail "not one drive: $log"
logger_wait_rows "$log" 5 30 || e2e_fail "the drive has $(logger_rows "$log") rows, not 5"
logger_wait_status '^drive 1 at pass [0-9]+: ' || e2e_fail "the status does not say drive 1"
logger_stop TERM || e2e_fail "still running ${LOGGER_STOP_MS} ms after SIGTERM"
[ "$LOGGER_EXIT" = 0 ] || e2e_fail "exit status $LOGGER_EXIT after SIGTERM"
logger_reads_whole "$log" || e2e_fail "corvane-report does not read the drive whole: $(cat "$E2E_DIR/report.err")"
[ "$(cat "$LOGGER_DRIVES/status")" = "stopped: asked to stop by SIGTERM" ] ||
    e2e_fail "status after the stop: $(cat "$LOGGER_DRIVES/status")"
tail -n 1 "$LOGGER_EVENTS" | grep -qx 'stopped: asked to stop by SIGTERM, after 1 drive' ||
    e2e_fail "last event: $(tail -n 1 "$LOGGER_EVENTS")"
e2e_pass
