#!/usr/bin/env bash
# --trace against the simulated ECU: the same bytes on the wire and the same
# screen with it as without it; the console's trace holds every byte the
# simulator saw, the tester's and the ECU's, in order and labelled; a trace
# file is never written over; the check's trace shows its echo test, its
# break and the wake-up, each byte labelled, and its findings as notes.
# Usage: trace_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim_lib.sh"
corvane=${1:?usage: trace_test.sh path/to/corvane}
dir=$(e2e_scratch_dir)

# A fixed RAM image, so two runs put the same bytes on the line.
settings="byte=0,gap=1,delay=0,w1=0,w2=0,w3=0,first=0,engine=0,$E2E_PATIENT_ECU"

# The rows of a finished run but the spinner's (row 3 turns with the passes).
screen_but_spinner() { e2e_screen | sed '4d'; }

run_session()
{
    local name=$1
    shift
    e2e_start env "CORVANE_SIM=$settings,trace=$dir/$name.sim" "$corvane" "$@" sim || e2e_fail "tmux did not start"
    sim_wait_passes "$dir/$name.sim" 25 90 || e2e_fail "$name: $(sim_passes "$dir/$name.sim") passes, not 25"
    e2e_send_keys q
    e2e_wait_exit 30 || e2e_fail "$name: still running after q"
    [ "$(e2e_status)" = 0 ] || e2e_fail "$name: exit status $(e2e_status)"
    sim_check_screen "$dir/$name.sim" "$name at the end"
    screen_but_spinner >"$dir/$name.screen"
    e2e_stop
}

run_session plain
run_session traced --trace "$dir/drive.txt"

# The wire: the shorter conversation is the start of the longer one.
sim_conversation "$dir/plain.sim" >"$dir/plain.wire"
sim_conversation "$dir/traced.sim" >"$dir/traced.wire"
n=$(wc -l <"$dir/plain.wire")
[ "$(wc -l <"$dir/traced.wire")" -lt "$n" ] && n=$(wc -l <"$dir/traced.wire")
[ "$n" -gt 1000 ] || e2e_fail "only $n bytes on the wire"
cmp -s <(head -n "$n" "$dir/plain.wire") <(head -n "$n" "$dir/traced.wire") ||
    e2e_fail "the wire differs with --trace: $(diff <(head -n "$n" "$dir/plain.wire") <(head -n "$n" "$dir/traced.wire") | head -5)"
cmp -s "$dir/plain.screen" "$dir/traced.screen" ||
    e2e_fail "the screen differs with --trace: $(diff "$dir/plain.screen" "$dir/traced.screen")"

# The console's trace against the simulator's: the tester's bytes are the
# writes, the ECU's the reads that are no echo; from the last purge on.
head -1 "$dir/drive.txt" | grep -q '^# corvane trace 1' || e2e_fail "no trace header: $(head -1 "$dir/drive.txt")"
awk '$2 == "purge" { n = 0 }
     $2 == "out" { line[n++] = "T " tolower($3) }
     $2 == "in" && $4 != "echo" { line[n++] = "E " tolower($3) }
     END { for (i = 0; i < n; i++) print line[i] }' "$dir/drive.txt" >"$dir/drive.wire"
cmp -s "$dir/drive.wire" "$dir/traced.wire" ||
    e2e_fail "the console's trace is not the simulator's wire: $(diff "$dir/drive.wire" "$dir/traced.wire" | head -5)"
# After the wake-up every byte says what it is.
unlabelled=$(awk '$2 == "purge" { n = 0; next } ($2 == "in" || $2 == "out") && $4 == "byte" { n++ } END { print n + 0 }' "$dir/drive.txt")
[ "$unlabelled" = 0 ] || e2e_fail "$unlabelled bytes of the session say not what they are"
for kind in 'out .. sent' 'in .. echo' 'in .. complement' 'in .. ecu' 'out .. complement' 'out 03 end' 'in 03 end'; do
    grep -qE "^[0-9]+ $kind\$" "$dir/drive.txt" || e2e_fail "no '$kind' in the trace"
done
grep -qE '^[0-9]+ settings 4800 8 N 1$' "$dir/drive.txt" || e2e_fail "no line settings in the trace"
tail -1 "$dir/drive.txt" | grep -qE '^[0-9]+ close$' || e2e_fail "the trace does not end with the close"

# Never written over, refused before the port is opened (on a terminal:
# standard streams that are none are refused before any file is looked at).
before=$(cksum <"$dir/drive.txt")
e2e_start bash -c "\"\$0\" --trace '$dir/drive.txt' sim 2>'$dir/refused'" "$corvane" || e2e_fail "tmux did not start"
e2e_wait_exit || e2e_fail "a trace over an existing file: still running"
status=$(e2e_status)
out=$(cat "$dir/refused")
e2e_stop
[ "$status" = 1 ] || e2e_fail "a trace over an existing file: status $status"
grep -q "exists already" <<<"$out" || e2e_fail "a trace over an existing file: '$out'"
[ "$(cksum <"$dir/drive.txt")" = "$before" ] || e2e_fail "the existing trace was changed"

