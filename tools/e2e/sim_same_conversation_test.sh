#!/usr/bin/env bash
# The console says the same over a pseudo-terminal served by corvane-sim as
# to the simulated ECU built into it: with the same ECU (still engine, no
# delays but a 1 ms gap) the two runs' traces hold the same bytes in the
# same order, both ways, from the wake-up on; only the timing differs.
# Usage: sim_same_conversation_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim_lib.sh"
corvane=${1:?usage: sim_same_conversation_test.sh path/to/corvane}
sim_binary=$(sim_find_binary "$corvane")
[ -x "$sim_binary" ] || e2e_fail "no corvane-sim at $sim_binary"

settings="byte=0,gap=1,delay=0,w1=0,w2=0,w3=0,first=0,engine=0,$E2E_PATIENT_ECU"
passes=25

# Runs the started console for the passes, then ends it with "q".
run_passes_then_quit()
{
    local trace=$1 what=$2
    sim_wait_passes "$trace" "$passes" 90 || e2e_fail "$what: $(sim_passes "$trace") passes, not $passes"
    e2e_send_keys q
    e2e_wait_exit 30 || e2e_fail "$what: still running after \"q\""
    [ "$(e2e_status)" = 0 ] || e2e_fail "$what: exit status $(e2e_status)"
    e2e_stop
}

inprocess="$(e2e_scratch_dir)/inprocess.trace"
e2e_start env "CORVANE_SIM=$settings,trace=$inprocess" "$corvane" sim || e2e_fail "tmux session did not start"
run_passes_then_quit "$inprocess" "in-process"

sim_pty_start "$sim_binary" --sim "$settings" || e2e_fail "corvane-sim did not start"
e2e_start "$corvane" "$SIM_DEVICE" || e2e_fail "tmux session did not start"
run_passes_then_quit "$SIM_TRACE" "over the pseudo-terminal"
sim_pty_stop || e2e_fail "corvane-sim did not end on SIGTERM"
[ "$SIM_EXIT" = 0 ] || e2e_fail "corvane-sim exit status $SIM_EXIT: $(cat "$SIM_OUT")"

dir=$(e2e_scratch_dir)
sim_conversation "$inprocess" >"$dir/inprocess.bytes"
sim_conversation "$SIM_TRACE" >"$dir/pty.bytes"
# Each run went on for a few bytes after its 25th pass until "q" was seen:
# the common part covers at least the 25 passes.
common=$(wc -l <"$dir/inprocess.bytes")
other=$(wc -l <"$dir/pty.bytes")
[ "$other" -lt "$common" ] && common=$other
# Wake-up bytes, the identification and 25 passes come to well over this.
[ "$common" -ge 2000 ] || e2e_fail "only $common bytes in common"
head -n "$common" "$dir/inprocess.bytes" >"$dir/a"
head -n "$common" "$dir/pty.bytes" >"$dir/b"
if ! cmp -s "$dir/a" "$dir/b"; then
    line=$(cmp "$dir/a" "$dir/b" | sed -n 's/.* line \([0-9]*\).*/\1/p')
    e2e_fail "the conversations part at byte $line: in-process" \
        "$(sed -n "$((line > 3 ? line - 3 : 1)),$((line + 3))p" "$dir/a" | tr '\n' ' ')," \
        "pseudo-terminal $(sed -n "$((line > 3 ? line - 3 : 1)),$((line + 3))p" "$dir/b" | tr '\n' ' ')"
fi
e2e_pass
