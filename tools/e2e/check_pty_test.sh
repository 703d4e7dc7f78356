#!/usr/bin/env bash
# corvane --check against corvane-sim on a pseudo-terminal: healthy (the
# break cannot be tested there, so it is a warning; the ECU answers through
# the console's own wake-up), then an interface that does not echo, whose
# probes at other speeds wake nothing, an AT-command device in the
# interface's place, found at its own speed, and an ECU that keeps the turn
# in the fault read.
# Usage: check_pty_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim_lib.sh"
corvane=${1:?usage: check_pty_test.sh path/to/corvane}
sim_binary=$(sim_find_binary "$corvane")
[ -x "$sim_binary" ] || e2e_fail "no corvane-sim at $sim_binary"
out="$(e2e_scratch_dir)/check.out"

sim_pty_start "$sim_binary" --sim "$E2E_PATIENT_ECU" || e2e_fail "corvane-sim did not start"
"$corvane" --check "$SIM_DEVICE" >"$out" 2>&1
status=$?
[ "$status" = 0 ] || e2e_fail "healthy: exit status $status: $(cat "$out")"
grep -qx "ok    device         $SIM_DEVICE, a pseudo-terminal" "$out" || e2e_fail "healthy: device line: $(cat "$out")"
grep -qx "ok    settings       read back: 4800 8N1, raw, no flow control" "$out" ||
    e2e_fail "healthy: settings: $(cat "$out")"
# A loaded machine may make the echo late (a warning), never missing.
grep -qE "^(ok    echo           10 of 10 bytes|warn  echo           10 of 10) back unchanged" "$out" || e2e_fail "healthy: echo: $(cat "$out")"
grep -qx "warn  break          cannot be tested: a pseudo-terminal carries no break" "$out" ||
    e2e_fail "healthy: break: $(cat "$out")"
grep -qE "^ok    wake-up        sync 55 and key bytes 01 8A" "$out" || e2e_fail "healthy: wake-up: $(cat "$out")"
grep -qx "      V4.2 R1002" "$out" || e2e_fail "healthy: no identification text: $(cat "$out")"
grep -qE "^ok    exchange " "$out" || e2e_fail "healthy: exchange: $(cat "$out")"
grep -q "^FAIL" "$out" && e2e_fail "healthy: a check failed: $(cat "$out")"
grep -qE "^Verdict: the cable, the port and the ECU work; see the warnings? above\.$" "$out" ||
    e2e_fail "healthy: verdict: $(tail -n 1 "$out")"
sim_pty_stop || e2e_fail "corvane-sim did not end on SIGTERM"
grep -qx "protocol errors: 0" "$SIM_OUT" || e2e_fail "corvane-sim said: $(cat "$SIM_OUT")"

sim_pty_start "$sim_binary" --no-echo --sim "$E2E_PATIENT_ECU" || e2e_fail "corvane-sim --no-echo did not start"
"$corvane" --check "$SIM_DEVICE" >"$out" 2>&1
status=$?
[ "$status" = 1 ] || e2e_fail "no echo: exit status $status: $(cat "$out")"
grep -qx "FAIL  echo           no echo: nothing came back of the bytes sent" "$out" ||
    e2e_fail "no echo: echo line: $(cat "$out")"
grep -qx "      nor does an ELM327 answer ATI at 38400, 9600, 115200, 57600 or 230400 baud" "$out" ||
    e2e_fail "no echo: no word on an ELM327: $(cat "$out")"
grep -qx "      fix: measure 12 V on pin 16 (there with the ignition off too)" "$out" ||
    e2e_fail "no echo: fix: $(cat "$out")"
grep -qE "^(ok    |warn  |FAIL  )(break|wake-up) " "$out" && e2e_fail "no echo: the run went on: $(cat "$out")"
[ "$(tail -n 1 "$out")" = "Verdict: it does not work: no echo: nothing came back of the bytes sent." ] ||
    e2e_fail "no echo: verdict: $(tail -n 1 "$out")"
sim_pty_stop || e2e_fail "no echo: corvane-sim did not end on SIGTERM"
# The check's purges between its probes, at 38400 baud and the rest, are
# no wake-ups: no address was sent before them.
grep -qx "protocol errors: 0" "$SIM_OUT" || e2e_fail "no echo: corvane-sim said: $(cat "$SIM_OUT")"
[ "$(sim_trace_count "$SIM_TRACE" 'wake-up')" = 0 ] ||
    e2e_fail "no echo: the probes woke the ECU: $(sim_notes "$SIM_TRACE" | grep wake-up)"

# An AT-command device answers at its own speed, which reaches it through
# the pseudo-terminal's settings: a lone CR, then ATI.
sim_pty_start "$sim_binary" --elm327 --sim "$E2E_PATIENT_ECU" || e2e_fail "corvane-sim --elm327 did not start"
"$corvane" --check "$SIM_DEVICE" >"$out" 2>&1
status=$?
[ "$status" = 1 ] || e2e_fail "AT device: exit status $status: $(cat "$out")"
grep -qx 'FAIL  echo           an ELM327, not a K-line interface: "ELM327 v1.5"' "$out" ||
    e2e_fail "AT device: echo line: $(cat "$out")"
grep -qx "      it answers ATI at 38400 baud; an ELM327 cannot speak this protocol" "$out" ||
    e2e_fail "AT device: its speed: $(cat "$out")"
sim_pty_stop || e2e_fail "AT device: corvane-sim did not end on SIGTERM"
grep -qx "protocol errors: 0" "$SIM_OUT" || e2e_fail "AT device: corvane-sim said: $(cat "$SIM_OUT")"

# An ECU that sends its next fault frame unasked: said as seen, with the
# trace to send, and its wrong answers not blamed on the wiring.
sim_pty_start "$sim_binary" --fault-turn ecu --sim "$E2E_PATIENT_ECU" ||
    e2e_fail "corvane-sim --fault-turn ecu did not start"
"$corvane" --check "$SIM_DEVICE" >"$out" 2>&1
status=$?
[ "$status" = 1 ] || e2e_fail "ECU's turn: exit status $status: $(cat "$out")"
grep -qx "FAIL  fault memory   after fault frame 1 the ECU went on sending unasked" "$out" ||
    e2e_fail "ECU's turn: fault memory: $(cat "$out")"
tr -s ' \n' ' ' <"$out" | grep -qF "corvane --check --trace check.txt $SIM_DEVICE" ||
    e2e_fail "ECU's turn: no trace asked for: $(cat "$out")"
grep -qx "      all in the fault read, where the ECU kept the turn (above)" "$out" ||
    e2e_fail "ECU's turn: exchange: $(cat "$out")"
grep -q "wiring" "$out" && e2e_fail "ECU's turn: blamed on the wiring: $(cat "$out")"
e2e_pass
