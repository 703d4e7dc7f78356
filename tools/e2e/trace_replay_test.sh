#!/usr/bin/env bash
# A trace of a simulated drive played back into the console
# (CORVANE_SIM=replay_trace=FILE): the same log row for row (but that its
# first row says the drive is a replay), the same
# screen, and the second run's trace the first's on the ECU's side, byte for
# byte and kind for kind. The simulator's own trace of the drive, in the
# same format, plays back the same. A malformed trace is refused with its
# line.
# Usage: trace_replay_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim_lib.sh"
corvane=${1:?usage: trace_replay_test.sh path/to/corvane}
dir=$(e2e_scratch_dir)
# The line's own byte time: a pass then lasts some 250 ms, the time a q
# sent after a pass's row has to reach the console before the next pass,
# which the replayed trace does not hold.
settings="gap=1,delay=0,w1=0,w2=0,w3=0,first=0,$E2E_PATIENT_ECU"

# Rows written to a log so far, its header left out.
log_rows() { [ -f "$1" ] && echo $(($(wc -l <"$1") - 1)) || echo 0; }

# A q typed during pass n is read at the start of the next one, which
# quits: the run ends with n passes.
wait_rows()
{
    local log=$1 rows=$2 deadline=$((SECONDS + 90))
    while [ "$(log_rows "$log")" -lt "$rows" ]; do
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.02
    done
}

# The screen but the spinner's row, the log's file name left out.
screen_of_run() { e2e_screen | sed -e '4d' -e 's#Logging to [^ ]*:#Logging to LOG:#'; }

e2e_start env "CORVANE_SIM=$settings,trace=$dir/drive.sim" "$corvane" --trace "$dir/drive.txt" \
    --log "$dir/drive.csv" sim || e2e_fail "tmux did not start"
wait_rows "$dir/drive.csv" 24 || e2e_fail "the recorded drive has $(log_rows "$dir/drive.csv") passes, not 24"
e2e_send_keys q
e2e_wait_exit 30 || e2e_fail "the recorded drive runs on after q"
[ "$(e2e_status)" = 0 ] || e2e_fail "the recorded drive: exit status $(e2e_status)"
passes=$(log_rows "$dir/drive.csv")
screen_of_run >"$dir/drive.screen"
e2e_stop
cut -d, -f3- "$dir/drive.csv" >"$dir/drive.rows"
ecu_side() { awk '$2 == "in" && ($4 == "ecu" || $4 == "complement" || $4 == "end") { print $3, $4 }' "$1"; }
ecu_side "$dir/drive.txt" >"$dir/drive.ecu"
[ "$(wc -l <"$dir/drive.ecu")" -gt 1000 ] || e2e_fail "only $(wc -l <"$dir/drive.ecu") ECU bytes in the drive"

# Plays `trace` back as run `name`: the drive's log from the pass number on
# (the wall time and the ms since the first row are the run's own), its
# screen, and the ECU's side of the console's trace.
replay_as()
{
    local trace=$1 name=$2
    e2e_start env "CORVANE_SIM=$settings,replay_trace=$trace" "$corvane" --trace "$dir/$name.txt" \
        --log "$dir/$name.csv" sim || e2e_fail "tmux did not start"
    wait_rows "$dir/$name.csv" $((passes - 1)) ||
        e2e_fail "$name: the replay gave $(log_rows "$dir/$name.csv") passes, not $passes"
    e2e_send_keys q
    e2e_wait_exit 30 || e2e_fail "$name: the replay runs on after q"
    [ "$(e2e_status)" = 0 ] || e2e_fail "$name: the replay: exit status $(e2e_status)"
    screen_of_run >"$dir/$name.screen"
    e2e_stop
    cut -d, -f3- "$dir/$name.csv" >"$dir/$name.csv.rows"
    # A replay says so where the drive named the simulator: the first row's
    # source; the rest row for row the drive's.
    sed -n 2p "$dir/$name.csv.rows" | grep -q ',replay'$'\r''$' ||
        e2e_fail "$name: the replay's first row does not say replay: $(sed -n 2p "$dir/$name.csv.rows")"
    sed '2s/,replay\r$/,simulator\r/' "$dir/$name.csv.rows" >"$dir/$name.rows"
    cmp -s "$dir/drive.rows" "$dir/$name.rows" ||
        e2e_fail "$name: the replay's log is not the drive's: $(diff "$dir/drive.rows" "$dir/$name.rows" | head -6)"
    cmp -s "$dir/drive.screen" "$dir/$name.screen" ||
        e2e_fail "$name: the replay's screen is not the drive's: $(diff "$dir/drive.screen" "$dir/$name.screen")"
    ecu_side "$dir/$name.txt" >"$dir/$name.ecu"
    cmp -s "$dir/drive.ecu" "$dir/$name.ecu" ||
        e2e_fail "$name: the ECU's side differs: $(diff "$dir/drive.ecu" "$dir/$name.ecu" | head -5)"
}

replay_as "$dir/drive.txt" again
# One format: the simulator's trace of the same drive plays back the same.
head -1 "$dir/drive.sim" | grep -q '^# corvane trace 1' || e2e_fail "the simulator's trace: $(head -1 "$dir/drive.sim")"
replay_as "$dir/drive.sim" from-sim

# A trace broken on its line 3: refused at the open of the simulated port,
# on the terminal the console runs on.
printf '%s\n' '# corvane trace 1' '1 open' '2 in 5 ecu' >"$dir/bad.txt"
e2e_start env "CORVANE_SIM=replay_trace=$dir/bad.txt" "$corvane" sim || e2e_fail "tmux did not start"
e2e_wait_exit || e2e_fail "a malformed trace: still running"
[ "$(e2e_status)" = 1 ] || e2e_fail "a malformed trace: status $(e2e_status)"
e2e_screen | grep -q "replay_trace: line 3: no byte" || e2e_fail "a malformed trace: '$(e2e_screen)'"
e2e_pass
