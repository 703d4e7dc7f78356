#!/usr/bin/env bash
# The interface gone under a running console, as a pulled USB cable: the
# corvane-sim that serves the console's pseudo-terminal is killed. The
# console says so at once on rows 23 and 24 with the system's reason and the check
# to run, every value shows that it is old, it no longer waits out
# time-outs (it waits for a key, costing no CPU), and "q" ends the run at
# once with status 0 and the terminal as it was.
# Usage: screen_interface_gone_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim_lib.sh"
source "$(dirname "$0")/robust_lib.sh"
trap 'sim_cleanup $?; robust_cleanup; e2e_cleanup' EXIT
corvane=${1:?usage: screen_interface_gone_test.sh path/to/corvane}
sim_binary=$(sim_find_binary "$corvane")
[ -x "$sim_binary" ] || e2e_fail "no corvane-sim at $sim_binary"

sim_pty_start "$sim_binary" --sim "$E2E_PATIENT_ECU" || e2e_fail "corvane-sim did not start"
e2e_start "$corvane" "$SIM_DEVICE" || e2e_fail "tmux session did not start"
pid=$(e2e_pid) || e2e_fail "no process"
sim_wait_passes "$SIM_TRACE" 5 60 || e2e_fail "$(sim_passes "$SIM_TRACE") passes, not 5"
e2e_row 5 | grep -qE '^Revs: +[0-9]+ rpm' || e2e_fail "no engine speed before the unplug: '$(e2e_row 5)'"

kill -KILL "$SIM_PID"
wait "$SIM_PID" 2>/dev/null
SIM_PID=
# A hung-up line brings no error of its own: the device is gone.
gone="The interface is gone: No such device. Hit 'q' to quit, then run 'corvane --check $SIM_DEVICE'."
# Rows 23 and 24, where the line wraps at the 80th column.
message_rows() { echo "$(e2e_row 23)$(e2e_row 24)"; }
# Said within the read that failed: one read time-out at most.
e2e_wait_for "The interface is gone" 4 || e2e_fail "4 s after the unplug nothing says the interface is gone"
[ "$(message_rows)" = "$gone" ] || e2e_fail "rows 23 and 24 are '$(message_rows)', not '$gone'"
for row in 5 6 7 8 9 10; do
    text=$(e2e_row "$row")
    case "${text//m^3/}" in
    *[0-9]*) e2e_fail "row $row still shows a value as if live: '$text'" ;;
    esac
done
[ "$(e2e_row 5)" = "Revs:           -- rpm                  Water temp:     -- degrees" ] ||
    e2e_fail "row 5 is '$(e2e_row 5)'"

used=$(cpu_over_window "$pid") || e2e_fail "the console ended when the interface went"
echo "interface gone: ${used}/100 s CPU in ${WINDOW} s"
[ "$used" -le "$MAX_CPU_CENTISECONDS" ] || e2e_fail "the console spins: ${used}/100 s CPU in ${WINDOW} s"
robust_quit_at_once "interface gone"
[ "$(e2e_row 22)" = "Bye..." ] || e2e_fail "row 22 is '$(e2e_row 22)', not Bye..."
[ "$(message_rows)" = "$gone" ] || e2e_fail "after q rows 23 and 24 are '$(message_rows)'"
e2e_pass