# Killed in the middle of a pass: the trace keeps the lines up to the kill,
# every one of them whole.
e2e_start env "CORVANE_SIM=$settings,trace=$dir/killed.sim" "$corvane" --trace "$dir/killed.txt" sim ||
    e2e_fail "tmux did not start"
sim_wait_passes "$dir/killed.sim" 5 90 || e2e_fail "killed: $(sim_passes "$dir/killed.sim") passes, not 5"
e2e_signal TERM
e2e_wait_exit 30 || e2e_fail "still running after SIGTERM"
e2e_stop
grep -vqE '^(#.*|[0-9]+ [a-z]+( [0-9A-Z.]+)*( [a-z]+)?)$' "$dir/killed.txt" &&
    e2e_fail "a line cut short in the killed run's trace: $(grep -vE '^(#.*|[0-9]+ [a-z]+( [0-9A-Z.]+)*( [a-z]+)?)$' "$dir/killed.txt" | head -2)"
# The bytes the simulator saw the console send, all in the trace but for
# the one being written when the signal came.
sent=$(grep -cE '^[0-9]+ out ' "$dir/killed.sim")
traced=$(grep -cE '^[0-9]+ out ' "$dir/killed.txt")
[ "$traced" -ge $((sent - 1)) ] && [ "$traced" -le "$sent" ] ||
    e2e_fail "the killed run's trace has $traced bytes sent of the $sent the simulator saw"

# The check: the echo test's bytes come back, the break is on and off, the
# wake-up is the address's bits and the ECU's key bytes follow.
CORVANE_SIM="$settings" "$corvane" --check --trace "$dir/check.txt" sim >"$dir/check.out" 2>&1 </dev/null ||
    e2e_fail "the check failed: $(cat "$dir/check.out")"
grep -qE '^[0-9]+ out 55 byte$' "$dir/check.txt" && grep -qE '^[0-9]+ in 55 echo$' "$dir/check.txt" ||
    e2e_fail "no echo test in the check's trace"
[ "$(grep -cE '^[0-9]+ break on$' "$dir/check.txt")" -ge 2 ] || e2e_fail "no break and wake-up in the check's trace"
grep -qE '^[0-9]+ break off$' "$dir/check.txt" || e2e_fail "no break off in the check's trace"
grep -qE '^[0-9]+ in 01 ecu$|^[0-9]+ in 8A ecu$' "$dir/check.txt" || e2e_fail "no key bytes after the wake-up in the check's trace"
# The break comes back as the interface's echo of the line held low.
grep -qE '^[0-9]+ in 00 echo$' "$dir/check.txt" || e2e_fail "no break's echo in the check's trace"
# Before the wake-up nothing is the ECU's; after it the exchange labels it all.
awk '$2 == "break" && $3 == "on" { b++ } b < 2 && $2 == "in" && $4 != "echo" && $4 != "byte" { bad++ }
     END { exit bad > 0 }' "$dir/check.txt" || e2e_fail "an ECU's byte in the check's tests before the wake-up"
grep -qE '^[0-9]+ out .. complement$' "$dir/check.txt" && grep -qE '^[0-9]+ out .. sent$' "$dir/check.txt" ||
    e2e_fail "no labelled exchange after the check's wake-up"
# Each warning and failure printed is a note, word for word (these fit a
# line: none is wrapped).
notes_are_findings()
{
    diff <(grep -E '^(warn|FAIL) ' "$1") <(sed -n 's/^[0-9]* note //p' "$2")
}
notes_are_findings "$dir/check.out" "$dir/check.txt" >/dev/null ||
    e2e_fail "the check's notes are not its findings: $(notes_are_findings "$dir/check.out" "$dir/check.txt")"

# A check that fails: its finding is a note, word for word as printed
# (without the wrap), and the probe at the ELM327's speeds is in the trace.
CORVANE_SIM="$settings,echo=0" "$corvane" --check --trace "$dir/check-fail.txt" sim >"$dir/check-fail.out" 2>&1 </dev/null
[ $? = 1 ] || e2e_fail "the check without echo: status not 1: $(cat "$dir/check-fail.out")"
grep -qE '^FAIL +echo +no echo' "$dir/check-fail.out" || e2e_fail "no FAIL for the echo: $(cat "$dir/check-fail.out")"
notes_are_findings "$dir/check-fail.out" "$dir/check-fail.txt" >/dev/null ||
    e2e_fail "the failed check's notes are not its findings: $(notes_are_findings "$dir/check-fail.out" "$dir/check-fail.txt")"
grep -qE '^[0-9]+ settings 38400 8 N 1$' "$dir/check-fail.txt" && grep -qE '^[0-9]+ out 41 byte$' "$dir/check-fail.txt" ||
    e2e_fail "no ATI at 38400 baud in the failed check's trace"
e2e_pass
