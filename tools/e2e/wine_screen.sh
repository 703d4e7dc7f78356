#!/usr/bin/env bash
# corvane.exe under wine when the console cannot go on as it was: standard
# streams that are no console are refused with one line and status 1, the
# screen written nowhere; and corvane-sim killed under a console that runs
# on the prefix's com12 (the interface pulled out) is said on rows 23 and 24
# with the system's reason, every value shows that it is old, and "q" ends
# the run at once with status 0.
# Usage: wine_screen.sh path/to/corvane.exe path/to/corvane-sim   (WINEPREFIX set)
set -u
source "$(dirname "$0")/wine_lib.sh"
corvane=${1:?usage: wine_screen.sh path/to/corvane.exe path/to/corvane-sim}
sim_program=${2:?usage: wine_screen.sh path/to/corvane.exe path/to/corvane-sim}
dir=$(e2e_scratch_dir)

timeout 60 wine "$corvane" sim </dev/null >"$dir/out" 2>"$dir/err"
status=$?
[ "$status" = 1 ] || e2e_fail "no console: exit status $status, not 1"
[ "$(tr -d '\r' <"$dir/err")" = "corvane: standard input and output are not a terminal, and the console needs one; to record a drive without a terminal, use corvane-logger (on Linux)." ] ||
    e2e_fail "no console: standard error is '$(cat "$dir/err")'"
[ ! -s "$dir/out" ] || e2e_fail "no console: the screen went into the file: $(head -c 80 "$dir/out" | cat -v)"

# COM12: a number no other test of the prefix uses, and one that needs
# the device namespace (\\.\COM12) that every number past 9 needs.
wine_com_far_side 12 "$sim_program" --sim "$E2E_PATIENT_ECU"
wine_start "$corvane" 12 || e2e_fail "tmux session did not start"
e2e_wait_for_regex "^Revs: +[0-9]+ rpm" 60 || e2e_fail "no live values on com12"
wine_far_side_stop
# Rows 23 and 24, where the line wraps at the 80th column; wine's console
# draws it a piece at a time.
message_rows() { echo "$(e2e_row 23)$(e2e_row 24)"; }
deadline=$((SECONDS + 10))
until [[ $(message_rows) == *"'corvane --check 12'." ]]; do
    [ "$SECONDS" -ge "$deadline" ] && e2e_fail "10 s after the unplug nothing says the interface is gone: $(message_rows)"
    sleep 0.1
done
message=$(message_rows)
echo "rows 23 and 24: $message"
case $message in
"The interface is gone: "*". Hit 'q' to quit, then run 'corvane --check 12'.") ;;
*) e2e_fail "rows 23 and 24 are '$message'" ;;
esac
e2e_wait_for_regex "^Revs: +-- rpm" 5 || e2e_fail "the engine speed still shows as live: $(e2e_row 5)"
start=$(date +%s%N)
e2e_send_text q
e2e_wait_exit 10 || e2e_fail "still running 10 s after q"
elapsed=$((($(date +%s%N) - start) / 1000000))
echo "q after the unplug ended the run after ${elapsed} ms"
[ "$elapsed" -le 3000 ] || e2e_fail "q took ${elapsed} ms to end the run"
[ "$(e2e_status)" = 0 ] || e2e_fail "exit status $(e2e_status) after q, not 0"
e2e_pass
