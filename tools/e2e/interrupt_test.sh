#!/usr/bin/env bash
# Ctrl-C typed in the terminal, or a TERM or HUP signal, ends corvane as
# killed by that signal, in start-up or in the loop, and the terminal is left
# as it was found: echoing, line by line.
# Usage: interrupt_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
corvane=${1:?usage: interrupt_test.sh path/to/corvane}

# $1: what to wait for on the screen before; $2: how to end it (a tmux key
# or a signal name); $3: the status the shell must see.
expect_killed()
{
    local wait_text=$1 how=$2 status=$3
    e2e_start "$corvane" sim || e2e_fail "$how: tmux session did not start"
    e2e_wait_for "$wait_text" 20 || e2e_fail "$how: '$wait_text' never shown"
    case $how in
    C-*) e2e_send_keys "$how" ;;
    *) e2e_signal "$how" || e2e_fail "$how: no process" ;;
    esac
    e2e_wait_exit 20 || e2e_fail "$how after '$wait_text': still running"
    [ "$(e2e_status)" = "$status" ] ||
        e2e_fail "$how after '$wait_text': exit status $(e2e_status), not $status"
    e2e_terminal_restored || e2e_fail "$how: terminal modes changed: $(e2e_terminal_modes)"
    e2e_terminal_echoes || e2e_fail "$how: terminal does not echo"
    e2e_stop
}

expect_killed "Successfully opened port!" C-c 130
expect_killed "ECU ID:" C-c 130
expect_killed "Int. lambda:" TERM 143
expect_killed "Int. lambda:" HUP 129

e2e_pass
