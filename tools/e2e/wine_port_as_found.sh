#!/usr/bin/env bash
# corvane.exe under wine gives the COM port back as it found it: COM8 is
# mapped to a pseudo-terminal (an interface that echoes, no ECU) left at
# 38400 baud with two stop bits and software flow control; after `corvane.exe --check 8`,
# which ran it at 4800 8N1 without flow control, wine's termios of the
# line reads the same again: the DCB the port had was set back before the
# close. The same after Ctrl-C ends a run.
# Usage: wine_port_as_found.sh path/to/corvane.exe   (WINEPREFIX set)
set -u
source "$(dirname "$0")/wine_lib.sh"
corvane=${1:?usage: wine_port_as_found.sh path/to/corvane.exe}
here=$(cd "$(dirname "$0")" && pwd)
work=$(e2e_scratch_dir)

python3 "$here/robust_pty.py" "$work/pty-path" --echo >/dev/null 2>&1 &
pty_pid=$!
trap 'kill "$pty_pid" 2>/dev/null; wait "$pty_pid" 2>/dev/null; e2e_cleanup' EXIT
for _ in $(seq 100); do [ -s "$work/pty-path" ] && break; sleep 0.05; done
[ -s "$work/pty-path" ] || e2e_fail "no pseudo-terminal"
PTY=$(cat "$work/pty-path")
ln -sfn "$PTY" "$WINEPREFIX/dosdevices/com8"

# What a DCB holds of the line: speed, framing, flow control.
dcb_part()
{
    echo "$(stty -F "$PTY" speed) baud" \
        "$(stty -F "$PTY" -a | tr ' ' '\n' | grep -xE -- '-?(cs[5-8]|parenb|parodd|cstopb|crtscts|ixon|ixoff)' | tr '\n' ' ')"
}

stty -F "$PTY" 38400 cstopb ixon ixoff -crtscts || e2e_fail "stty cannot set $PTY"
before=$(dcb_part)
echo "before: $before"
wine "$corvane" --check 8 >"$work/check.out" 2>/dev/null
tr -d '\r' <"$work/check.out" >"$work/check.unix"
# Wine cannot drive DTR or RTS on a pseudo-terminal: the settings read
# back say so; the line itself ran at 4800 8N1.
grep -q "^ok    echo " "$work/check.unix" || e2e_fail "the check did not run the line: $(cat "$work/check.unix")"
after=$(dcb_part)
echo "after:  $after"
[ "$after" = "$before" ] || e2e_fail "after corvane.exe --check 8 the line reads: $(stty -F "$PTY" -a)"

# Ctrl-C during a run ends it at once, as it always has; the port is given
# back first.
wine_start "$corvane" 8 || e2e_fail "tmux session did not start"
e2e_wait_for "Initialising comms" 60 || e2e_fail "Ctrl-C: no wake-up"
[ "$(stty -F "$PTY" speed)" = 4800 ] || e2e_fail "Ctrl-C: the run does not hold the line at 4800 baud"
e2e_send_keys C-c
e2e_wait_exit 30 || e2e_fail "Ctrl-C: still running"
after=$(dcb_part)
echo "after Ctrl-C: $after"
[ "$after" = "$before" ] || e2e_fail "after Ctrl-C the line reads: $(stty -F "$PTY" -a)"
e2e_pass
