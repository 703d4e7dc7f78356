#!/usr/bin/env bash
# corvane.exe under wine in a console whose screen buffer is smaller than
# the screen (wine's console in a 70x20 terminal has a 70x20 buffer): the
# one-line refusal naming both sizes, exit status 1, and no port opened.
# Usage: wine_small_console.sh path/to/corvane.exe   (WINEPREFIX set)
set -u
source "$(dirname "$0")/wine_lib.sh"
corvane=${1:?usage: wine_small_console.sh path/to/corvane.exe}

E2E_COLUMNS=70
E2E_ROWS=20
wine_start "$corvane" sim || e2e_fail "tmux session did not start"
e2e_wait_exit || e2e_fail "still running in a 70x20 console"
[ "$(e2e_status)" = 1 ] || e2e_fail "exit status $(e2e_status), not 1"
expected="corvane: the terminal is 70x20 characters; the screen needs at least 80x24."
[ "$(e2e_screen | tr -d '\n')" = "$expected" ] || e2e_fail "the screen is not the one line '$expected'"
e2e_pass
