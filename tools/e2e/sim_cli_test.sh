#!/usr/bin/env bash
# corvane-sim as a tool: its options (those of --replay too), how it ends
# (by itself, on a signal, after a session), its symbolic link (made only
# where nothing is, removed only while it is its own), the files a refused
# start leaves (none), and the protocol error it records for a console that
# wakes the ECU on a line not set to 4800 8N1 raw.
# Usage: sim_cli_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim_lib.sh"
corvane=${1:?usage: sim_cli_test.sh path/to/corvane}
sim_binary=$(sim_find_binary "$corvane")
[ -x "$sim_binary" ] || e2e_fail "no corvane-sim at $sim_binary"
dir=$(e2e_scratch_dir)

# Options it must refuse, with status 2, the option named on one line and
# the "Try" line under it.
while IFS='|' read -r what arguments expected; do
    # shellcheck disable=SC2086
    "$sim_binary" $arguments >"$dir/out" 2>"$dir/err"
    status=$?
    [ "$status" = 2 ] || e2e_fail "$what: status $status, not 2"
    head -n 1 "$dir/err" | grep -q "^corvane-sim: " && head -n 1 "$dir/err" | grep -qF -- "$expected" ||
        e2e_fail "$what: no '$expected' in: $(cat "$dir/err")"
    [ "$(tail -n +2 "$dir/err")" = "Try 'corvane-sim --help'." ] || e2e_fail "$what: no Try line under it: $(cat "$dir/err")"
    [ -s "$dir/out" ] && e2e_fail "$what: printed a device: $(cat "$dir/out")"
done <<'CASES'
unknown option|--no-such-option|unknown option '--no-such-option'
no abbreviation|--zero|unknown option '--zero'
no --no- form of a setting that is no switch|--no-gap|unknown option '--no-gap'
a switch with a value|--echo=0|option '--echo' takes no value
number that is no number|--gap 12x|bad value for '--gap': '12x': text after the number
number too large|--gap 4294968|bad value for '--gap': '4294968': too large (at most 4294967 ms)
negative number|--byte -1|bad value for '--byte': '-1': a sign before the number
no passes|--passes 0|bad value for '--passes': '0': too small (at least 1)
a time limit that is no time|--time-limit 1e3|bad value for '--time-limit': '1e3': text after the number
unknown spot|--silent engine:1:0|bad value for '--silent': 'engine:1:0': not KIND:FRAME:BYTE
spot without its byte|--silent ram:1|bad value for '--silent'
frame number that is no number|--wrong ram:x:0|bad value for '--wrong'
a second setting smuggled in|--wrong ram:1:2,echo=0|bad value for '--wrong'
length beyond ff|--odd ram:0:256|bad value for '--odd'
byte beyond ff|--xor 0x100|bad value for '--xor': '0x100': too large (at most 255)
RAM outside the image|--ram 3000=01|bad value for '--ram': '3000=01': byte 1 is outside the RAM image
RAM byte that is no byte|--ram 2000=1g|bad value for '--ram': '2000=1g': byte 1: text after the number
fault with four fields|--faults 1c:04:00:03|bad value for '--faults'
simulator setting unknown|--sim warp=9|--sim: unknown setting
simulator setting too large|--sim gap=4294968|--sim: gap=4294968: too large (at most 4294967 ms)
fast without a replay|--fast|--fast goes with --replay
a replay with faults of its own|--replay drive.csv --faults none|no --faults with it
a replay with RAM bytes of its own|--replay drive.csv --ram 2000=01|no --ram with it
a replay of no log|--replay|option '--replay' needs a value
a trace given twice|--trace a.trace --trace b.trace|option '--trace' is given twice
a status file given twice|--status a --status=b|option '--status' is given twice
a setting given twice|--gap 1 --gap 1|option '--gap' is given twice
an empty file name|--dump=|option '--dump' needs a file name
stray argument|/dev/ttyS0|unexpected argument
CASES

