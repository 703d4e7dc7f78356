#!/usr/bin/env bash
# The console against the simulated ECU built into it ("corvane sim") with
# no delay of the line and a gap of 1 ms between the ECU's bytes (enough
# to keep the trace small): the whole session from the wake-up to "q",
# checked against the simulator's trace, with its mark on row 11.
# Usage: sim_inprocess_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim_lib.sh"
corvane=${1:?usage: sim_inprocess_test.sh path/to/corvane}

trace="$(e2e_scratch_dir)/inprocess.trace"
settings="byte=0,gap=1,delay=0,w1=0,w2=0,w3=0,first=0,$E2E_PATIENT_ECU,trace=$trace"
e2e_start env "CORVANE_SIM=$settings" "$corvane" sim || e2e_fail "tmux session did not start"
sim_check_console_session "$trace" "in-process" marked
e2e_pass
