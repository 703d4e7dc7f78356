#!/usr/bin/env bash
# Two checks in a row against one corvane-sim on a pseudo-terminal: the
# first leaves the ECU in its session; the second waits for the line to be
# quiet, by which time the ECU has dropped that session, so none of its
# test bytes reach the ECU as a frame: no protocol error on the simulator's
# side, and both checks sound.
# Usage: check_twice_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim_lib.sh"
corvane=${1:?usage: check_twice_test.sh path/to/corvane}
sim_binary=$(sim_find_binary "$corvane")
[ -x "$sim_binary" ] || e2e_fail "no corvane-sim at $sim_binary"

# The real ECU's session time-out, the simulator's own; the rest patient.
sim_pty_start "$sim_binary" --sim "$E2E_PATIENT_ECU,session=1000" || e2e_fail "corvane-sim did not start"
for run in first second; do
    out="$(e2e_scratch_dir)/$run.out"
    "$corvane" --check "$SIM_DEVICE" >"$out" 2>&1
    status=$?
    [ "$status" = 0 ] || e2e_fail "$run check: exit status $status: $(cat "$out")"
    grep -qE "^ok    exchange " "$out" || e2e_fail "$run check: exchange: $(cat "$out")"
    grep -qE "^(warn  |FAIL  )line " "$out" && e2e_fail "$run check: the line was not quiet: $(cat "$out")"
done
sim_pty_stop || e2e_fail "corvane-sim did not end on SIGTERM"
grep -qx "protocol errors: 0" "$SIM_OUT" || e2e_fail "corvane-sim said: $(cat "$SIM_OUT")"
[ "$SIM_EXIT" = 0 ] || e2e_fail "corvane-sim's exit status $SIM_EXIT"
[ "$(sim_trace_count "$SIM_TRACE" 'no tester frame for 1000 ms: session over')" -ge 1 ] ||
    e2e_fail "the simulator never dropped the first check's session"
e2e_pass
