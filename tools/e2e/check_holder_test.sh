#!/usr/bin/env bash
# A program that holds the line without a lock: cat on corvane-sim's
# pseudo-terminal takes the echoes. The check names cat with its pid and
# fails on it before any test byte goes out; the console refuses the port
# with its reason under "Unable to open serial port; quiting." and status 1.
# Once cat is gone both run as before: corvane-sim holds the master (and the
# slave) and is the line, not a holder.
# Usage: check_holder_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim_lib.sh"
corvane=${1:?usage: check_holder_test.sh path/to/corvane}
sim_binary=$(sim_find_binary "$corvane")
[ -x "$sim_binary" ] || e2e_fail "no corvane-sim at $sim_binary"
dir=$(e2e_scratch_dir)
out="$dir/check.out"

sim_pty_start "$sim_binary" --sim "$E2E_PATIENT_ECU" || e2e_fail "corvane-sim did not start"
cat "$SIM_DEVICE" >"$dir/cat.out" 2>/dev/null &
holder=$!
trap 'kill "$holder" 2>/dev/null; sim_cleanup $?; e2e_cleanup' EXIT
for _ in $(seq 100); do
    ls -l "/proc/$holder/fd" 2>/dev/null | grep -qF -- "-> $SIM_DEVICE" && break
    sleep 0.05
done

"$corvane" --check "$SIM_DEVICE" >"$out" 2>&1
status=$?
[ "$status" = 1 ] || e2e_fail "check: exit status $status: $(cat "$out")"
grep -qx "FAIL  busy           $SIM_DEVICE is in use by cat (pid $holder)" "$out" || e2e_fail "check: $(cat "$out")"
grep -qx "      fix: quit cat, or end it: kill $holder; then run the check again" "$out" ||
    e2e_fail "check: fix: $(cat "$out")"
grep -qE "^(ok    |warn  |FAIL  )(settings|echo|break|wake-up) " "$out" && e2e_fail "check: it went on: $(cat "$out")"
[ "$(tail -n 1 "$out")" = "Verdict: it does not work: $SIM_DEVICE is in use by cat (pid $holder)." ] ||
    e2e_fail "check: verdict: $(tail -n 1 "$out")"
[ -s "$dir/cat.out" ] && e2e_fail "check: bytes reached cat: $(od -An -tx1 "$dir/cat.out")"

e2e_start "$corvane" "$SIM_DEVICE" || e2e_fail "tmux session did not start"
e2e_wait_exit || e2e_fail "console: still running"
[ "$(e2e_status)" = 1 ] || e2e_fail "console: exit status $(e2e_status)"
screen=$(e2e_screen)
grep -qxF "Unable to open serial port; quiting." <<<"$screen" || e2e_fail "console: no refusal"
grep -qxF "In use by cat (pid $holder). Run 'corvane --check $SIM_DEVICE' to find out why." <<<"$screen" ||
    e2e_fail "console: no reason line"
grep -qF "Successfully opened port!" <<<"$screen" && e2e_fail "console: the port was opened"
e2e_stop
[ -s "$dir/cat.out" ] && e2e_fail "console: bytes reached cat: $(od -An -tx1 "$dir/cat.out")"

# cat gone: corvane-sim is the line's other side, and the console runs.
kill "$holder"
wait "$holder" 2>/dev/null
holder=
e2e_start "$corvane" "$SIM_DEVICE" || e2e_fail "tmux session did not start"
e2e_wait_for "ECU ID: 55-01-8A" 20 || e2e_fail "without cat: no key bytes"
e2e_send_keys q
e2e_wait_exit 30 || e2e_fail "without cat: still running after q"
[ "$(e2e_status)" = 0 ] || e2e_fail "without cat: exit status $(e2e_status)"
e2e_stop

e2e_pass