# The help fits a terminal of 80 by 24 with the command above it and
# points to the rest; --help-all has every row.
"$sim_binary" --help >"$dir/out" 2>&1 || e2e_fail "--help: status $?"
grep -q "^Usage: corvane-sim" "$dir/out" || e2e_fail "--help: no usage"
awk 'length > 79 { wide = 1 } END { exit wide || NR > 23 }' "$dir/out" || e2e_fail "--help: beyond 79x23: $(cat "$dir/out")"
grep -qF "man corvane-sim" "$dir/out" || e2e_fail "--help: no pointer to the manual"
"$sim_binary" --help-all >"$dir/out" 2>&1 || e2e_fail "--help-all: status $?"
grep -q "^  --\[no-\]echo  *the interface returns every byte written$" "$dir/out" || e2e_fail "--help-all: no row for --echo"
awk 'length > 79 { wide = 1 } END { exit wide }' "$dir/out" || e2e_fail "--help-all: beyond 79 columns"
for option in --help --version; do
    "$sim_binary" "$option" >/dev/full 2>"$dir/err"
    status=$?
    [ "$status" = 1 ] || e2e_fail "$option >/dev/full: status $status, not 1"
    grep -qx "corvane-sim: the ${option#--} cannot be written to standard output: .*" "$dir/err" ||
        e2e_fail "$option >/dev/full: standard error is: $(cat "$dir/err")"
done

# What stops it from starting: one line that names the file, status 2,
# and nothing served.
printf 'taken\n' >"$dir/taken.trace"
while IFS='|' read -r what expected arguments; do
    # shellcheck disable=SC2086
    "$sim_binary" --time-limit 5 $arguments >"$dir/out" 2>"$dir/err"
    status=$?
    [ "$status" = 2 ] || e2e_fail "$what: status $status, not 2"
    [ "$(cat "$dir/err")" = "corvane-sim: $expected" ] || e2e_fail "$what: standard error is: $(cat "$dir/err")"
    [ -s "$dir/out" ] && e2e_fail "$what: printed a device: $(cat "$dir/out")"
done <<CASES
a trace that exists|the trace file '$dir/taken.trace' exists already; a trace never replaces a file|--trace $dir/taken.trace
a link in no folder|cannot link $dir/no/such/link: No such file or directory|--link $dir/no/such/link
CASES
[ "$(cat "$dir/taken.trace")" = taken ] || e2e_fail "the trace that exists was written over"

# A start that is refused leaves no file it made: the trace of a run whose
# log or trace to play cannot be read, or whose link cannot be made, goes
# with it. What is refused is said at once: a named pipe is never waited on.
# A file, a link to elsewhere and a link that leads nowhere at --link stay
# as they were.
printf 'keep me\n' >"$dir/regular"
ln -s "$dir/regular" "$dir/to-regular"
ln -s "$dir/gone" "$dir/to-nowhere"
mkfifo "$dir/pipe"
printf '%s\n' '# corvane trace 1' '1 open' '2 break maybe' >"$dir/bad.txt"
while IFS='|' read -r what status expected arguments; do
    rm -f "$dir/made.trace"
    # shellcheck disable=SC2086
    timeout 5 "$sim_binary" --trace "$dir/made.trace" --time-limit 5 $arguments >"$dir/out" 2>"$dir/err"
    got=$?
    [ "$got" = "$status" ] || e2e_fail "$what: status $got, not $status: $(cat "$dir/err")"
    [ "$(cat "$dir/err")" = "corvane-sim: $expected" ] || e2e_fail "$what: standard error is: $(cat "$dir/err")"
    [ -s "$dir/out" ] && e2e_fail "$what: printed a device: $(cat "$dir/out")"
    [ -e "$dir/made.trace" ] && e2e_fail "$what: the trace it made is left behind"
done <<CASES
a log to play that is missing|1|cannot open the log '$dir/none.csv': No such file or directory|--replay $dir/none.csv
a log to play that is a pipe|1|cannot open the log '$dir/pipe': it is a named pipe, not a file|--replay $dir/pipe
a log to play that leads nowhere|1|cannot open the log '$dir/to-nowhere': it is a symbolic link that leads nowhere|--replay $dir/to-nowhere
a trace to play that is a pipe|1|--replay-trace: cannot read the trace '$dir/pipe': it is a named pipe, not a file|--replay-trace $dir/pipe
a malformed trace to play|1|--replay-trace $dir/bad.txt: line 3: a break neither on nor off|--replay-trace $dir/bad.txt
a link onto a file|2|cannot link $dir/regular: it exists already; the link is made only where nothing is|--link $dir/regular
a link onto a link|2|cannot link $dir/to-regular: it exists already; the link is made only where nothing is|--link $dir/to-regular
a link onto a link to nowhere|2|cannot link $dir/to-nowhere: it is a symbolic link that leads nowhere; the link is made only where nothing is|--link $dir/to-nowhere
CASES
[ "$(cat "$dir/regular")" = "keep me" ] || e2e_fail "the file at --link was touched"
[ "$(readlink "$dir/to-regular")" = "$dir/regular" ] || e2e_fail "the link at --link was touched"
[ "$(readlink "$dir/to-nowhere")" = "$dir/gone" ] || e2e_fail "the link to nowhere at --link was touched"

