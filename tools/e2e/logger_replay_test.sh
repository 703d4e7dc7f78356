#!/usr/bin/env bash
# A drive recorded by corvane-logger plays back into the console: corvane-sim
# --replay serves the drive's RAM bytes and fault reads, a row a pass, and
# "corvane --log" on its pseudo-terminal writes the same values, bytes,
# failures and fault records row for row.
# Usage: logger_replay_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/logger_lib.sh"
corvane=${1:?usage: logger_replay_test.sh path/to/corvane}
logger_programs "$corvane"
# A quick ECU that still takes a few milliseconds a pass.
quick="byte=0,gap=0,delay=2,w1=0,w2=0,w3=0,first=0,$E2E_PATIENT_ECU"

# The rows of a log without its header and CRs, and the columns a replay
# gives again: the eleven values, both RAM areas, the failed count and the
# fault records.
rows_of() { tail -n +2 "$1" | tr -d '\r'; }
replayed_columns() { cut -d, -f4-18; }

logger_sim_start --sim "$quick" || e2e_fail "corvane-sim did not start"
logger_start
logger_wait_event '^drive 1 started: ' 30 || e2e_fail "no drive"
recorded=$(logger_logs)
logger_wait_rows "$recorded" 45 60 || e2e_fail "the drive has $(logger_rows "$recorded") rows, not 45"
logger_stop TERM || e2e_fail "the logger still ran ${LOGGER_STOP_MS} ms after SIGTERM"
logger_sim_stop
rows=$(logger_rows "$recorded")
[ "$(rows_of "$recorded" | cut -d, -f18 | grep -c .)" -ge 2 ] || e2e_fail "the drive holds no two fault reads"

# Played back as fast as the console asks.
replayed="$E2E_DIR/console.csv"
logger_sim_start --replay "$recorded" --fast --zero-delay --sim "$E2E_PATIENT_ECU" ||
    e2e_fail "corvane-sim did not take the drive to play back: $(cat "$E2E_DIR/sim.err")"
e2e_start "$corvane" --log "$replayed" "$LOGGER_LINK" || e2e_fail "tmux session did not start"
logger_wait_rows "$replayed" "$rows" 90 || e2e_fail "the console wrote $(logger_rows "$replayed") rows of $rows"
e2e_send_keys q
e2e_wait_exit 20 || e2e_fail "the console still ran after q"
[ "$(e2e_status)" = 0 ] || e2e_fail "the console's exit status $(e2e_status)"
diff <(rows_of "$recorded" | replayed_columns) <(rows_of "$replayed" | head -n "$rows" | replayed_columns) >&2 ||
    e2e_fail "the console's rows are not the drive's"
e2e_pass
