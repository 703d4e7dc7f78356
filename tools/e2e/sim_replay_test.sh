#!/usr/bin/env bash
# corvane-sim --replay: a log recorded with "corvane --log A sim" (a clear
# in it), played back fast into "corvane --log B" on the pseudo-terminal,
# gives B the same values, RAM bytes and fault reads row by row, and the
# last row after the end; at the log's own pace no row comes before its
# time; a log that cannot be played is refused with its line and status 1
# before any device is offered, and a cut last line is left out with a
# warning.
# Usage: sim_replay_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim_lib.sh"
corvane=${1:?usage: sim_replay_test.sh path/to/corvane}
sim_binary=$(sim_find_binary "$corvane")
[ -x "$sim_binary" ] || e2e_fail "no corvane-sim at $sim_binary"
dir=$(e2e_scratch_dir)
# A quick ECU that still takes a few milliseconds a pass, so the drive is
# some hundred rows long.
quick="byte=0,gap=0,delay=2,w1=0,w2=0,w3=0,first=0,$E2E_PATIENT_ECU"

# Rows of a log without its header and CRs.
rows_of() { tail -n +2 "$1" | tr -d '\r'; }
# The columns a replay must give again: the eleven values, both RAM areas,
# the failed count and the fault records (not the time, the pass, or the
# clear mark of the user's "d").
replayed_columns() { cut -d, -f4-18; }
# The lines of a log written so far, the header included.
lines_of() { if [ -f "$1" ]; then wc -l <"$1"; else echo 0; fi; }

wait_lines()
{
    local file=$1 lines=$2 deadline=$((SECONDS + ${3:-60}))
    while [ "$(lines_of "$file")" -lt "$lines" ]; do
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.05
    done
}

# A drive on the built-in ECU: a "d" after pass 25, "q" two fault reads
# after it.
recorded="$dir/A.csv"
e2e_start env "CORVANE_SIM=$quick" "$corvane" --log "$recorded" sim || e2e_fail "tmux session did not start"
wait_lines "$recorded" 26 || e2e_fail "recording: not 25 passes"
e2e_send_keys d
deadline=$((SECONDS + 20))
until cut -d, -f19 "$recorded" | grep -qx 1; do
    [ "$SECONDS" -ge "$deadline" ] && e2e_fail "recording: no row marks the clear"
    sleep 0.02
done
wait_lines "$recorded" $(($(lines_of "$recorded") + 40)) || e2e_fail "recording: the passes stopped after the clear"
e2e_send_keys q
e2e_wait_exit 20 || e2e_fail "recording: still running after q"
[ "$(e2e_status)" = 0 ] || e2e_fail "recording: exit status $(e2e_status)"
e2e_stop
rows=$(($(lines_of "$recorded") - 1))
[ "$(rows_of "$recorded" | cut -d, -f19 | grep -c 1)" = 1 ] || e2e_fail "recording: the clear is not marked once"
rows_of "$recorded" | cut -d, -f18 | grep -q '^none$' || e2e_fail "recording: no empty fault read after the clear"
rows_of "$recorded" | cut -d, -f18 | grep -q '^1C:04:[0-9A-F][0-9A-F]:[0-9A-F][0-9A-F]:3' || e2e_fail "recording: no fault read before the clear"

# Played back as fast as the console asks, into a second run with a log.
# The last row stays after the end.
replayed="$dir/B.csv"
sim_pty_start "$sim_binary" --replay "$recorded" --fast --zero-delay --sim "$E2E_PATIENT_ECU" --status "$dir/sim.status" ||
    e2e_fail "fast replay: corvane-sim did not start"
e2e_start "$corvane" --log "$replayed" "$SIM_DEVICE" || e2e_fail "tmux session did not start"
wait_lines "$replayed" $((rows + 11)) 90 || e2e_fail "fast replay: $(lines_of "$replayed") lines, not $((rows + 11))"
grep -q " replay=$rows/$rows\$" "$dir/sim.status" || e2e_fail "fast replay: status file says $(cat "$dir/sim.status")"
e2e_send_keys q
e2e_wait_exit 20 || e2e_fail "fast replay: console still running after q"
[ "$(e2e_status)" = 0 ] || e2e_fail "fast replay: exit status $(e2e_status)"
e2e_stop
sim_pty_stop || e2e_fail "fast replay: corvane-sim did not end on SIGTERM"
[ "$SIM_EXIT" = 0 ] || e2e_fail "fast replay: status $SIM_EXIT: $(cat "$SIM_OUT")"
diff <(rows_of "$recorded" | replayed_columns) <(rows_of "$replayed" | head -n "$rows" | replayed_columns) >&2 ||
    e2e_fail "fast replay: the second run's rows are not the recorded ones"
last=$(rows_of "$recorded" | tail -n 1 | cut -d, -f4-16)
held=$(rows_of "$replayed" | tail -n +$((rows + 1)) | cut -d, -f4-16 | sort -u)
[ "$held" = "$last" ] || e2e_fail "after the end: '$held', not the last row '$last'"
rows_of "$replayed" | cut -d, -f19 | grep -qx 1 && e2e_fail "fast replay: a clear marked though none was asked for"

