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

work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-robust-unplug.XXXXXX") || exit 1
sim_pid=
cleanup_helpers()
{
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$work"
}
trap 'cleanup_helpers; e2e_cleanup' EXIT

corvane_sim="$(dirname "$corvane")/../sim/corvane-sim"
if [ ! -x "$corvane_sim" ]; then
    echo "corvane-sim not built: the unplug during the loop is not tried"
    e2e_pass
fi
"$corvane_sim" --link "$work/ecu" >/dev/null 2>&1 &
sim_pid=$!
for _ in $(seq 100); do [ -e "$work/ecu" ] && break; sleep 0.05; done
[ -e "$work/ecu" ] || e2e_fail "corvane-sim gave no device"
e2e_start "$corvane" "$work/ecu" || e2e_fail "tmux session did not start"
pid=$(e2e_pid) || e2e_fail "no process"
e2e_wait_for "Revs:" 20 || e2e_fail "no live values from corvane-sim"
kill "$sim_pid"
wait "$sim_pid" 2>/dev/null
sim_pid=
sleep 0.5
used=$(cpu_over_window "$pid") || e2e_fail "the process ended when the ECU was unplugged"
echo "unplugged in the loop: ${used}/100 s CPU in ${WINDOW} s"
[ "$used" -le "$MAX_CPU_CENTISECONDS" ] || e2e_fail "unplugged in the loop: ${used}/100 s CPU in ${WINDOW} s"
start=$SECONDS
e2e_send_keys q
e2e_wait_exit "$QUIT_WITHIN" || e2e_fail "q did not end the unplugged run within ${QUIT_WITHIN} s"
echo "q ended the unplugged run after $((SECONDS - start)) s"
[ "$(e2e_status)" = 0 ] || e2e_fail "unplugged run: exit status $(e2e_status), not 0"
e2e_terminal_restored || e2e_fail "unplugged run: terminal modes changed: $(e2e_terminal_modes)"

e2e_pass
