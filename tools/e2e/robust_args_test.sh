#!/usr/bin/env bash
# Bad port arguments: far too long ones, a regular file, a directory,
# /dev/null, a path that does not exist, a serial line that another program
# holds. Each ends with a one-line message and exit status 1, writes
# nothing anywhere (the file keeps its content and time, the missing path is
# not created, the working folder stays empty) and leaves the terminal with
# the modes it had.
# Usage: robust_args_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/robust_lib.sh"
corvane=$(realpath "${1:?usage: robust_args_test.sh path/to/corvane}")

work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-robust-args.XXXXXX") || exit 1
helpers=()
cleanup_helpers()
{
    stop_helpers
    rm -rf "$work"
}
trap 'cleanup_helpers; robust_cleanup; e2e_cleanup' EXIT

# Runs corvane with one argument (read from a file, so that an argument of
# any length reaches it whole) in an empty working folder and checks the
# refusal. $1: what the case is; $2: the argument; $3 and any further: texts
# the screen must show.
# With --under TEXT first, the refusal of the open must be followed by TEXT.

expect_refused()
{
    local under=""
    if [ "$1" = --under ]; then
        under=$2
        shift 2
    fi
    local what=$1 argument=$2 message=$3 also
    local cwd="$work/cwd" arg_file="$work/argument"
    rm -rf "$cwd"
    mkdir "$cwd"
    printf '%s' "$argument" >"$arg_file"
    pushd "$cwd" >/dev/null || exit 1
    e2e_start bash -c 'exec "$0" "$(cat "$1")"' "$corvane" "$arg_file" ||
        e2e_fail "$what: tmux session did not start"
    popd >/dev/null || exit 1
    e2e_wait_exit || e2e_fail "$what: still running"
    [ "$(e2e_status)" = 1 ] || e2e_fail "$what: exit status $(e2e_status), not 1"
    e2e_screen | grep -qF -- "$message" || e2e_fail "$what: no \"$message\" on the screen"
    for also in "${@:4}"; do
        e2e_screen | grep -qF -- "$also" || e2e_fail "$what: no \"$also\" on the screen"
    done
    if [ -n "$under" ]; then
        e2e_text_under "Unable to open serial port; quiting." "$under" ||
            e2e_fail "$what: no \"$under\" under the refusal"
    fi
    e2e_screen | grep -qF "Successfully opened port!" && e2e_fail "$what: the port was opened"
    e2e_screen | grep -qF "Bye..." && e2e_fail "$what: shut-down text after a refusal"
    e2e_terminal_restored || e2e_fail "$what: terminal modes changed: $(e2e_terminal_modes)"
    e2e_terminal_echoes || e2e_fail "$what: terminal does not echo: $(e2e_terminal_modes)"
    [ -z "$(ls -A "$cwd")" ] || e2e_fail "$what: files left in the working folder: $(ls -A "$cwd")"
    e2e_stop
}

# The long arguments are refused before any port is tried: the screen says
# why, and names no port.
long_refusal()
{
    local what=$1 length=$2 argument
    argument=$(head -c "$length" /dev/zero | tr '\0' '7')
    expect_refused "$what" "$argument" "longer than 120 characters"
}
long_refusal "argument of 121 characters" 121
long_refusal "argument of 10000 characters" 10000

# 120 characters still fit the line buffer: the port is tried, and a path
# that long names nothing. "quiting", here and below, is the refusal's
# long-standing spelling, kept on purpose.
# The reason the system gave, under the refusal, with the check to run.
why() { printf "%s. Run 'corvane --check %s' to find out why." "$1" "$2"; }

long_port=$(head -c 120 /dev/zero | tr '\0' '7')
expect_refused --under "$(why "No such device" "$long_port")" "argument of 120 characters" "$long_port" \
    "Unable to open serial port; quiting."

