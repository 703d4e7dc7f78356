#!/usr/bin/env bash
# An ECU that falls silent in the middle of a run (the simulated ECU stops
# answering at the first RAM reply of the 13th pass): within a read's
# time-out, long before the pass's reads have all timed out, every value
# line shows that it is old, the line of a missing reply ("--" in bright
# white) with its text kept; the fault rows and the identification row stay
# as they were, and "q" ends the run at once.
# Usage: screen_silent_ecu_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim_lib.sh"
source "$(dirname "$0")/robust_lib.sh"
trap 'sim_cleanup $?; robust_cleanup; e2e_cleanup' EXIT
corvane=${1:?usage: screen_silent_ecu_test.sh path/to/corvane}
trace="$(e2e_scratch_dir)/silent.trace"

e2e_start env "CORVANE_SIM=$E2E_PATIENT_ECU,silent=ram:24:0,trace=$trace" "$corvane" sim ||
    e2e_fail "tmux did not start"
# Passes the ECU answers: live values.
sim_wait_passes "$trace" 10 60 || e2e_fail "$(sim_passes "$trace") passes, not 10"
e2e_row 5 | grep -qE '^Revs: +[0-9]+ rpm' || e2e_fail "no engine speed before the silence: '$(e2e_row 5)'"
fixed=$(e2e_screen | sed -n -e '14,20p' -e '22p')
# The 13th pass's first request: the ECU answers it no more.
sim_wait_trace "$trace" '^tester frame: title 01,' 25 60 || e2e_fail "$(sim_passes "$trace") passes, not 12"
silent_from=$SECONDS

old_rows()
{
    local row text
    for row in 5 6 7 8 9 10; do
        text=$(e2e_row "$row")
        case "${text//m^3/}" in
        *[0-9]*) return 1 ;;
        esac
    done
}
deadline=$((silent_from + 5))
until old_rows; do
    [ "$SECONDS" -ge "$deadline" ] && e2e_fail "$((SECONDS - silent_from)) s into the silence the values still show as live:
$(e2e_screen)"
    sleep 0.1
done
echo "the values showed as old $((SECONDS - silent_from)) s into the silence"
[ "$(e2e_row 5)" = "Revs:           -- rpm                  Water temp:     -- degrees" ] ||
    e2e_fail "row 5 is '$(e2e_row 5)'"
[ "$(e2e_row 10)" = "Int. lambda:    -- %" ] || e2e_fail "row 10 is '$(e2e_row 10)'"
# The palette's bright white, which no value's colour rule gives: the last
# foreground colour set before the battery's line.
colour=$(e2e_colour_of 8 "Battery:")
[ "$colour" = $'\e[97m' ] || e2e_fail "the battery's line is in colour '$(printf '%s' "$colour" | cat -v)', not bright white (97)"
[ "$(e2e_screen | sed -n -e '14,20p' -e '22p')" = "$fixed" ] || e2e_fail "the fault or identification rows changed:
$(e2e_screen)"
# Still inside the silent pass: its reads go on timing out.
[ "$(sim_trace_count "$trace" '^tester frame: title 01,')" = 25 ] || e2e_fail "the silent pass has ended already"

robust_quit_at_once "silent ECU"
e2e_wait_for "Bye..." 1 || e2e_fail "no Bye..."
e2e_pass
