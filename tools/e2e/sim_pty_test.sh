#!/usr/bin/env bash
# The console on a pseudo-terminal served by corvane-sim in real time, with
# the ECU's own timing: the whole session from the wake-up to "q", and
# corvane-sim finds nothing to object to in what the console sent; then a
# second run of the console on the same device.
# Usage: sim_pty_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim_lib.sh"
corvane=${1:?usage: sim_pty_test.sh path/to/corvane}
sim_binary=$(sim_find_binary "$corvane")
[ -x "$sim_binary" ] || e2e_fail "no corvane-sim at $sim_binary"

sim_pty_start "$sim_binary" --sim "$E2E_PATIENT_ECU" || e2e_fail "corvane-sim did not start"
e2e_start "$corvane" "$SIM_DEVICE" || e2e_fail "tmux session did not start"
sim_check_console_session "$SIM_TRACE" "over the pseudo-terminal"
e2e_stop

# The console started again on the same device wakes the ECU again, as a
# mechanic restarting it would: nothing of the last run is in the way.
passes=$(sim_passes "$SIM_TRACE")
e2e_start "$corvane" "$SIM_DEVICE" || e2e_fail "second run: tmux session did not start"
sim_wait_passes "$SIM_TRACE" $((passes + 3)) 60 || e2e_fail "second run: no 3 passes"
e2e_send_keys q
e2e_wait_exit 30 || e2e_fail "second run: still running after \"q\""
[ "$(e2e_status)" = 0 ] || e2e_fail "second run: exit status $(e2e_status)"
[ "$(sim_trace_count "$SIM_TRACE" '^wake-up: address 10')" = 2 ] || e2e_fail "second run: not woken again"
sim_check_screen "$SIM_TRACE" "second run"

sim_pty_stop || e2e_fail "corvane-sim did not end on SIGTERM"
[ "$SIM_EXIT" = 0 ] || e2e_fail "corvane-sim exit status $SIM_EXIT: $(cat "$SIM_OUT")"
grep -qx "protocol errors: 0" "$SIM_OUT" || e2e_fail "corvane-sim said: $(cat "$SIM_OUT")"
e2e_pass
