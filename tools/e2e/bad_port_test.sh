#!/usr/bin/env bash
# A port that cannot be opened, or a path that is no serial line: the
# program says so, ends with status 1, writes nothing into the path and
# leaves the terminal as it found it.
# Usage: bad_port_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
corvane=${1:?usage: bad_port_test.sh path/to/corvane}

# Runs corvane with the argument in a fresh session and checks the refusal
# ("quiting" is the message's long-standing spelling, kept on purpose) and
# the reason under it.
expect_refused()
{
    local argument=$1 reason=$2
    e2e_start "$corvane" "$argument" || e2e_fail "$argument: tmux session did not start"
    e2e_wait_for "Unable to open serial port; quiting." ||
        e2e_fail "$argument: no refusal message"
    e2e_wait_exit || e2e_fail "$argument: still running"
    e2e_text_under "Unable to open serial port; quiting." \
        "$reason. Run 'corvane --check $argument' to find out why." ||
        e2e_fail "$argument: no \"$reason\" under the refusal"
    e2e_screen | grep -qF "Attempting to open the comms port '\\\\.\\com$argument'..." ||
        e2e_fail "$argument: no attempt line"
    e2e_wait_exit || e2e_fail "$argument: still running"
    [ "$(e2e_status)" = 1 ] || e2e_fail "$argument: exit status $(e2e_status), not 1"
    e2e_screen | grep -qF "Bye..." && e2e_fail "$argument: shut-down text after a failed open"
    e2e_terminal_restored || e2e_fail "$argument: terminal modes changed: $(e2e_terminal_modes)"
    e2e_terminal_echoes || e2e_fail "$argument: terminal does not echo: $(e2e_terminal_modes)"
    e2e_stop
}

expect_refused /no/such/port "No such device"

# A regular file must never receive K-line bytes.
file="$(e2e_scratch_dir)/not-a-port"
printf 'corvane-e2e\n' >"$file"
before=$(cksum <"$file")
expect_refused "$file" "Not a serial device"
after=$(cksum <"$file")
[ "$before" = "$after" ] || e2e_fail "a regular file was written to"

# /etc/hostname is the file a user might name by mistake.
if [ -f /etc/hostname ]; then
    before=$(cksum </etc/hostname)
    expect_refused /etc/hostname "Not a serial device"
    [ "$before" = "$(cksum </etc/hostname)" ] || e2e_fail "/etc/hostname was written to"
fi

expect_refused /dev/null "Not a serial device"

e2e_pass
