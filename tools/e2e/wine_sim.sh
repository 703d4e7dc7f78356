#!/usr/bin/env bash
# corvane.exe under wine on the built-in simulated ECU ("sim"): the live
# screen in the palette's colours, the simulated ECU's bar on row 11 and
# its window title, the ECU ID row with its marks, the spinner
# turning, and "q" ending the run with "Bye..." on row 22 and status 0.
# Usage: wine_sim.sh path/to/corvane.exe   (WINEPREFIX set)
set -u
source "$(dirname "$0")/wine_lib.sh"
corvane=${1:?usage: wine_sim.sh path/to/corvane.exe}

source "$(dirname "$0")/wine_live_screen.sh"

# As on a COM port under wine: the ECU ID row is drawn before key byte 2 is
# answered, and wine's console host is slow, so the ECU is a patient one.
export CORVANE_SIM=$E2E_PATIENT_ECU
wine_start "$corvane" sim || e2e_fail "tmux session did not start"
e2e_wait_for "Attempting to open the comms port '\\\\.\\comsim'..." || e2e_fail "no attempt line"
expect_live_screen "Corvane console version 1.0b - Bosch 2.10.4 - simulated ECU"
mark=" SIMULATED ECU: the values and faults shown come from the simulator, not a car"
[ "$(e2e_row 11)" = "$mark" ] || e2e_fail "row 11 is '$(e2e_row 11)', not the simulated ECU's bar"
e2e_row_colours 11 | grep -qE $'\e\\[([0-9]+;)*44m SIMULATED ECU' ||
    e2e_fail "the bar on row 11 is not on blue: $(e2e_row_colours 11 | cat -v)"
expect_other_keys_ignored
expect_quit_on_q
e2e_pass