# At the log's own pace: four rows of the drive with different bytes, two
# seconds apart. Each row's first pass in the second run comes no sooner
# than the row's time, less the first pass (whose end the second run's ms
# count from; a second is far more than it takes), and the console's
# passes in between get the row before.
paced="$dir/C.csv"
head -n 1 "$recorded" >"$paced"
rows_of "$recorded" | awk -F, -v OFS=, '
    !seen[$15 $16]++ && n < 4 { $2 = n * 2000; $3 = n + 1; $18 = ""; $19 = 0; n++; printf "%s\r\n", $0 }' >>"$paced"
[ "$(lines_of "$paced")" = 5 ] || e2e_fail "no four different rows in the drive"
played="$dir/D.csv"
sim_pty_start "$sim_binary" --replay "$paced" --zero-delay --sim "$E2E_PATIENT_ECU" --status "$dir/sim.status" ||
    e2e_fail "paced replay: corvane-sim did not start"
e2e_start "$corvane" --log "$played" "$SIM_DEVICE" || e2e_fail "tmux session did not start"
deadline=$((SECONDS + 60))
until grep -q " replay=4/4\$" "$dir/sim.status" 2>/dev/null; do
    [ "$SECONDS" -ge "$deadline" ] && e2e_fail "paced replay: never at row 4: $(cat "$dir/sim.status")"
    sleep 0.05
done
passes=$(lines_of "$played")
wait_lines "$played" $((passes + 3)) || e2e_fail "paced replay: the passes stopped"
e2e_send_keys q
e2e_wait_exit 20 || e2e_fail "paced replay: console still running after q"
e2e_stop
sim_pty_stop || e2e_fail "paced replay: corvane-sim did not end on SIGTERM"
awk -F, '
    NR == FNR { if (FNR > 1) { row[$15 $16] = FNR - 1; ms[FNR - 1] = $2 }; next }
    FNR == 1 { next }
    {
        r = row[$15 $16]
        if (r == "") { print "pass " $3 ": bytes of no row of the log"; bad = 1; exit }
        if (r < at) { print "pass " $3 ": row " r " after row " at; bad = 1; exit }
        if (r > at + 1) { print "pass " $3 ": row " r " after row " at ", one left out"; bad = 1; exit }
        if (r > at) {
            if ($2 + 1000 < ms[r]) { print "row " r " at " $2 " ms, its time is " ms[r]; bad = 1; exit }
            if ($2 > ms[r] + 10000) { print "row " r " at " $2 " ms, ten seconds after its time " ms[r]; bad = 1; exit }
            at = r
        } else
            repeats++
    }
    END {
        if (bad) exit 1
        if (at != 4) { print "the second run got to row " at " of 4"; exit 1 }
        if (repeats < 3) { print "only " repeats " passes waited for a row: the pace was not the log'"'"'s"; exit 1 }
    }' "$paced" "$played" >&2 || e2e_fail "paced replay: the pace was not kept"

# Logs that cannot be played: one line naming the log and the line, status
# 1 (as corvane-report gives for them), no device offered; what is no file
# said at once, a pipe never waited on.
head -n 4 "$recorded" >"$dir/bad.csv"
rows_of "$recorded" | sed -n 4p | awk -F, -v OFS=, '{ $2 = "x"; printf "%s\r\n", $0 }' >>"$dir/bad.csv"
head -n 1 "$recorded" >"$dir/empty.csv"
mkfifo "$dir/pipe"
while IFS='|' read -r what log expected; do
    timeout 10 "$sim_binary" --replay "$log" >"$dir/out" 2>"$dir/err"
    status=$?
    [ "$status" = 1 ] || e2e_fail "$what: status $status, not 1"
    [ "$(cat "$dir/err")" = "$expected" ] || e2e_fail "$what: said '$(cat "$dir/err")', not '$expected'"
    [ -s "$dir/out" ] && e2e_fail "$what: offered a device: $(cat "$dir/out")"
done <<CASES
no such file|$dir/none.csv|corvane-sim: cannot open the log '$dir/none.csv': No such file or directory
a folder|$dir|corvane-sim: cannot open the log '$dir': it is a folder
a pipe|$dir/pipe|corvane-sim: cannot open the log '$dir/pipe': it is a named pipe, not a file
a bad field|$dir/bad.csv|corvane-sim: the log '$dir/bad.csv': line 5: ms is "x", not a whole number
no row|$dir/empty.csv|corvane-sim: the log '$dir/empty.csv': no row to play back after the header
CASES
# A cut last line, as a pulled cable leaves it: a warning, and the rows
# before it play; the first row's bytes are in the image at once.
head -c -30 "$recorded" >"$dir/cut.csv"
"$sim_binary" --replay "$dir/cut.csv" --time-limit 0.2 --status "$dir/sim.status" --dump "$dir/dump" \
    >"$dir/out" 2>"$dir/err" || e2e_fail "cut last line: status $?: $(cat "$dir/err")"
[ "$(cat "$dir/err")" = "corvane-sim: the log '$dir/cut.csv': line $((rows + 1)) is cut short (no line end): skipped" ] ||
    e2e_fail "cut last line: said '$(cat "$dir/err")'"
grep -q " replay=1/$((rows - 1))\$" "$dir/sim.status" || e2e_fail "cut last line: status file says $(cat "$dir/sim.status")"
first=$(rows_of "$recorded" | head -n 1 | cut -d, -f15 | tr 'A-F' 'a-f')
grep -q "^ram 2000 $first " "$dir/dump" || e2e_fail "cut last line: the image is not row 1's $first: $(head -n 1 "$dir/dump")"

e2e_pass
