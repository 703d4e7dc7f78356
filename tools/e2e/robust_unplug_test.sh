#!/usr/bin/env bash
# An ECU unplugged in the middle of the loop: the simulator on its
# pseudo-terminal (corvane-sim, built beside corvane) is ended, which closes
# the far side for good. Every read then fails at once and must still wait
# out its time-out: the run costs no CPU, goes on, and "q" still ends it
# with status 0 and the terminal as it was.
# Usage: robust_unplug_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/robust_lib.sh"
corvane=$(realpath "${1:?usage: robust_unplug_test.sh path/to/corvane}")

robust_start_sim "$corvane" --sim "$E2E_PATIENT_ECU"
case $? in
2) echo "corvane-sim not built: the unplug during the loop is not tried"; e2e_pass ;;
1) e2e_fail "corvane-sim gave no device" ;;
esac
e2e_start "$corvane" "$robust_work/ecu" || e2e_fail "tmux session did not start"
pid=$(e2e_pid) || e2e_fail "no process"
e2e_wait_for "Revs:" 20 || e2e_fail "no live values from corvane-sim"
robust_stop_far_side
sleep 0.5
used=$(cpu_over_window "$pid") || e2e_fail "the process ended when the ECU was unplugged"
echo "unplugged in the loop: ${used}/100 s CPU in ${WINDOW} s"
[ "$used" -le "$MAX_CPU_CENTISECONDS" ] || e2e_fail "unplugged in the loop: ${used}/100 s CPU in ${WINDOW} s"
robust_quit_cleanly "unplugged run"

e2e_pass
