#!/usr/bin/env bash
# corvane --check against the built-in simulated ECU: every check ok, the
# live data's judging the battery by the engine's state (the simulated
# starter's pull, 10.4 V at 220 rpm, is normal while cranking), the
# identification text and the eleven values, the verdict on the simulator
# and exit status 0;
# in colour on a terminal, plain into a file, and the console's screen is
# never drawn.
# Usage: check_sim_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
corvane=${1:?usage: check_sim_test.sh path/to/corvane}
out="$(e2e_scratch_dir)/check.out"
err="$(e2e_scratch_dir)/check.err"
export CORVANE_SIM=$E2E_PATIENT_ECU

# Into a file: plain lines, nothing on standard error.
"$corvane" --check sim >"$out" 2>"$err"
status=$?
[ "$status" = 0 ] || e2e_fail "exit status $status, not 0: $(cat "$out")"
[ -s "$err" ] && e2e_fail "standard error: $(cat "$err")"
grep -q $'\e' "$out" && e2e_fail "colour sequences in a file"
for check in device settings echo break wake-up identification "live data" "fault memory" exchange; do
    grep -qE "^ok    $check +" "$out" || e2e_fail "no ok line for $check: $(cat "$out")"
done
grep -qx "ok    live data      one pass, engine cranking (220 rpm); battery 10.4 V:" "$out" ||
    e2e_fail "the battery not judged as cranking: $(cat "$out")"
grep -qvE '^(ok    |      |Verdict: )' "$out" && e2e_fail "a line that is no ok, detail or verdict: $(cat "$out")"
awk 'length > 80' "$out" | grep -q . && e2e_fail "a line wider than 80 columns: $(awk 'length > 80' "$out")"
[ "$(tail -n 1 "$out")" = "Verdict: the simulator works; it tests no cable, port or ECU." ] ||
    e2e_fail "verdict: $(tail -n 1 "$out")"
for text in 0261204947 1267357092 "V4.2 R1002"; do
    grep -qx "      $text" "$out" || e2e_fail "identification text $text not shown"
done
# The eleven values between the live data line and the fault memory line,
# in the console's formats (tabs to multiples of eight).
values=$(sed -n '/^ok    live data/,/^ok    fault memory/p' "$out" | sed '1d;$d')
[ "$(wc -l <<<"$values")" = 11 ] || e2e_fail "not eleven values: $values"
for label in "Revs:           " "Water temp:     " "Air temp:       " "Throttle:       " "Mass air flow:  " \
    "Ign. advance:   " "Injector time:  " "Battery:        " "Speed:          " "Lambda:         " \
    "Int. lambda:    "; do
    grep -qF -- "      $label" <<<"$values" || e2e_fail "no '$label' value line: $values"
done

# On a terminal: the same lines in colour, the terminal left as it was, no
# title and no clearing of the screen.
e2e_start "$corvane" --check sim || e2e_fail "tmux session did not start"
e2e_wait_exit 40 || e2e_fail "still running"
[ "$(e2e_status)" = 0 ] || e2e_fail "on a terminal: exit status $(e2e_status)"
e2e_screen | grep -qx "Verdict: the simulator works; it tests no cable, port or ECU." ||
    e2e_fail "on a terminal: no verdict"
e2e_screen_colours | grep -qF $'\e[32mok' || e2e_fail "on a terminal: the ok words are not green"
e2e_screen | grep -qF "Corvane console version" && e2e_fail "the console's banner was printed"
e2e_terminal_restored || e2e_fail "terminal modes changed: $(e2e_terminal_modes)"
e2e_pass
