#!/usr/bin/env bash
# A cable pulled and plugged back: corvane-sim ended in mid-drive (its
# pseudo-terminal and the link to it go) and started again on the same
# link path, which now leads to another device. The drive ends as soon as
# the port fails, the logger looks for the port by its name until it is
# back, and the next wake-up begins the second drive. Both read whole.
# Usage: logger_replug_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/logger_lib.sh"
logger_programs "${1:?usage: logger_replug_test.sh path/to/corvane}"

logger_sim_start --sim "$E2E_PATIENT_ECU" || e2e_fail "corvane-sim did not start"
first_device=$(readlink "$LOGGER_LINK")
logger_start
logger_wait_event '^drive 1 started: ' 30 || e2e_fail "no first drive"
log=$(logger_logs)
logger_wait_rows "$log" 10 30 || e2e_fail "the first drive has $(logger_rows "$log") rows, not 10"

logger_sim_stop
logger_wait_event '^link lost: the port failed: the interface is gone \([A-Za-z /]+\)$' 20 || e2e_fail "the pulled cable did not end the drive"
logger_wait_event '^drive 1 ended after [0-9]+ passes \(the interface is gone\); ' 5 || e2e_fail "drive 1 did not end"
logger_wait_event '^waiting for the port .*/ecu: no such device$' 20 || e2e_fail "the logger does not say it waits for the port"
logger_wait_status '^waiting for the port .*/ecu: no such device$' || e2e_fail "status: $(cat "$LOGGER_DRIVES/status")"
sleep 2
grep -q '^drive 2' "$LOGGER_EVENTS" && e2e_fail "a drive began without the port"

logger_sim_start --sim "$E2E_PATIENT_ECU" || e2e_fail "corvane-sim did not start again"
[ "$(readlink "$LOGGER_LINK")" != "$first_device" ] || echo "note: the same device again ($first_device)"
logger_wait_event '^drive 2 started: ' 30 || e2e_fail "no second drive after the cable was back"
second=$(logger_logs | tail -n 1)
[ "$second" != "$log" ] || e2e_fail "the second drive went to the first one's log"
logger_wait_rows "$second" 5 30 || e2e_fail "the second drive has $(logger_rows "$second") rows, not 5"
logger_stop TERM || e2e_fail "still running ${LOGGER_STOP_MS} ms after SIGTERM"
[ "$LOGGER_EXIT" = 0 ] || e2e_fail "exit status $LOGGER_EXIT after SIGTERM"
[ "$(logger_logs | wc -l)" = 2 ] || e2e_fail "not two drives: $(logger_logs)"
for drive in $(logger_logs); do
    logger_reads_whole "$drive" || e2e_fail "corvane-report does not read $drive whole: $(cat "$E2E_DIR/report.err")"
done
e2e_pass