# Names that are no port at all: empty, COM0, letters, a number with a
# tail, a number far too big, a relative path, and one full of terminal
# control sequences (which must reach the screen as harmless text).
for argument in "" 0 abc 3x 99999999999999999999 ../../etc/passwd; do
    typed=$argument
    [ -n "$typed" ] || typed="''"
    expect_refused --under "$(why "No such device" "$typed")" "argument $(printf '%q' "$argument")" \
        "$argument" "Unable to open serial port; quiting." "Corvane console version 1.01b"
done
# The hint repeats the argument, which reaches the screen as harmless text.
expect_refused --under "No such device. Run 'corvane --check" "argument with control sequences" \
    $'\e]0;title\a\e[2J\e[?1049h\r\n' "Unable to open serial port; quiting." "Corvane console version 1.01b"

# A regular file: content and modification time unchanged.
if [ -f /etc/hostname ]; then
    before=$(cksum </etc/hostname; stat -c '%s %Y %y' /etc/hostname)
    expect_refused --under "$(why "Not a serial device" /etc/hostname)" "/etc/hostname" /etc/hostname \
        "Unable to open serial port; quiting."
    after=$(cksum </etc/hostname; stat -c '%s %Y %y' /etc/hostname)
    [ "$before" = "$after" ] || e2e_fail "/etc/hostname changed: $before / $after"
fi
file="$work/regular-file"
printf 'not a serial line\n' >"$file"
touch -d '2001-02-03 04:05:06' "$file"
before=$(cksum <"$file"; stat -c '%s %Y' "$file")
expect_refused --under "$(why "Not a serial device" "$file")" "a regular file" "$file" \
    "Unable to open serial port; quiting."
[ "$before" = "$(cksum <"$file"; stat -c '%s %Y' "$file")" ] || e2e_fail "the regular file changed"

dir="$work/a-directory"
mkdir "$dir"
expect_refused --under "$(why "Not a serial device" "$dir")" "a directory" "$dir" "Unable to open serial port; quiting."
[ -z "$(ls -A "$dir")" ] || e2e_fail "something was written into the directory"

expect_refused --under "$(why "Not a serial device" /dev/null)" "/dev/null" /dev/null \
    "Unable to open serial port; quiting."

missing="$work/no-such-port"
expect_refused --under "$(why "No such device" "$missing")" "a path that does not exist" "$missing" \
    "Unable to open serial port; quiting."
[ -e "$missing" ] && e2e_fail "the missing path was created"

# A serial line another corvane holds: the second one is refused, naming
# the first, which keeps running. The first runs on a terminal of its own
# that nobody types on.
start_pty "$work/pty-path"
line=$pty_line
start_console_on_pty "$corvane" "$line" || e2e_fail "the first corvane did not start"
holder=$console_pid
opened=0
for _ in $(seq 100); do
    if ls -l "/proc/$holder/fd" 2>/dev/null | grep -qF -- "-> $line"; then
        opened=1
        break
    fi
    sleep 0.05
done
[ "$opened" = 1 ] || e2e_fail "the first corvane did not open $line"
expect_refused --under "$(why "In use by corvane (pid $holder)" "$line")" "a line held by another corvane" "$line" \
    "Unable to open serial port; quiting."
kill -0 "$holder" 2>/dev/null || e2e_fail "the first corvane did not survive the second"

# A serial line locked by another program (flock -F holds the lock in the
# one process it becomes).
start_pty "$work/pty-path2"
line2=$pty_line
flock -F -x "$line2" sleep 1000 >/dev/null 2>&1 &
locker=$!
helpers+=("$locker")
for _ in $(seq 100); do
    flock -x -n "$line2" true 2>/dev/null || break
    sleep 0.05
done
modes_before=$(stty -F "$line2" -g)
expect_refused --under "$(why "In use by sleep (pid $locker)" "$line2")" "a line locked by another program" "$line2" \
    "Unable to open serial port; quiting."
[ "$(cat "$work/pty-path2.count")" = 0 ] || e2e_fail "bytes were written to the locked line"
[ "$(stty -F "$line2" -g)" = "$modes_before" ] || e2e_fail "the locked line's settings were changed"

e2e_pass
