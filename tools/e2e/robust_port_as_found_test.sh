#!/usr/bin/env bash
# The line is given back as it was found: a pseudo-terminal set to 38400
# baud, cooked, reads the same after `corvane --check`, after a run ended
# with "q", and after a run ended by SIGTERM or SIGHUP, although each of
# them ran it at 4800 baud, raw.
# Usage: robust_port_as_found_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
corvane=$(realpath "${1:?usage: robust_port_as_found_test.sh path/to/corvane}")
here=$(cd "$(dirname "$0")" && pwd)

# An interface that echoes, with no ECU behind it.
work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-as-found.XXXXXX") || exit 1
python3 "$here/robust_pty.py" "$work/pty-path" --echo >/dev/null 2>&1 &
pty_pid=$!
trap 'kill "$pty_pid" 2>/dev/null; wait "$pty_pid" 2>/dev/null; rm -rf "$work"; e2e_cleanup' EXIT
for _ in $(seq 100); do [ -s "$work/pty-path" ] && break; sleep 0.05; done
[ -s "$work/pty-path" ] || e2e_fail "no pseudo-terminal"
PTY=$(cat "$work/pty-path")

stty -F "$PTY" 38400 sane || e2e_fail "stty cannot set $PTY"
before=$(stty -F "$PTY" -g)
echo "before: $(stty -F "$PTY" speed) baud; $before"

# Fails unless the line reads as it did before; $1: after what.
expect_as_found()
{
    local after
    after=$(stty -F "$PTY" -g)
    echo "after $1: $(stty -F "$PTY" speed) baud; $after"
    [ "$after" = "$before" ] || e2e_fail "after $1 the line reads: $(stty -F "$PTY" -a)"
}

"$corvane" --check "$PTY" >"$work/check.out" 2>&1
grep -q "^ok    settings .*4800 8N1" "$work/check.out" || e2e_fail "the check did not set the line: $(cat "$work/check.out")"
expect_as_found "corvane --check"

# While the console runs the line is the K-line's; "q" gives it back.
e2e_start "$corvane" "$PTY" || e2e_fail "tmux session did not start"
e2e_wait_for "Initialising comms" 15 || e2e_fail "no wake-up"
[ "$(stty -F "$PTY" speed)" = 4800 ] || e2e_fail "the run does not hold the line at 4800 baud"
e2e_send_keys q
e2e_wait_exit 90 || e2e_fail "still running after q"
[ "$(e2e_status)" = 0 ] || e2e_fail "exit status $(e2e_status) after q"
expect_as_found "corvane and q"
e2e_stop

for signal in TERM HUP; do
    e2e_start "$corvane" "$PTY" || e2e_fail "tmux session did not start"
    e2e_wait_for "Initialising comms" 15 || e2e_fail "SIG$signal: no wake-up"
    e2e_signal "$signal" || e2e_fail "SIG$signal: no process"
    e2e_wait_exit 20 || e2e_fail "SIG$signal: still running"
    expect_as_found "SIG$signal during the run"
    e2e_stop
done
e2e_pass
