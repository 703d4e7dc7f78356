#!/usr/bin/env bash
# Keys a terminal sends as more than the letter, against the simulated ECU
# built into corvane: Alt+q and Alt+d (ESC and the letter) neither end the
# run nor clear the fault memory, so the next read of the fault memory still
# shows its faults; Ctrl-Space (NUL) with a "q" typed at once behind it ends
# the run, as the "q" alone would.
# Usage: sim_keys_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim_lib.sh"
corvane=${1:?usage: sim_keys_test.sh path/to/corvane}

trace="$(e2e_scratch_dir)/keys.trace"
settings="byte=0,gap=1,delay=0,w1=0,w2=0,w3=0,first=0,$E2E_PATIENT_ECU,trace=$trace"
e2e_start env "CORVANE_SIM=$settings" "$corvane" sim || e2e_fail "tmux session did not start"
sim_wait_passes "$trace" 21 90 || e2e_fail "$(sim_passes "$trace") passes, not 21"
faults=$(e2e_screen | sed -n '14,20p')
[ -n "$(e2e_row 13)" ] || e2e_fail "no fault shown on row 13 after the first read of the fault memory"

# Each Alt key in a write of its own, ESC and the letter together.
for key in M-q M-d M-Q M-D; do
    e2e_send_keys "$key"
    sleep 0.1
done
passes=$(sim_passes "$trace")
# A full cycle of 20 passes has read and drawn the fault memory again.
sim_wait_passes "$trace" $((passes + 22)) 90 || e2e_fail "the passes stopped after Alt+q: status $(e2e_status)"
[ -z "$(e2e_status)" ] || e2e_fail "the run ended on Alt+q: status $(e2e_status)"
[ "$(sim_trace_count "$trace" '^fault memory cleared')" = 0 ] || e2e_fail "Alt+d cleared the fault memory"
[ "$(e2e_screen | sed -n '14,20p')" = "$faults" ] ||
    e2e_fail "the fault rows changed after Alt+d: $(e2e_screen | sed -n '14,20p')"

# NUL and "q" in one write, as when both are typed at once. (How many
# passes that costs is the fake platform's to pin: here the ECU answers
# faster than a loaded machine runs tmux.)
e2e_tmux send-keys -t "$E2E_TARGET" -H 00 71 || e2e_fail "tmux did not send Ctrl-Space and q"
e2e_wait_exit 30 || e2e_fail "still running after Ctrl-Space and q"
[ "$(e2e_status)" = 0 ] || e2e_fail "exit status $(e2e_status) after Ctrl-Space and q, not 0"
[ "$(e2e_row 22)" = "Bye..." ] || e2e_fail "row 22 is '$(e2e_row 22)', not Bye..."
e2e_terminal_restored || e2e_fail "terminal modes changed: $(e2e_terminal_modes)"
e2e_pass
