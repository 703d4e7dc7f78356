#!/usr/bin/env bash
# The console on a pseudo-terminal served by corvane-sim in real time, with
# the ECU's own timing: the whole session from the wake-up to "q", and
# corvane-sim finds nothing to object to in what the console sent.
# Usage: sim_pty_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim_lib.sh"
corvane=${1:?usage: sim_pty_test.sh path/to/corvane}
sim_binary=$(sim_find_binary "$corvane")
[ -x "$sim_binary" ] || e2e_fail "no corvane-sim at $sim_binary"

sim_pty_start "$sim_binary" || e2e_fail "corvane-sim did not start"
e2e_start "$corvane" "$SIM_DEVICE" || e2e_fail "tmux session did not start"
sim_check_console_session "$SIM_TRACE" "over the pseudo-terminal"

sim_pty_stop || e2e_fail "corvane-sim did not end on SIGTERM"
[ "$SIM_EXIT" = 0 ] || e2e_fail "corvane-sim exit status $SIM_EXIT: $(cat "$SIM_OUT")"
grep -qx "protocol errors: 0" "$SIM_OUT" || e2e_fail "corvane-sim said: $(cat "$SIM_OUT")"
e2e_pass
