#!/usr/bin/env bash
# The six-byte key read on a COM port under wine, with the port's time-outs
# first set to what other programs leave behind: the prefix's com6 is mapped
# to a pseudo-terminal whose far side (key_bytes_pty.py) sends the ECU's
# answer split by a pause, or the sync byte alone; the Windows test program
# corvane_com_tests.exe reads it through the console's own handshake.
# Usage: wine_key_read.sh path/to/corvane_com_tests.exe   (WINEPREFIX set)
set -u
source "$(dirname "$0")/wine_lib.sh"
tests=${1:?usage: wine_key_read.sh path/to/corvane_com_tests.exe}
command -v python3 >/dev/null || e2e_fail "python3 is not installed"

wine_com_far_side 6 python3 "$(dirname "$0")/key_bytes_pty.py"

# Each case takes a few seconds at most; a read that never returns ends
# the run here.
CORVANE_COM_PORT='\\.\com6' timeout 120 wine "$tests" || e2e_fail "corvane_com_tests.exe failed (status $?)"
kill -0 "$WINE_FAR_PID" 2>/dev/null || e2e_fail "key_bytes_pty.py ended during the run: $(cat "$WINE_FAR_OUTPUT")"
e2e_pass
