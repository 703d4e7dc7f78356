#!/usr/bin/env bash
# The console over corvane-sim when the ECU answers one byte of a read-RAM
# request with a wrong complement: the failure is named once, right after
# the spinner, the frame still goes out whole, the ECU still answers, and
# the passes go on with every value shown as served.
# Usage: sim_fault_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim_lib.sh"
corvane=${1:?usage: sim_fault_test.sh path/to/corvane}
sim_binary=$(sim_find_binary "$corvane")
[ -x "$sim_binary" ] || e2e_fail "no corvane-sim at $sim_binary"

# Tester frames 0 to 2 acknowledge the three identification frames; frame 3
# is the first pass's first read, and byte 2 its title.
sim_pty_start "$sim_binary" --zero-delay --sim "$E2E_PATIENT_KEY" --wrong complement:3:2 --xor 0x01 ||
    e2e_fail "corvane-sim did not start"
e2e_start "$corvane" "$SIM_DEVICE" || e2e_fail "tmux session did not start"
sim_wait_passes "$SIM_TRACE" 5 60 || e2e_fail "$(sim_passes "$SIM_TRACE") passes, not 5"
fourth=$(sim_notes "$SIM_TRACE" | grep '^tester frame:' | sed -n 4p)
case $fourth in
"tester frame: title 01,"*) ;;
*) e2e_fail "tester frame 3 is not the first read: '$fourth'" ;;
esac

case $(e2e_row 3) in
"Hit 'q' to quit "[\\\|/-]"Error in ram address frame tx") ;;
*) e2e_fail "row 3 is '$(e2e_row 3)', not the spinner and the message" ;;
esac
[ "$(e2e_screen | grep -c 'Error in')" = 1 ] || e2e_fail "more than the one message: $(e2e_screen)"
[ -z "$(e2e_row 4)" ] || e2e_fail "row 4 is '$(e2e_row 4)'"

e2e_send_keys q
e2e_wait_exit 30 || e2e_fail "still running after \"q\""
[ "$(e2e_status)" = 0 ] || e2e_fail "exit status $(e2e_status) after \"q\""
sim_check_screen "$SIM_TRACE" "after the wrong complement"
sim_pty_stop || e2e_fail "corvane-sim did not end on SIGTERM"
[ "$SIM_EXIT" = 0 ] || e2e_fail "corvane-sim exit status $SIM_EXIT: $(cat "$SIM_OUT")"
e2e_pass
