#!/usr/bin/env bash
# corvane.exe under wine with the words a Windows user types: "COM3" (the
# Device Manager's name for the port, in any case) opens COM3 as "3" does,
# for the console and the check; "/?" gives the help.
# Usage: wine_com_name.sh path/to/corvane.exe path/to/corvane-sim   (WINEPREFIX set)
set -u
source "$(dirname "$0")/wine_lib.sh"
corvane=${1:?usage: wine_com_name.sh path/to/corvane.exe path/to/corvane-sim}
sim_program=${2:?usage: wine_com_name.sh path/to/corvane.exe path/to/corvane-sim}
out="$(e2e_scratch_dir)/out"

# "/?": the help on standard output, status 0.
wine "$corvane" '/?' >"$out" 2>/dev/null
status=$?
tr -d '\r' <"$out" >"$out.unix"
[ "$status" = 0 ] || e2e_fail "/?: exit status $status: $(cat "$out.unix")"
[ "$(head -n 1 "$out.unix")" = "Usage: corvane [OPTION]... [PORT]" ] || e2e_fail "/?: $(head -n 3 "$out.unix")"

# The check names COM9, not COMCOM9.
wine "$corvane" --check com9 >"$out" 2>/dev/null
status=$?
tr -d '\r' <"$out" >"$out.unix"
[ "$status" = 1 ] || e2e_fail "--check com9: exit status $status: $(cat "$out.unix")"
grep -qF "COM9 does not exist" "$out.unix" || e2e_fail "--check com9: $(cat "$out.unix")"
grep -qiF "COMCOM9" "$out.unix" && e2e_fail "--check com9: $(cat "$out.unix")"

# The console on COM3 by its Device Manager name, against corvane-sim.
wine_com_far_side 3 "$sim_program" --sim "$E2E_PATIENT_ECU"
wine_start "$corvane" COM3 || e2e_fail "tmux session did not start"
e2e_wait_for "Attempting to open the comms port '\\\\.\\com3'..." || e2e_fail "COM3: no attempt line for com3"
e2e_wait_for "Successfully opened port!" 20 || e2e_fail "COM3 did not open"
e2e_wait_for "Int. lambda:" 30 || e2e_fail "COM3: no live values"
e2e_send_text q
e2e_wait_exit || e2e_fail "COM3: q did not end the run"
[ "$(e2e_status)" = 0 ] || e2e_fail "COM3: exit status $(e2e_status)"
e2e_pass
