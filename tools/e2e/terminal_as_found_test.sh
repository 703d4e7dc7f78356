#!/usr/bin/env bash
# The terminal is given back as it was found, however the run ends ("q",
# a port that cannot be opened, SIGTERM): what the shell prints next is in
# the terminal's own colours, not the run's white on black, and the window
# title is the one the terminal had before.
# Usage: terminal_as_found_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
corvane=$(realpath "${1:?usage: terminal_as_found_test.sh path/to/corvane}")

TITLE="the shell's own title"
PROMPT='prompt$'

# The run between a shell's title and the shell's next prompt; $1: what
# ends it (q, refused, TERM), the rest: corvane's arguments.
run_between_prompts()
{
    local how=$1
    shift
    e2e_start bash -c 'printf "\033]0;%s\007" "$0"; "$1" "${@:3}"; echo "$2"' "$TITLE" "$corvane" "$PROMPT" "$@" ||
        e2e_fail "$how: tmux session did not start"
    e2e_wait_for "Corvane console version 1.01b" || e2e_fail "$how: the console did not start"
    case $how in
    q)
        e2e_wait_for "Int. lambda:" 30 || e2e_fail "q: no live values"
        e2e_send_keys q
        ;;
    TERM)
        e2e_wait_for "Int. lambda:" 30 || e2e_fail "TERM: no live values"
        local wrapper child
        wrapper=$(e2e_pid) || e2e_fail "TERM: no process"
        child=$(pgrep -P "$wrapper" -x corvane) || e2e_fail "TERM: no corvane under the shell"
        kill -TERM "$child"
        ;;
    esac
    e2e_wait_exit 30 || e2e_fail "$how: still running"
    e2e_wait_for "$PROMPT" 5 || e2e_fail "$how: the shell's prompt never came"
}

# The colours in force where the text (its last place on the screen)
# begins, as "FOREGROUND BACKGROUND" SGR codes ("default default" for the
# terminal's own): the screen's SGRs up to there, as capture-pane -e gives
# them, carried over from row to row.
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

# The prompt is in the terminal's own colours; the pane's title is the
# shell's.
expect_as_found()
{
    local how=$1 colours title
    colours=$(colours_at "$PROMPT")
    echo "$how: the prompt after the run in colours: $colours"
    [ "$colours" = "default default" ] || e2e_fail "$how: the prompt is drawn in the run's colours: $colours"
    title=$(e2e_tmux display-message -p -t "$E2E_TARGET" '#{pane_title}')
    echo "$how: pane title '$title'"
    [ "$title" = "$TITLE" ] || e2e_fail "$how: the pane title is '$title', not '$TITLE'"
}

run_between_prompts q sim
[ "$(e2e_row 22)" = "Bye..." ] || e2e_fail "q: row 22 is '$(e2e_row 22)', not Bye..."
[ "$(colours_at "Bye...")" = "97 40" ] || e2e_fail "q: Bye... is in $(colours_at "Bye..."), not bright white on black"
expect_as_found q
e2e_stop

run_between_prompts refused /dev/nonexistent-port
e2e_screen | grep -qF "Unable to open serial port; quiting." || e2e_fail "refused: no refusal"
expect_as_found refused
e2e_stop

run_between_prompts TERM sim
expect_as_found TERM
e2e_stop
e2e_pass
