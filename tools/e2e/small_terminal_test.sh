#!/usr/bin/env bash
# A terminal too small for the screen: 70x20, 79x25 and 80x23 are refused
# with one line naming both sizes and exit status 1, before the screen is
# cleared or the port opened; 80x24, the usual default, shows the whole
# screen and ends on "q" as ever.
# Usage: small_terminal_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
corvane=${1:?usage: small_terminal_test.sh path/to/corvane}
trace="$(e2e_scratch_dir)/small.trace"

for size in 70x20 79x25 80x23; do
    E2E_COLUMNS=${size%x*}
    E2E_ROWS=${size#*x}
    rm -f "$trace"
    e2e_start env "CORVANE_SIM=$E2E_PATIENT_ECU,trace=$trace" "$corvane" sim || e2e_fail "$size: tmux session did not start"
    [ "$(e2e_size)" = "$E2E_COLUMNS $E2E_ROWS" ] || e2e_fail "$size: the window is $(e2e_size)"
    e2e_wait_exit || e2e_fail "$size: still running"
    [ "$(e2e_status)" = 1 ] || e2e_fail "$size: exit status $(e2e_status), not 1"
    expected="corvane: the terminal is ${size} characters; the screen needs at least 80x24."
    # The line may wrap on a narrow terminal: compare the screen's text joined.
    [ "$(e2e_screen | tr -d '\n')" = "$expected" ] || e2e_fail "$size: the screen is not the one line '$expected'"
    [ ! -e "$trace" ] || e2e_fail "$size: the simulated port was opened"
    e2e_terminal_restored || e2e_fail "$size: terminal modes changed: $(e2e_terminal_modes)"
    e2e_stop
done

E2E_COLUMNS=80
E2E_ROWS=24
e2e_start "$corvane" sim || e2e_fail "80x24: tmux session did not start"
[ "$(e2e_size)" = "80 24" ] || e2e_fail "80x24: the window is $(e2e_size)"
e2e_wait_for "Int. lambda:" 20 || e2e_fail "80x24: no live values"
[ "$(e2e_row 0)" = "Corvane console version 1.01b" ] || e2e_fail "80x24: row 0 is '$(e2e_row 0)'"
case $(e2e_row 3) in
"Hit 'q' to quit "[\\\|/-]) ;;
*) e2e_fail "80x24: row 3 is '$(e2e_row 3)'" ;;
esac
e2e_row 5 | grep -q '^Revs:  .*Water temp:' || e2e_fail "80x24: row 5 is '$(e2e_row 5)'"
e2e_row 21 | grep -qE '^ECU ID: ([0-9A-F]{2}-){5}[0-9A-F]{2}\*+$' || e2e_fail "80x24: row 21 is '$(e2e_row 21)'"
e2e_send_keys q
e2e_wait_exit 20 || e2e_fail "80x24: still running after q"
[ "$(e2e_status)" = 0 ] || e2e_fail "80x24: exit status $(e2e_status) after q"
[ "$(e2e_row 0)" = "Corvane console version 1.01b" ] || e2e_fail "80x24: row 0 after q is '$(e2e_row 0)'"
[ "$(e2e_row 22)" = "Bye..." ] || e2e_fail "80x24: row 22 is '$(e2e_row 22)', not Bye..."
e2e_pass
