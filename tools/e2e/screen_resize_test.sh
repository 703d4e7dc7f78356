#!/usr/bin/env bash
# The terminal resized under a running console: from 80x25 to 60x20 the
# terminal shows one line saying the size the screen needs; back at 80x25
# the whole screen is there again as it was (the banner, the labels and
# values, the fault rows, the identification row); at 120x40 the same 80x25
# screen and nothing to the right of it or below it. "q" still ends the run.
# The simulated engine stands still (engine=0), so every row but the
# spinner's is the same from pass to pass.
# Usage: screen_resize_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim_lib.sh"
corvane=${1:?usage: screen_resize_test.sh path/to/corvane}
trace="$(e2e_scratch_dir)/resize.trace"

# The screen with the spinner's character left out.
still_screen() { e2e_screen | sed '4s/^\(Hit .q. to quit\) .$/\1/'; }

# Resizes the window and waits until it has the size.
resize_to()
{
    e2e_tmux resize-window -t e2e -x "$1" -y "$2" || e2e_fail "resize to $1x$2 refused"
    local deadline=$((SECONDS + 5))
    until [ "$(e2e_size)" = "$1 $2" ]; do
        [ "$SECONDS" -ge "$deadline" ] && e2e_fail "the window is $(e2e_size), not $1 $2"
        sleep 0.05
    done
}

# Waits until the screen is the one before the resizes (plus what a larger
# window adds: rows that are empty); fails with both screens otherwise.
expect_screen_back()
{
    local what=$1 deadline=$((SECONDS + 10)) now
    while :; do
        now=$(still_screen)
        [ "$(head -n 25 <<<"$now")" = "$before" ] && [ -z "$(sed -n '26,$p' <<<"$now" | tr -d ' \n')" ] && break
        [ "$SECONDS" -ge "$deadline" ] &&
            e2e_fail "$what: the screen is not the one before:
$(diff <(echo "$before") <(echo "$now"))"
        sleep 0.1
    done
    awk 'length($0) > 80 { exit 1 }' <<<"$now" || e2e_fail "$what: text right of the screen's 80 columns"
}

e2e_start env "CORVANE_SIM=$E2E_PATIENT_ECU,engine=0,trace=$trace" "$corvane" sim || e2e_fail "tmux did not start"
# Past the 20th pass: the fault rows are drawn.
sim_wait_passes "$trace" 22 60 || e2e_fail "$(sim_passes "$trace") passes, not 22"
sim_check_screen "$trace" "before the resizes" 5 6 7 8 9 10 13 14 15 16 17 18 19 21
before=$(still_screen)
[ -n "$(sim_row_of "$before" 13)" ] || e2e_fail "no fault on row 13 before the resizes"

resize_to 60 20
e2e_wait_row 0 "The terminal is 60x20; the screen needs at least 80x24." ||
    e2e_fail "at 60x20 row 0 is '$(e2e_row 0)'"
[ -z "$(e2e_screen | sed 1d | tr -d ' \n')" ] || e2e_fail "at 60x20 the line is not alone:
$(e2e_screen)"
# The passes go on underneath.
passes=$(sim_passes "$trace")
sim_wait_passes "$trace" $((passes + 2)) 20 || e2e_fail "the passes stopped at 60x20"
e2e_row 0 | grep -q '^The terminal is 60x20' || e2e_fail "a pass drew on the small terminal: $(e2e_screen)"

resize_to 80 25
expect_screen_back "back at 80x25"

resize_to 120 40
expect_screen_back "at 120x40"

e2e_send_keys q
e2e_wait_exit 30 || e2e_fail "still running after q"
[ "$(e2e_status)" = 0 ] || e2e_fail "exit status $(e2e_status) after q"
[ "$(e2e_row 22)" = "Bye..." ] || e2e_fail "row 22 is '$(e2e_row 22)', not Bye..."
sim_check_screen "$trace" "at the end" 5 6 7 8 9 10 13 14 15 16 17 18 19 21
e2e_terminal_restored || e2e_fail "terminal modes changed: $(e2e_terminal_modes)"
e2e_pass
