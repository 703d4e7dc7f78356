#!/usr/bin/env bash
# corvane.exe under wine with a port that cannot be opened, or with an
# argument that makes the device path name a file or another device: the
# attempt line, the refusal, exit status 1, and nothing written anywhere.
# Usage: wine_bad_port.sh path/to/corvane.exe   (WINEPREFIX set)
set -u
source "$(dirname "$0")/wine_lib.sh"
corvane=${1:?usage: wine_bad_port.sh path/to/corvane.exe}

# "quiting" is the message's long-standing spelling, kept on purpose. Under
# it the reason Windows gave, with the check to run.
expect_refused()
{
    local argument=$1 reason=$2
    wine_start "$corvane" "$argument" || e2e_fail "$argument: tmux session did not start"
    e2e_wait_for "Unable to open serial port; quiting." || e2e_fail "$argument: no refusal message"
    e2e_wait_for "find out why." || e2e_fail "$argument: no reason under the refusal"
    e2e_text_under "Unable to open serial port; quiting." \
        "$reason. Run 'corvane --check $argument' to find out why." ||
        e2e_fail "$argument: no \"$reason\" under the refusal"
    e2e_screen | grep -qF "Attempting to open the comms port '\\\\.\\com$argument'..." ||
        e2e_fail "$argument: no attempt line"
    e2e_wait_exit || e2e_fail "$argument: still running"
    [ "$(e2e_status)" = 1 ] || e2e_fail "$argument: exit status $(e2e_status), not 1"
    e2e_screen | grep -qF "Bye..." && e2e_fail "$argument: shut-down text after a failed open"
    e2e_stop
}

# No such port in the prefix.
expect_refused 9 "No such device"

# "\\.\com9\..\C:\..." is a file on drive C once the path is resolved; it
# must never receive K-line bytes.
mkdir -p "$(wine_drive_c)/corvane-e2e"
file="$(wine_drive_c)/corvane-e2e/not-a-port.txt"
printf 'corvane-e2e\n' >"$file"
before=$(cksum <"$file")
expect_refused '9\..\C:\corvane-e2e\not-a-port.txt' "Not a serial device"
[ "$before" = "$(cksum <"$file")" ] || e2e_fail "a file on drive C was written to"

# A character device that is no serial line.
expect_refused '9\..\NUL' "Not a serial device"

e2e_pass