# A status file that cannot take its name (a folder has it) leaves no
# half-made file beside it.
mkdir "$dir/status-folder"
"$sim_binary" --time-limit 0.3 --status "$dir/status-folder" >/dev/null 2>&1 || e2e_fail "--status onto a folder: status $?"
[ -e "$dir/status-folder.part" ] && e2e_fail "--status onto a folder left $dir/status-folder.part"

# Started with standard output closed: the trace, made first, must not
# take descriptor 1 and get the device line and the error count.
rm -f "$dir/closed.trace"
"$sim_binary" --trace "$dir/closed.trace" --time-limit 0.3 >&- 2>"$dir/err" || e2e_fail "closed output: status $?"
bad=$(grep -cvE '^(#|[0-9]+ )' "$dir/closed.trace")
[ "$bad" = 0 ] || e2e_fail "closed output: the trace holds $(grep -vE '^(#|[0-9]+ )' "$dir/closed.trace" | head -n 2)"
"$sim_binary" --replay-trace "$dir/closed.trace" --time-limit 0.1 >/dev/null 2>"$dir/err" ||
    e2e_fail "closed output: the trace does not play: $(cat "$dir/err")"

# A time limit ends it by itself, cleanly.
SECONDS=0
"$sim_binary" --time-limit 0.5 >"$dir/out" 2>&1
status=$?
[ "$status" = 0 ] || e2e_fail "--time-limit: status $status"
[ "$SECONDS" -le 3 ] || e2e_fail "--time-limit 0.5 took $SECONDS s"
grep -qx "protocol errors: 0" "$dir/out" || e2e_fail "--time-limit: said $(cat "$dir/out")"

# The RAM image and fault memory asked for are what it reports serving.
"$sim_binary" --time-limit 0.2 --ram 2000=3c,41 --ram 0x200f=7f,ff --faults 1c:04:00:00:03+,E1:02:0:0:40 \
    --dump "$dir/dump" >/dev/null 2>&1 || e2e_fail "--dump: status $?"
cat >"$dir/expected" <<'DUMP'
ram 2000 3c 41 00 00 00 00 00 00 00 00 00 00 00 00 00 7f
ram 2010 ff 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00
fault 1c 04 00 00 03 +
fault e1 02 00 00 40
DUMP
diff "$dir/expected" "$dir/dump" >&2 || e2e_fail "--dump: not the image and faults asked for"
"$sim_binary" --time-limit 0.2 --faults none --dump "$dir/dump" >/dev/null 2>&1 || e2e_fail "--faults none: status $?"
grep -q '^fault' "$dir/dump" && e2e_fail "--faults none: faults left: $(cat "$dir/dump")"

# A link another program put in the place of its own stays at exit.
link="$dir/kline-taken-over"
sim_pty_start "$sim_binary" --sim "$E2E_PATIENT_ECU" --link "$link" || e2e_fail "taken over: corvane-sim did not start"
rm "$link" && ln -s "$dir/regular" "$link"
sim_pty_stop || e2e_fail "taken over: corvane-sim did not end on SIGTERM"
[ "$(readlink "$link")" = "$dir/regular" ] || e2e_fail "taken over: the other program's link went at exit"

