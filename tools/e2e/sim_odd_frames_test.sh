#!/usr/bin/env bash
# The console over corvane-sim when every reply to a RAM read carries a
# length byte that does not fit: longer than the frame buffer, 0x80 and up,
# or 0. It must take such frames in without harm and keep its passes going,
# and still end on "q" with status 0.
# Usage: sim_odd_frames_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim_lib.sh"
corvane=${1:?usage: sim_odd_frames_test.sh path/to/corvane}
sim_binary=$(sim_find_binary "$corvane")
[ -x "$sim_binary" ] || e2e_fail "no corvane-sim at $sim_binary"

for length in 7F 10 80 FF 00; do
    what="length $length"
    sim_pty_start "$sim_binary" --zero-delay --sim "$E2E_PATIENT_KEY" --odd "ram:*:0x$length" || e2e_fail "$what: corvane-sim did not start"
    e2e_start "$corvane" "$SIM_DEVICE" || e2e_fail "$what: tmux session did not start"
    sim_wait_passes "$SIM_TRACE" 5 60 || e2e_fail "$what: $(sim_passes "$SIM_TRACE") passes, not 5"
    e2e_send_keys q
    e2e_wait_exit 30 || e2e_fail "$what: still running 30 s after \"q\""
    [ "$(e2e_status)" = 0 ] || e2e_fail "$what: exit status $(e2e_status)"
    [ "$(e2e_row 22)" = "Bye..." ] || e2e_fail "$what: row 22 is '$(e2e_row 22)'"
    e2e_stop
    sim_pty_stop || e2e_fail "$what: corvane-sim did not end on SIGTERM"
done
e2e_pass
