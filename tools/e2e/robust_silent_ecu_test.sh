#!/usr/bin/env bash
# An interface with no ECU behind it: a pseudo-terminal that echoes every
# byte and answers none. No value line may show a number the ECU never
# sent: every value is "--" in bright white, the line's text kept; and "q"
# typed during a pass ends the run within 3 s.
# Usage: robust_silent_ecu_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/robust_lib.sh"
corvane=$(realpath "${1:?usage: robust_silent_ecu_test.sh path/to/corvane}")
helpers=()
trap 'stop_helpers; robust_cleanup; e2e_cleanup' EXIT

start_pty "$robust_work/pty-path"

e2e_start "$corvane" "$pty_line" || e2e_fail "tmux session did not start"
e2e_wait_for "No answer from the ECU. Run 'corvane --check $pty_line' to find out why." 15 ||
    e2e_fail "no word that the ECU did not answer"
# The first pass waits out every complement and both replies: about 32 s.
e2e_wait_for "Int. lambda:" 60 || e2e_fail "no pass ended"

for row in 5 6 7 8 9 10; do
    text=$(e2e_row "$row")
    # "m^3" is the air flow's unit, not a reading.
    case "${text//m^3/}" in
    *[0-9]*) e2e_fail "row $row shows a number from a reply that never came: '$text'" ;;
    esac
    case "$text" in
    *"-- "*) ;;
    *) e2e_fail "row $row has no '--': '$text'" ;;
    esac
done
[ "$(e2e_row 5)" = "Revs:           -- rpm                  Water temp:     -- degrees" ] ||
    e2e_fail "row 5 is '$(e2e_row 5)'"
# The palette's bright white, which no value's colour rule gives: the last
# foreground colour set before the battery's line (capture-pane writes a
# colour only where it changes, across rows too).
colour=$(e2e_colour_of 8 "Battery:")
[ "$colour" = $'\e[97m' ] || e2e_fail "the battery's line is in colour '$(printf '%s' "$colour" | cat -v)', not bright white (97)"

robust_quit_at_once "silent ECU, in a pass"
e2e_wait_for "Bye..." 1 || e2e_fail "no Bye..."
e2e_pass
