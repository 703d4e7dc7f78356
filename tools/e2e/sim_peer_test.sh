#!/usr/bin/env bash
# corvane-sim driven by a tester of the same protocol family that is not
# the console (peer_tester.py): a line set to 4800 baud through TCSETS2 and
# BOTHER, a wake-up of break requests ended by a flush of the input queue
# alone, and the fault memory read in the turn such tools expect
# (fault_turn=ecu). Each session must go through with no protocol error,
# one wake-up, and the reads and the clear counted; the default turn stays
# the console's, which such a tester cannot follow.
# Usage: sim_peer_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim_lib.sh"
corvane=${1:?usage: sim_peer_test.sh path/to/corvane}
sim_binary=$(sim_find_binary "$corvane")
[ -x "$sim_binary" ] || e2e_fail "no corvane-sim at $sim_binary"
tester="$(dirname "$0")/peer_tester.py"
command -v python3 >/dev/null || e2e_fail "no python3 for the tester"
dir=$(e2e_scratch_dir)

# Patient as the other tests are, and no sync sent again while a loaded
# machine holds the tester off the CPU.
patient="$E2E_PATIENT_ECU,resync=2500"
contents=(--ram 2000=3c,41,7f,00 --faults 1c:04:00:00:03+,2d:08:00:00:46,05:00:00:00:0c)
expected=(--ram 2000:3c417f00 --codes 1c,2d,05)

# One case; says what went wrong and returns 1, so every case is run.
run_case()
{
    local what=$1 tester_options=$2 settings=$3 outcome=$4 tester_status
    sim_pty_start "$sim_binary" --zero-delay --sim "$patient$settings" --status "$dir/status" "${contents[@]}" ||
        { echo "FAIL: $what: corvane-sim did not start: $(cat "$dir/pty.err")" >&2; return 1; }
    # shellcheck disable=SC2086
    timeout 120 python3 "$tester" $tester_options "${expected[@]}" "$SIM_DEVICE" >"$dir/tester.out" 2>"$dir/tester.err"
    tester_status=$?
    sim_pty_stop || { echo "FAIL: $what: corvane-sim did not end on SIGTERM" >&2; return 1; }
    local why=
    if [ -z "$outcome" ]; then
        if [ "$tester_status" != 0 ]; then
            why="the tester failed ($tester_status): $(cat "$dir/tester.err")"
        elif [ "$SIM_EXIT" != 0 ] || ! grep -qx "protocol errors: 0" "$SIM_OUT"; then
            why="corvane-sim exit status $SIM_EXIT: $(cat "$SIM_OUT")"
        elif ! grep -q " wakeups=1 .* ram_reads=1 .* clears=1 errors=0" "$dir/status"; then
            why="status $(cat "$dir/status")"
        fi
    elif [ "$tester_status" != 1 ] || ! grep -qF -- "FAIL: $outcome" "$dir/tester.err"; then
        why="the tester ended with $tester_status and '$(cat "$dir/tester.err")', not '$outcome'"
    fi
    [ -z "$why" ] && return 0
    echo "FAIL: $what: $why" >&2
    return 1
}

# what | tester options | corvane-sim settings | what the tester must say
# ("" for a whole session)
failed=0
while IFS='|' read -r what tester_options settings outcome; do
    run_case "$what" "$tester_options" "$settings" "$outcome" || failed=$((failed + 1))
done <<'CASES'
speed set through TCSETS2 with BOTHER|--speed termios2 --wake ioflush --faults console||
wake-up ended by an input flush|--speed termios --wake iflush --faults console||
fault read in the ECU's turn|--speed termios --wake ioflush --faults ecu|,fault_turn=ecu|
all three, and input flushes after the set-up and before each request|--speed termios2 --wake iflush --faults ecu --flush-often|,fault_turn=ecu|
the default turn is the console's|--speed termios --wake ioflush --faults ecu||fault read: no length byte of frame after the acknowledgement of fault frame 1
CASES

[ "$failed" = 0 ] || e2e_fail "$failed of the cases failed"
e2e_pass
