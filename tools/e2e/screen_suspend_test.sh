#!/usr/bin/env bash
# Ctrl-Z under a running console, then "fg", from an interactive shell: the
# stopped console gives the shell its terminal back whole (its modes, its
# colours and its window title, the shell's lines under the screen); "fg"
# takes them again and draws the whole screen anew, with nothing of the
# shell's text left in it. "q" ends the run as ever, status 0, and the
# shell's prompt after it is in the terminal's own colours.
# Usage: screen_suspend_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim_lib.sh"
corvane=$(realpath "${1:?usage: screen_suspend_test.sh path/to/corvane}")
trace="$(e2e_scratch_dir)/suspend.trace"

TITLE="the shell's own title"
PROMPT='prompt$'
SCREEN_TITLE="Corvane console version 1.0b - Bosch 2.10.4 - simulated ECU"

# The screen with the spinner's character left out.
still_screen() { e2e_screen | sed '4s/^\(Hit .q. to quit\) .$/\1/'; }

pane_title() { e2e_tmux display-message -p -t "$E2E_TARGET" '#{pane_title}'; }

# The colours in force where the text (its last place on the screen)
# begins, as "FOREGROUND BACKGROUND" SGR codes ("default default" for the
# terminal's own), from the screen's SGRs up to there.
colours_at()
{
    e2e_screen_colours | python3 -c '
import re, sys
screen, text = sys.stdin.read(), sys.argv[1]
fg = bg = "default"
for m in re.finditer(r"\x1b\[([0-9;]*)m", screen[:screen.rindex(text)]):
    for code in (int(c) for c in (m.group(1) or "0").split(";") if c):
        if code == 0: fg = bg = "default"
        elif code == 39: fg = "default"
        elif code == 49: bg = "default"
        elif 30 <= code <= 37 or 90 <= code <= 97: fg = str(code)
        elif 40 <= code <= 47 or 100 <= code <= 107: bg = str(code)
print(fg, bg)' "$1"
}

# Waits until the shell's prompt is the last text on the screen.
wait_for_prompt()
{
    local deadline=$((SECONDS + E2E_TIMEOUT))
    until [ "$(e2e_screen | sed '/^$/d' | tail -n 1)" = "$PROMPT" ]; do
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.05
    done
}

e2e_start env "PS1=$PROMPT " bash --norc --noprofile -i || e2e_fail "tmux did not start"
e2e_wait_for "$PROMPT" || e2e_fail "no shell prompt"
e2e_send_text "printf '\\033]0;%s\\007' \"$TITLE\"; CORVANE_SIM=$E2E_PATIENT_ECU,engine=0,trace=$trace $(printf '%q' "$corvane") sim"
e2e_send_keys Enter
sim_wait_passes "$trace" 22 60 || e2e_fail "$(sim_passes "$trace") passes, not 22"
[ "$(pane_title)" = "$SCREEN_TITLE" ] || e2e_fail "running: the title is '$(pane_title)'"
before=$(still_screen)

e2e_send_keys C-z
e2e_wait_for "Stopped" || e2e_fail "Ctrl-Z: the shell did not say the job stopped"
wait_for_prompt || e2e_fail "Ctrl-Z: the shell's prompt is not the last text on the screen"
colours=$(colours_at "$PROMPT")
[ "$colours" = "default default" ] || e2e_fail "Ctrl-Z: the shell's prompt is in the console's colours: $colours"
[ "$(pane_title)" = "$TITLE" ] || e2e_fail "Ctrl-Z: the title is '$(pane_title)', not the shell's"
# The shell's lines went under the screen, not into it: the identification
# row stands above them, however far the terminal scrolled.
e2e_screen | awk '/ECU ID:/ { id = NR } /Stopped/ { stopped = NR } END { exit !(id && stopped > id) }' ||
    e2e_fail "Ctrl-Z: the shell's lines landed in the screen:
$(e2e_screen)"
stopped_at=$(sim_passes "$trace")
sleep 1
[ "$(sim_passes "$trace")" -le $((stopped_at + 1)) ] || e2e_fail "Ctrl-Z: the passes went on"

e2e_send_text "fg"
e2e_send_keys Enter
deadline=$((SECONDS + 10))
until [ "$(still_screen)" = "$before" ]; do
    [ "$SECONDS" -ge "$deadline" ] && e2e_fail "fg: the screen is not drawn again:
$(diff <(echo "$before") <(still_screen))"
    sleep 0.1
done
[ "$(pane_title)" = "$SCREEN_TITLE" ] || e2e_fail "fg: the title is '$(pane_title)', not the console's"
sim_wait_passes "$trace" $((stopped_at + 3)) 20 || e2e_fail "fg: the passes did not go on"

e2e_send_keys q
wait_for_prompt || e2e_fail "q: no prompt after the run"
e2e_send_text 'echo "status=$?"'
e2e_send_keys Enter
e2e_wait_for "status=0" || e2e_fail "q: the console did not end with status 0: $(e2e_screen)"
[ "$(colours_at "status=0")" = "default default" ] || e2e_fail "q: the shell's text after the run is in colours $(colours_at "status=0")"
[ "$(pane_title)" = "$TITLE" ] || e2e_fail "q: the title is '$(pane_title)', not the shell's"
e2e_pass
