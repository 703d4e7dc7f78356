#!/usr/bin/env bash
# A port argument too long for the port name is refused with one line and
# status 1 before the screen or any port is touched; the longest argument
# that fits is still tried as a port.
# Usage: app_long_argument_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
corvane=${1:?usage: app_long_argument_test.sh path/to/corvane}

# "/" and 120 more: 121 characters.
too_long="/$(printf 'x%.0s' $(seq 120))"
e2e_start "$corvane" "$too_long" || e2e_fail "tmux session did not start"
e2e_wait_exit || e2e_fail "121 characters: still running"
[ "$(e2e_status)" = 1 ] || e2e_fail "121 characters: exit status $(e2e_status), not 1"
screen=$(e2e_screen)
[ "$(printf '%s\n' "$screen" | grep -c .)" = 1 ] || e2e_fail "121 characters: not one line"
printf '%s\n' "$screen" | grep -qF "longer than 120 characters" || e2e_fail "121 characters: no reason given"
printf '%s\n' "$screen" | grep -qF "Attempting" && e2e_fail "121 characters: a port was tried"
e2e_terminal_restored || e2e_fail "121 characters: terminal modes changed: $(e2e_terminal_modes)"
e2e_terminal_echoes || e2e_fail "121 characters: terminal does not echo"
e2e_stop

# 120 characters fit: the port is tried (and is absent). "quiting" is the
# refusal's long-standing spelling, kept on purpose.
longest="/$(printf 'x%.0s' $(seq 119))"
e2e_start "$corvane" "$longest" || e2e_fail "tmux session did not start"
e2e_wait_for "Unable to open serial port; quiting." || e2e_fail "120 characters: no attempt"
e2e_wait_exit || e2e_fail "120 characters: still running"
[ "$(e2e_status)" = 1 ] || e2e_fail "120 characters: exit status $(e2e_status), not 1"
e2e_terminal_restored || e2e_fail "120 characters: terminal modes changed: $(e2e_terminal_modes)"
e2e_stop

e2e_pass
