#!/usr/bin/env bash
# corvane-sim --replay-trace FILE on its pseudo-terminal: a drive traced on
# the built-in simulator, played back to the console on the device, gives
# the same log rows and the same ECU side; where the console asks past the
# trace's end, corvane-sim says so at exit.
# Usage: trace_replay_pty_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim_lib.sh"
corvane=${1:?usage: trace_replay_pty_test.sh path/to/corvane}
sim=$(sim_find_binary "$corvane") || { echo "SKIP: no corvane-sim"; exit 77; }
dir=$(e2e_scratch_dir)
# The line's own byte time: a pass then lasts some 250 ms, the time a q
# sent after a pass's row has to reach the console before the next pass,
# which the replayed trace does not hold.
settings="gap=1,delay=0,w1=0,w2=0,w3=0,first=0,$E2E_PATIENT_ECU"

log_rows() { [ -f "$1" ] && echo $(($(wc -l <"$1") - 1)) || echo 0; }
wait_rows()
{
    local deadline=$((SECONDS + 90))
    while [ "$(log_rows "$1")" -lt "$2" ]; do
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.02
    done
}

e2e_start env "CORVANE_SIM=$settings" "$corvane" --trace "$dir/drive.txt" --log "$dir/drive.csv" sim ||
    e2e_fail "tmux did not start"
wait_rows "$dir/drive.csv" 9 || e2e_fail "the recorded drive has $(log_rows "$dir/drive.csv") passes"
e2e_send_keys q
e2e_wait_exit 30 || e2e_fail "the recorded drive runs on after q"
passes=$(log_rows "$dir/drive.csv")
e2e_stop

sim_pty_start "$sim" --replay-trace "$dir/drive.txt" --once || e2e_fail "corvane-sim did not start"
e2e_start "$corvane" --trace "$dir/again.txt" --log "$dir/again.csv" "$SIM_DEVICE" || e2e_fail "tmux did not start"
wait_rows "$dir/again.csv" $((passes - 1)) || e2e_fail "the replay gave $(log_rows "$dir/again.csv") passes, not $passes"
e2e_send_keys q
e2e_wait_exit 30 || e2e_fail "the console runs on after q"
sim_pty_stop || e2e_fail "corvane-sim did not end"
# Row for row but the times and the source: the drive came from the
# built-in simulator, its replay through a serial port (the pty).
rows() { cut -d, -f3-20 "$1"; }
cmp -s <(rows "$dir/drive.csv") <(rows "$dir/again.csv") ||
    e2e_fail "the log differs: $(diff <(rows "$dir/drive.csv") <(rows "$dir/again.csv") | head -4)"
[ "$(sed -n 2p "$dir/again.csv" | cut -d, -f21)" = $'port\r' ] || e2e_fail "the replay's log does not say port"
ecu_side() { awk '$2 == "in" && ($4 == "ecu" || $4 == "complement" || $4 == "end") { print $3, $4 }' "$1"; }
cmp -s <(ecu_side "$dir/drive.txt") <(ecu_side "$dir/again.txt") ||
    e2e_fail "the ECU's side differs: $(diff <(ecu_side "$dir/drive.txt") <(ecu_side "$dir/again.txt") | head -4)"

# Asked past its end, the replay says so at exit.
e2e_stop
sim_pty_start "$sim" --replay-trace "$dir/drive.txt" --once || e2e_fail "corvane-sim did not start"
e2e_start "$corvane" --log "$dir/past.csv" "$SIM_DEVICE" || e2e_fail "tmux did not start"
wait_rows "$dir/past.csv" "$passes" || e2e_fail "the replay gave $(log_rows "$dir/past.csv") passes, not $passes"
sleep 1
e2e_send_keys q
e2e_wait_exit 60 || e2e_fail "the console runs on after q past the trace's end"
sim_pty_stop || e2e_fail "corvane-sim did not end"
grep -q "^replay: the tester sent byte .., and the trace holds nothing more: the ECU falls silent$" "$SIM_OUT" ||
    e2e_fail "corvane-sim did not say the trace ended: $(cat "$SIM_OUT")"

# A malformed trace is refused with its line, before the device is made.
printf '%s\n' '# corvane trace 1' '1 open' '2 break maybe' >"$dir/bad.txt"
out=$("$sim" --replay-trace "$dir/bad.txt" 2>&1 </dev/null)
[ $? != 0 ] || e2e_fail "corvane-sim took a malformed trace"
grep -q "line 3: a break neither on nor off" <<<"$out" || e2e_fail "a malformed trace: '$out'"
e2e_pass
