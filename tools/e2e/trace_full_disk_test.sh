#!/usr/bin/env bash
# A trace on a disk that fills: the console says on row 12, in red, after how
# many passes its trace stopped and why, and goes on to "q" and status 0;
# corvane-sim says its own trace's stop on standard error; each file ends on
# its last whole line and plays back. Run as root where a mount namespace
# can be had: a small file system of its own (a tmpfs) with little room
# left; elsewhere the test says that it is skipped.
# Usage: trace_full_disk_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim_lib.sh"
corvane=$(realpath "${1:?usage: trace_full_disk_test.sh path/to/corvane}")
sim_binary=$(sim_find_binary "$corvane")
[ -x "$sim_binary" ] || e2e_fail "no corvane-sim at $sim_binary"

if [ "${2:-}" != --small-disk ]; then
    if [ "$(id -u)" != 0 ] || ! unshare --mount --propagation private true 2>/dev/null; then
        echo "skipped: a small file system of its own needs root and a mount namespace"
        e2e_pass
    fi
    # The same script in a mount namespace of its own, where the tmpfs is
    # seen by nobody else and goes with the namespace.
    unshare --mount --propagation private bash "$0" "$1" --small-disk || e2e_fail "the small file system's run failed"
    e2e_pass
fi

small="$(e2e_scratch_dir)/small"
mkdir "$small"
mount -t tmpfs -o size=1m tmpfs "$small" || { echo "skipped: no tmpfs could be mounted"; exit 0; }
trap 'sim_cleanup $?; umount "$small" 2>/dev/null; e2e_cleanup' EXIT
# Leaves some 40 kB free, filling with a file of others': a few passes' lines.
fill()
{
    rm -f "$small/others"
    local free
    free=$(df -B1 --output=avail "$small" | tail -n 1 | tr -d ' ')
    head -c $((free - 40000)) /dev/zero >"$small/others"
}
fast="byte=0,gap=0,delay=0,w1=0,w2=0,w3=0,first=0,$E2E_PATIENT_ECU"

# Checks that the trace ends on a whole line and plays back.
plays_back()
{
    [ "$(tail -c 1 "$1" | od -An -tx1 | tr -d ' ')" = 0a ] || e2e_fail "$1 ends in the middle of a line"
    "$sim_binary" --replay-trace "$1" --time-limit 0.1 >/dev/null 2>"$(e2e_scratch_dir)/replay.err" ||
        e2e_fail "$1 does not play back: $(cat "$(e2e_scratch_dir)/replay.err")"
}

# The console's trace.
fill
e2e_start env "CORVANE_SIM=$fast" "$corvane" --trace "$small/drive.txt" sim || e2e_fail "tmux did not start"
e2e_wait_for_regex "^Trace stopped after [0-9]+ passes: No space left on device \(.*drive\.txt\)" 30 ||
    e2e_fail "row 12 does not say the trace stopped"
# The path shortened in the middle to the row, the reason whole.
e2e_row 12 | grep -qE '^Trace stopped after [0-9]+ passes: No space left on device \(/.*/drive\.txt\)$' ||
    e2e_fail "row 12 is '$(e2e_row 12)'"
e2e_row_colours 12 | grep -qE $'\e\\[([0-9]+;)*91[;m]' || e2e_fail "row 12 is not red: $(e2e_row_colours 12)"
e2e_send_keys q
e2e_wait_exit 20 || e2e_fail "still running after q"
[ "$(e2e_status)" = 0 ] || e2e_fail "exit status $(e2e_status) after q"
[ "$(e2e_row 22)" = "Bye..." ] || e2e_fail "row 22 is '$(e2e_row 22)'"
e2e_stop
plays_back "$small/drive.txt"

# corvane-sim's own trace, with a console on its device.
rm -f "$small/drive.txt"
fill
"$sim_binary" --trace "$small/sim.trace" --sim "$fast" >"$(e2e_scratch_dir)/sim.out" 2>"$(e2e_scratch_dir)/sim.err" &
SIM_PID=$!
deadline=$((SECONDS + E2E_TIMEOUT))
until grep -q '^corvane /' "$(e2e_scratch_dir)/sim.out" 2>/dev/null; do
    [ "$SECONDS" -ge "$deadline" ] && e2e_fail "corvane-sim did not start: $(cat "$(e2e_scratch_dir)/sim.err")"
    sleep 0.02
done
device=$(sed -n 's/^corvane //p' "$(e2e_scratch_dir)/sim.out")
e2e_start "$corvane" "$device" || e2e_fail "tmux did not start"
deadline=$((SECONDS + 60))
until grep -q 'trace stopped' "$(e2e_scratch_dir)/sim.err"; do
    [ "$SECONDS" -ge "$deadline" ] && e2e_fail "corvane-sim did not say its trace stopped"
    sleep 0.1
done
grep -qE "^corvane-sim: the trace stopped after [0-9]+ passes: No space left on device \($small/sim\.trace\)$" \
    "$(e2e_scratch_dir)/sim.err" || e2e_fail "corvane-sim said: $(cat "$(e2e_scratch_dir)/sim.err")"
e2e_send_keys q
e2e_wait_exit 30 || e2e_fail "the console still runs after q"
kill -TERM "$SIM_PID"
wait "$SIM_PID"
SIM_PID=
[ "$(grep -c 'trace stopped' "$(e2e_scratch_dir)/sim.err")" = 1 ] ||
    e2e_fail "corvane-sim said it more than once: $(cat "$(e2e_scratch_dir)/sim.err")"
plays_back "$small/sim.trace"
e2e_pass
