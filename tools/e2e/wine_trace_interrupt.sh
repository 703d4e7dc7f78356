#!/usr/bin/env bash
# corvane.exe --trace FILE sim under wine, ended by Ctrl-C in the middle of
# a pass: the trace keeps the lines it held, not only those of the passes
# that ended. The simulated ECU falls silent after a few passes; the pass
# that follows fails both its RAM requests, each some seconds apart, and
# shows (and notes) "Error in ram address frame tx" for each. Ctrl-C comes
# between the two: a trace written only at the passes' ends would hold
# none of its notes, or both; the one note is from the lines held.
# Usage: wine_trace_interrupt.sh path/to/corvane.exe   (WINEPREFIX set)
set -u
source "$(dirname "$0")/wine_lib.sh"
corvane=${1:?usage: wine_trace_interrupt.sh path/to/corvane.exe}
dir=$(e2e_scratch_dir)
note="Error in ram address frame tx"

trace=$(winepath -w "$dir/run.trace" 2>/dev/null) || e2e_fail "winepath cannot name $dir"
export CORVANE_SIM="$E2E_PATIENT_ECU,silent=ram:8:0"
wine_start "$corvane" --trace "$trace" sim || e2e_fail "tmux session did not start"
e2e_wait_for "$note" 180 || e2e_fail "the ECU never fell silent: $(e2e_screen)"
sleep 1
e2e_send_keys C-c
e2e_wait_exit 30 || e2e_fail "still running after Ctrl-C"
e2e_stop

file="$dir/run.trace"
[ -s "$file" ] || e2e_fail "no trace"
tr -d '\r' <"$file" >"$file.unix"
[ "$(tail -c 1 "$file" | od -An -tx1 | tr -d ' ')" = 0a ] || e2e_fail "the trace's last line is cut short"
whole='^(#.*|[0-9]+ note .+|[0-9]+ [a-z]+( [0-9A-Z.]+)*( [a-z]+)?)$'
grep -vqE "$whole" "$file.unix" && e2e_fail "a line cut short: $(grep -vE "$whole" "$file.unix" | head -2)"
# Passes that ended before the silence (each starts with the request for
# the ten bytes at 2000: 01 0A 20 00).
passes=$(awk '$2 == "out" && $4 == "sent" { s = s " " $3 } END { print s }' "$file.unix" | grep -o ' 01 0A 20 00' | wc -l)
[ "$passes" -ge 4 ] || e2e_fail "only $passes passes in the trace"
notes=$(grep -cxE "[0-9]+ note $note" "$file.unix")
[ "$notes" = 1 ] || e2e_fail "$notes notes '$note', not the one of the pass cut short"
grep -qE '^[0-9]+ close$' "$file.unix" && e2e_fail "a close in the trace of a run ended by Ctrl-C"
echo "$passes passes begun, $(wc -l <"$file.unix") lines, the last: $(tail -n 1 "$file.unix")"
e2e_pass
