#!/usr/bin/env bash
# corvane.exe under wine on a COM port: the prefix's com5 is mapped to the
# pseudo-terminal that corvane-sim serves the simulated interface and ECU
# on. The console must get through the wake-up, the identification and the
# live passes there, send the clear request on "d" and quit on "q", with
# nothing sent that the simulated ECU counts as a protocol error. Wine
# cannot drive DTR or RTS on a pseudo-terminal nor enforce the exclusive
# open, so neither is looked at.
# Usage: wine_com_pty.sh path/to/corvane.exe path/to/corvane-sim   (WINEPREFIX set)
set -u
source "$(dirname "$0")/wine_lib.sh"
corvane=${1:?usage: wine_com_pty.sh path/to/corvane.exe path/to/corvane-sim}
sim_program=${2:?usage: wine_com_pty.sh path/to/corvane.exe path/to/corvane-sim}
source "$(dirname "$0")/wine_live_screen.sh"

sim_trace="$(e2e_scratch_dir)/corvane-sim.trace"

# The console draws the ECU ID row before it answers key byte 2, and each
# call to wine's console host takes milliseconds (tens under load), where a
# Windows console takes microseconds: the ECU here is a patient one.
wine_com_far_side 5 "$sim_program" --errors --trace "$sim_trace" --sim "$E2E_PATIENT_ECU"

wine_start "$corvane" 5 || e2e_fail "tmux session did not start"
e2e_wait_for "Attempting to open the comms port '\\\\.\\com5'..." || e2e_fail "no attempt line"
e2e_wait_for "Successfully opened port!" 20 || e2e_fail "com5 did not open"
expect_live_screen
[ -z "$(e2e_row 11)" ] || e2e_fail "row 11 of a run on a COM port is '$(e2e_row 11)', not blank"
expect_other_keys_ignored

# "d" sends the clear request to the ECU over the port.
e2e_send_text d
deadline=$((SECONDS + E2E_TIMEOUT))
until grep -q "tester frame: title 05" "$sim_trace" 2>/dev/null; do
    [ "$SECONDS" -ge "$deadline" ] && e2e_fail "no clear request reached the ECU after d"
    sleep 0.05
done
expect_spinner_turns
expect_quit_on_q
kill -0 "$WINE_FAR_PID" 2>/dev/null || e2e_fail "corvane-sim ended during the run: $(cat "$WINE_FAR_OUTPUT")"

# Stopped as a user would; it then lists what it objected to.
kill -TERM "$WINE_FAR_PID"
deadline=$((SECONDS + E2E_TIMEOUT))
while kill -0 "$WINE_FAR_PID" 2>/dev/null; do
    [ "$SECONDS" -ge "$deadline" ] && e2e_fail "corvane-sim did not end on SIGTERM"
    sleep 0.05
done
wait "$WINE_FAR_PID"
sim_status=$?
WINE_FAR_PID=""
[ "$sim_status" = 0 ] ||
    e2e_fail "corvane-sim exit status $sim_status: $(cat "$WINE_FAR_OUTPUT"); its trace ends:
$(tail -n 30 "$sim_trace" 2>/dev/null)"
grep -qx "protocol errors: 0" "$WINE_FAR_OUTPUT" || e2e_fail "corvane-sim said: $(cat "$WINE_FAR_OUTPUT")"
e2e_pass
