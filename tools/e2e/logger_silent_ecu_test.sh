#!/usr/bin/env bash
# The ECU falls silent in mid-drive, as it does when it resets (the engine
# stalls and starts again), and answers the next wake-up: corvane-sim is
# silent from the 41st RAM reply after each wake-up. The drive ends once the
# ECU has answered nothing for --lost-after, not after a pass's worth of
# time-outs; the logger wakes the ECU again and the next drive begins. Two
# drives of twenty passes, each read whole by corvane-report, and listed by
# its index of the folder.
# Usage: logger_silent_ecu_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/logger_lib.sh"
logger_programs "${1:?usage: logger_silent_ecu_test.sh path/to/corvane}"

logger_sim_start --silent ram:40:0 --sim "$E2E_PATIENT_ECU" || e2e_fail "corvane-sim did not start"
logger_start --lost-after 2
logger_wait_event '^drive 1 started: ' 30 || e2e_fail "no first drive"
logger_wait_event '^link lost: the ECU answered nothing for 2 s$' 60 || e2e_fail "the silence did not end the drive"
# When the drive ended, against its last row: the limit and a read's
# time-out (2 s) at most, where a pass of time-outs takes 20 s and more.
ended=$(date +%s.%N)
first=$(logger_logs | head -n 1)
silent_for=$(awk -v a="$ended" -v b="$(stat -c %.9Y "$first")" 'BEGIN { printf "%.1f", a - b }')
echo "the first drive ended ${silent_for} s after its last row"
awk -v s="$silent_for" 'BEGIN { exit !(s >= 2 && s < 15) }' ||
    e2e_fail "the first drive ended ${silent_for} s after its last row"
logger_wait_event '^drive 2 started: ' 30 || e2e_fail "no second drive after the silence"
logger_wait_event '^drive 2 ended after 20 passes \(the ECU fell silent\); 7 faults: \(3\) Lambda sensor open circuit;' 60 ||
    e2e_fail "the second drive did not end as the first"
logger_stop TERM || e2e_fail "still running ${LOGGER_STOP_MS} ms after SIGTERM"
[ "$LOGGER_EXIT" = 0 ] || e2e_fail "exit status $LOGGER_EXIT after SIGTERM"

grep -qxE 'drive 1 ended after 20 passes \(the ECU fell silent\); 7 faults: .*; Automatic gearbox input s/c to ground' \
    "$LOGGER_EVENTS" || e2e_fail "the first drive's end does not name its faults"
grep -A1 -x 'link lost: the ECU answered nothing for 2 s' "$LOGGER_EVENTS" | grep -q '^drive 1 ended' ||
    e2e_fail "the link's loss is not said before the drive's end"
grep -qx 'waking the ECU again' "$LOGGER_EVENTS" || e2e_fail "no line says the ECU is woken again"

logs=$(logger_logs)
[ "$(echo "$logs" | wc -l)" -ge 2 ] || e2e_fail "not two drives: $logs"
for log in $(echo "$logs" | head -n 2); do
    logger_reads_whole "$log" || e2e_fail "corvane-report does not read $log whole: $(cat "$E2E_DIR/report.err")"
    [ "$(logger_rows "$log")" = 20 ] || e2e_fail "$log has $(logger_rows "$log") rows, not 20"
done

# The folder as taken off the board: one index of every drive, the newest
# first, each linked to its page and naming the ECU and its faults.
"$report" --index "$LOGGER_DRIVES" >"$E2E_DIR/index.out" 2>"$E2E_DIR/index.err" ||
    e2e_fail "corvane-report --index: status $?: $(cat "$E2E_DIR/index.err")"
index="$LOGGER_DRIVES/index.html"
links=$(grep -o '<a href="[^"]*"' "$index" | sed 's/<a href="//; s/"$//')
expected=$(echo "$logs" | sort -r | xargs -n 1 basename | sed 's/\.csv$/.html/')
[ "$links" = "$expected" ] || e2e_fail "the index links $links, not $expected"
for page in $links; do
    [ -s "$LOGGER_DRIVES/$page" ] || e2e_fail "the index links $page, which is not there"
done
[ "$(grep -c 'Lambda sensor open circuit<br>' "$index")" -ge 2 ] || e2e_fail "the index does not name the drives' faults"
grep -q '0261204947 &#183; ' "$index" || e2e_fail "the index does not name the ECU"
e2e_pass
