#!/usr/bin/env bash
# corvane --check on ports that do not work: one that does not exist (with
# the serial devices this machine has, whatever they are), one another
# program holds (named with its process), and a file that is no port.
# Usage: check_ports_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/robust_lib.sh"
corvane=$(realpath "${1:?usage: check_ports_test.sh path/to/corvane}")
dir=$(e2e_scratch_dir)
out="$dir/check.out"
helpers=()
trap 'stop_helpers; robust_cleanup; e2e_cleanup' EXIT

# The serial devices of this machine, found here on their own: what the
# by-id links lead to, /dev/ttyUSB* and /dev/ttyACM*, the /dev/ttyS* whose
# UART has a type.
machine_devices()
{
    local link dev type
    {
        for link in /dev/serial/by-id/*; do
            [ -e "$link" ] && echo "/dev/$(basename "$(readlink -f "$link")")"
        done
        for dev in /dev/ttyUSB* /dev/ttyACM*; do
            [ -e "$dev" ] && echo "$dev"
        done
        for dev in /dev/ttyS*; do
            type=$(cat "/sys/class/tty/$(basename "$dev")/type" 2>/dev/null)
            [ -n "$type" ] && [ "$type" != 0 ] && echo "$dev"
        done
    } | sort -u
}

# A port that does not exist: the device line, then this machine's devices.
missing="$dir/no-such-port"
"$corvane" --check "$missing" >"$out" 2>&1
status=$?
[ "$status" = 1 ] || e2e_fail "missing: exit status $status: $(cat "$out")"
[ "$(head -n 1 "$out")" = "FAIL  device         $missing does not exist" ] || e2e_fail "missing: $(cat "$out")"
[ -e "$missing" ] && e2e_fail "missing: the path was created"
expected=$(machine_devices)
listed=$(sed -n 's|^        \(/dev/[^:]*\): .*|\1|p' "$out" | sort)
if [ -z "$expected" ]; then
    grep -qx "      there is no serial device here" "$out" || e2e_fail "missing: no word on the devices: $(cat "$out")"
else
    grep -qx "      the serial devices here:" "$out" || e2e_fail "missing: no list: $(cat "$out")"
    [ "$listed" = "$expected" ] || e2e_fail "missing: listed '$listed', the machine has '$expected'"
fi
grep -q "^      fix: plug the interface in" "$out" || e2e_fail "missing: no fix: $(cat "$out")"
[ "$(tail -n 1 "$out")" = "Verdict: it does not work: $missing does not exist." ] ||
    e2e_fail "missing: verdict: $(tail -n 1 "$out")"

# A file is no port, and nothing is written to it.
file="$dir/not-a-port"
printf 'untouched\n' >"$file"
"$corvane" --check "$file" >"$out" 2>&1
[ $? = 1 ] || e2e_fail "file: exit status: $(cat "$out")"
[ "$(head -n 1 "$out")" = "FAIL  device         $file is not a serial device" ] || e2e_fail "file: $(cat "$out")"
[ "$(cat "$file")" = untouched ] || e2e_fail "file: it was written to"

# A line another program locked (flock -F becomes sleep, lock and all):
# the check names the program and its process.
start_pty "$dir/pty-path"
flock -F -x "$pty_line" sleep 1000 >/dev/null 2>&1 &
holder=$!
helpers+=("$holder")
for _ in $(seq 100); do
    flock -x -n "$pty_line" true 2>/dev/null || break
    sleep 0.05
done
"$corvane" --check "$pty_line" >"$out" 2>&1
[ $? = 1 ] || e2e_fail "locked: exit status: $(cat "$out")"
grep -qx "FAIL  busy           $pty_line is in use by sleep (pid $holder)" "$out" || e2e_fail "locked: $(cat "$out")"
grep -qx "      fix: quit sleep, or end it: kill $holder; then run the check again" "$out" ||
    e2e_fail "locked: fix: $(cat "$out")"
[ "$(cat "$dir/pty-path.count")" = 0 ] || e2e_fail "locked: bytes were written to the locked line"

# The console running on a line: the check names it.
start_pty "$dir/pty-path2"
start_console_on_pty "$corvane" "$pty_line" || e2e_fail "console: the console did not start"
console=$console_pid
for _ in $(seq 100); do
    ls -l "/proc/$console/fd" 2>/dev/null | grep -qF -- "-> $pty_line" && break
    sleep 0.05
done
"$corvane" --check "$pty_line" >"$out" 2>&1
[ $? = 1 ] || e2e_fail "console: exit status: $(cat "$out")"
grep -qx "FAIL  busy           $pty_line is in use by corvane (pid $console)" "$out" || e2e_fail "console: $(cat "$out")"
kill -0 "$console" 2>/dev/null || e2e_fail "console: the running console did not survive the check"
e2e_pass
