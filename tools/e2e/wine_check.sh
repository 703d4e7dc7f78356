#!/usr/bin/env bash
# corvane.exe --check under wine: the built-in simulated ECU gives every
# check ok (the echo may come late on a busy machine, and that alone is
# warned of), the identification text and exit status 0, in a console and
# into a file; a COM port that does not exist gives the COM ports Windows
# lists and status 1.
# Usage: wine_check.sh path/to/corvane.exe   (WINEPREFIX set)
set -u
source "$(dirname "$0")/wine_lib.sh"
corvane=${1:?usage: wine_check.sh path/to/corvane.exe}
out="$(e2e_scratch_dir)/check.out"
export CORVANE_SIM=$E2E_PATIENT_ECU

# Wine's console: the report is longer than the window, so its end is
# what stands.
wine_start "$corvane" --check sim || e2e_fail "tmux session did not start"
e2e_wait_exit 90 || e2e_fail "still running"
[ "$(e2e_status)" = 0 ] || e2e_fail "exit status $(e2e_status)"
# The simulated interface answers in this computer's time: on a busy
# machine wine may hand an echo over late, which the check rightly warns
# of. That warning, and no other, is the machine's, not the program's.
VERDICT="Verdict: the simulator works; it tests no cable, port or ECU."
LATE_VERDICT="Verdict: the simulator works; see the warning above."
e2e_screen | grep -qxF -e "$VERDICT" -e "$LATE_VERDICT" || e2e_fail "no verdict: $(e2e_screen)"
e2e_screen | grep -q $'\e' && e2e_fail "colour sequences in wine's console"
e2e_stop

# Into a file: every line, plain.
wine "$corvane" --check sim >"$out" 2>/dev/null
status=$?
tr -d '\r' <"$out" >"$out.unix"
[ "$status" = 0 ] || e2e_fail "into a file: exit status $status: $(cat "$out.unix")"
verdict=$VERDICT
if grep -qE '^warn  echo           10 of 10 back unchanged, late: ' "$out.unix"; then
    echo "the echo came late on this machine: $(grep '^warn  echo ' "$out.unix")"
    verdict=$LATE_VERDICT
else
    grep -qE "^ok    echo " "$out.unix" || e2e_fail "into a file: no ok line for echo: $(cat "$out.unix")"
fi
for line in "ok    device         the built-in simulated interface and ECU" "      0261204947" "      V4.2 R1002" \
    "ok    live data      one pass, engine cranking (220 rpm); battery 10.4 V:" "$verdict"; do
    grep -qxF -- "$line" "$out.unix" || e2e_fail "into a file: no line '$line': $(cat "$out.unix")"
done
for check in settings break wake-up identification "fault memory" exchange; do
    grep -qE "^ok    $check " "$out.unix" || e2e_fail "into a file: no ok line for $check: $(cat "$out.unix")"
done
[ "$(grep -c '^warn  ' "$out.unix")" -le 1 ] || e2e_fail "into a file: more than the echo's warning: $(cat "$out.unix")"
grep -q $'\e' "$out.unix" && e2e_fail "into a file: colour sequences"

wine "$corvane" --check 9 >"$out" 2>/dev/null
status=$?
tr -d '\r' <"$out" >"$out.unix"
[ "$status" = 1 ] || e2e_fail "COM9: exit status $status: $(cat "$out.unix")"
[ "$(head -n 1 "$out.unix")" = "FAIL  device         COM9 does not exist" ] || e2e_fail "COM9: $(cat "$out.unix")"
grep -qE "^      (the COM ports Windows lists:|Windows lists no COM port)$" "$out.unix" ||
    e2e_fail "COM9: no word on the COM ports: $(cat "$out.unix")"
e2e_pass
