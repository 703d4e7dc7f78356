#!/usr/bin/env bash
# SIGINT, SIGTERM and SIGHUP in each phase of a run (the 2 s wait after the
# port opens, the five-baud wake-up, the diagnostic loop) leave the terminal
# with exactly the modes it had, and the process ends as killed by that
# signal (status 128 + its number in the shell).
# Usage: robust_signals_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
corvane=$(realpath "${1:?usage: robust_signals_test.sh path/to/corvane}")
here=$(cd "$(dirname "$0")" && pwd)

# The line for the start-up phases: a pseudo-terminal with an interface
# that echoes and no ECU. The loop is reached quickest on the built-in
# simulated ECU ("sim").
work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-robust-signals.XXXXXX") || exit 1
python3 "$here/robust_pty.py" "$work/pty-path" --echo >/dev/null 2>&1 &
pty_pid=$!
trap 'kill "$pty_pid" 2>/dev/null; wait "$pty_pid" 2>/dev/null; rm -rf "$work"; e2e_cleanup' EXIT
for _ in $(seq 100); do [ -s "$work/pty-path" ] && break; sleep 0.05; done
[ -s "$work/pty-path" ] || e2e_fail "no pseudo-terminal"
PTY=$(cat "$work/pty-path")

# Waits until the spinner has turned at least once: the loop is running.
wait_for_loop()
{
    local deadline=$((SECONDS + ${1:-30}))
    while [ "$SECONDS" -lt "$deadline" ]; do
        e2e_row 3 | grep -qE "^Hit 'q' to quit [\\|/-]" && return 0
        sleep 0.1
    done
    return 1
}

# $1: signal name, $2: its number, $3: phase.
signal_in_phase()
{
    local name=$1 number=$2 phase=$3 what="SIG$1 during the $3" port=$PTY
    [ "$phase" = loop ] && port=sim
    e2e_start "$corvane" "$port" || e2e_fail "$what: tmux session did not start"
    case "$phase" in
    wait)
        e2e_wait_for "Successfully opened port!" || e2e_fail "$what: the port did not open"
        sleep 0.5
        e2e_screen | grep -qF "Initialising comms" && e2e_fail "$what: the wait was over too soon"
        ;;
    wake-up)
        e2e_wait_for "Initialising comms: 11" || e2e_fail "$what: no wake-up"
        ;;
    loop)
        wait_for_loop 20 || e2e_fail "$what: the loop did not start"
        ;;
    esac
    e2e_signal "$name" || e2e_fail "$what: could not signal"
    e2e_wait_exit || e2e_fail "$what: still running after the signal"
    [ "$(e2e_status)" = $((128 + number)) ] ||
        e2e_fail "$what: exit status $(e2e_status), not $((128 + number))"
    e2e_terminal_restored || e2e_fail "$what: terminal modes changed: $(e2e_terminal_modes)"
    e2e_terminal_echoes || e2e_fail "$what: terminal does not echo: $(e2e_terminal_modes)"
    e2e_stop
}

for phase in wait wake-up loop; do
    signal_in_phase INT 2 "$phase"
    signal_in_phase TERM 15 "$phase"
    signal_in_phase HUP 1 "$phase"
done

e2e_pass