# SIGINT and SIGTERM end it cleanly, and the link goes with it.
for signal in INT TERM; do
    link="$dir/kline-$signal"
    sim_pty_start "$sim_binary" --sim "$E2E_PATIENT_ECU" --link "$link" || e2e_fail "$signal: corvane-sim did not start"
    [ "$(readlink "$link")" = "$SIM_DEVICE" ] || e2e_fail "$signal: link is '$(readlink "$link")'"
    kill -s "$signal" "$SIM_PID"
    wait "$SIM_PID"
    status=$?
    SIM_PID=
    [ "$status" = 0 ] || e2e_fail "SIG$signal: status $status"
    grep -qx "protocol errors: 0" "$SIM_OUT" || e2e_fail "SIG$signal: said $(cat "$SIM_OUT")"
    [ -e "$link" ] || [ -L "$link" ] && e2e_fail "SIG$signal: the link is still there"
done

# A wake-up on a line left as a fresh port has it (38400 baud, cooked,
# echo): one protocol error, named, and status 1. The purge ends the
# address after the line was quiet as long as one takes (a purge sooner is
# no wake-up); the device is let go at once, before the ECU answers, so the
# answer is lost and nothing else can go wrong.
sim_pty_start "$sim_binary" --sim "$E2E_PATIENT_ECU" --status "$dir/status" || e2e_fail "corvane-sim did not start"
perl -MPOSIX -e 'sysopen(my $f, $ARGV[0], O_RDWR | O_NOCTTY) or die "$!";
                 select(undef, undef, undef, 2);
                 POSIX::tcflush(fileno($f), TCIOFLUSH);' "$SIM_DEVICE" ||
    e2e_fail "could not open $SIM_DEVICE"
sim_wait_trace "$SIM_TRACE" '^close' 1 || e2e_fail "corvane-sim did not see the device closed"
sim_pty_stop || e2e_fail "corvane-sim did not end on SIGTERM"
[ "$SIM_EXIT" = 1 ] || e2e_fail "wrong settings: status $SIM_EXIT, not 1"
grep -qx "protocol errors: 1" "$SIM_OUT" || e2e_fail "wrong settings: said $(cat "$SIM_OUT")"
for reason in "speed not 4800" "ICANON set" "ECHO set"; do
    grep -q "^protocol error: line settings at the wake-up: .*$reason" "$SIM_OUT" ||
        e2e_fail "wrong settings: '$reason' not named in $(cat "$SIM_OUT")"
done
grep -q "wakeups=1 .* errors=1" "$dir/status" || e2e_fail "status file: $(cat "$dir/status")"

# --once: a whole session of the console, and it ends when the console
# lets go of the device.
sim_pty_start "$sim_binary" --once --zero-delay --sim "$E2E_PATIENT_ECU" || e2e_fail "--once: corvane-sim did not start"
e2e_start "$corvane" "$SIM_DEVICE" || e2e_fail "tmux session did not start"
sim_wait_passes "$SIM_TRACE" 2 60 || e2e_fail "--once: no 2 passes"
e2e_send_keys q
e2e_wait_exit 30 || e2e_fail "--once: console still running after \"q\""
deadline=$((SECONDS + 5))
while kill -0 "$SIM_PID" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.05; done
kill -0 "$SIM_PID" 2>/dev/null && e2e_fail "--once: still serving after the console closed the device"
wait "$SIM_PID"
status=$?
SIM_PID=
[ "$status" = 0 ] || e2e_fail "--once: status $status: $(cat "$SIM_OUT")"
e2e_stop

# --passes: it stops by itself once that many passes have been answered.
sim_pty_start "$sim_binary" --passes 3 --zero-delay --sim "$E2E_PATIENT_ECU" --status "$dir/status" ||
    e2e_fail "--passes: corvane-sim did not start"
e2e_start "$corvane" "$SIM_DEVICE" || e2e_fail "tmux session did not start"
deadline=$((SECONDS + 60))
while kill -0 "$SIM_PID" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.05; done
kill -0 "$SIM_PID" 2>/dev/null && e2e_fail "--passes 3: still serving: $(cat "$dir/status")"
wait "$SIM_PID"
status=$?
SIM_PID=
[ "$status" = 0 ] || e2e_fail "--passes: status $status: $(cat "$SIM_OUT")"
grep -q " passes=3 " "$dir/status" || e2e_fail "--passes 3: status file says $(cat "$dir/status")"
# The third reply went out whole: its end byte is the trace's last ECU byte.
[ "$(sim_conversation "$SIM_TRACE" | grep '^E' | tail -n 1)" = "E 03" ] ||
    e2e_fail "--passes 3: the last reply was cut short"
e2e_stop

e2e_pass
