#!/usr/bin/env bash
# The six-byte key read on a COM port under wine, with the port's time-outs
# first set to what other programs leave behind: the prefix's com6 is mapped
# to a pseudo-terminal whose far side (key_bytes_pty.py) sends the ECU's
# answer whole, split by a pause, or as the sync byte alone; the Windows test
# program corvane_com_tests.exe reads it through the console's own handshake.
# Usage: wine_key_read.sh path/to/corvane_com_tests.exe   (WINEPREFIX set)
set -u
source "$(dirname "$0")/wine_lib.sh"
tests=${1:?usage: wine_key_read.sh path/to/corvane_com_tests.exe}
command -v python3 >/dev/null || e2e_fail "python3 is not installed"

far_output="$(e2e_scratch_dir)/key_bytes_pty.out"
far_pid=""
stop_far_side()
{
    if [ -n "$far_pid" ]; then
        kill "$far_pid" 2>/dev/null
        wait "$far_pid" 2>/dev/null
        far_pid=""
    fi
}
trap 'stop_far_side; e2e_cleanup' EXIT

python3 "$(dirname "$0")/key_bytes_pty.py" >"$far_output" 2>&1 &
far_pid=$!
pty=""
deadline=$((SECONDS + 10))
while [ -z "$pty" ]; do
    pty=$(grep -oE '^/dev/pts/[0-9]+' "$far_output" | head -n 1)
    [ -n "$pty" ] && break
    kill -0 "$far_pid" 2>/dev/null || e2e_fail "key_bytes_pty.py ended: $(cat "$far_output")"
    [ "$SECONDS" -ge "$deadline" ] && e2e_fail "key_bytes_pty.py named no pseudo-terminal"
    sleep 0.05
done
ln -sfn "$pty" "$WINEPREFIX/dosdevices/com6"

# Six cases of at most a few seconds each; a read that never returns ends
# the run here.
CORVANE_COM_PORT='\\.\com6' timeout 120 wine "$tests" || e2e_fail "corvane_com_tests.exe failed (status $?)"
kill -0 "$far_pid" 2>/dev/null || e2e_fail "key_bytes_pty.py ended during the run: $(cat "$far_output")"
e2e_pass
