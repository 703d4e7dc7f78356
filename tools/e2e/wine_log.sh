#!/usr/bin/env bash
# corvane.exe --log FILE sim under wine: row 20 counts the passes written
# in green, "q" leaves the header and one whole CRLF row a pass, and a file
# that exists is refused with status 1 and keeps its bytes.
# Usage: wine_log.sh path/to/corvane.exe   (WINEPREFIX set)
set -u
source "$(dirname "$0")/wine_lib.sh"
corvane=${1:?usage: wine_log.sh path/to/corvane.exe}
dir=$(e2e_scratch_dir)
header='time,ms,pass,revs_rpm,water_temp_c,air_temp_c,throttle_deg,air_flow_m3h,ignition_advance_deg,injector_ms,battery_v,speed_kph,lambda_v,lambda_integrator_pct,ram_2000,ram_2010,failed,faults,cleared,ecu_id,source'

log=$(winepath -w "$dir/drive.csv" 2>/dev/null) || e2e_fail "winepath cannot name $dir"
export CORVANE_SIM=zero_delay=1,$E2E_PATIENT_ECU
wine_start "$corvane" --log "$log" sim || e2e_fail "tmux session did not start"
e2e_wait_for_regex "^Logging to .*drive\.csv: [0-9]{2,} passes written" || e2e_fail "row 20 never counted 10 passes"
wine_row_has_colour 20 "$SGR_GREEN" "Logging to" || e2e_fail "row 20 is not green: $(e2e_row_colours 20)"
e2e_send_keys q
e2e_wait_exit || e2e_fail "still running after q"
[ "$(e2e_status)" = 0 ] || e2e_fail "exit status $(e2e_status) after q"
shown=$(e2e_row 20 | sed -nE 's/.*: ([0-9]+) passes written.*/\1/p')
file="$dir/drive.csv"
[ -f "$file" ] || e2e_fail "no log file"
[ "$(head -n 1 "$file")" = "$header"$'\r' ] || e2e_fail "header: $(head -n 1 "$file")"
rows=$(($(wc -l <"$file") - 1))
[ "$rows" = "$shown" ] || e2e_fail "$rows rows in the file, row 20 said $shown"
n=0
while IFS= read -r line; do
    n=$((n + 1))
    [ "$n" = 1 ] && continue
    [ "${line: -1}" = $'\r' ] || e2e_fail "line $n ends without CR"
    [ "$(tr -cd , <<<"$line" | wc -c)" = 20 ] || e2e_fail "line $n has not 21 fields: $line"
    [ "$(cut -d, -f3 <<<"$line")" = $((n - 1)) ] || e2e_fail "line $n is pass $(cut -d, -f3 <<<"$line")"
done <"$file"
[ "$(tail -c 2 "$file" | od -An -tx1 | tr -d ' ')" = 0d0a ] || e2e_fail "the last row is not whole"
e2e_stop

before=$(cksum <"$file")
wine_start "$corvane" --log "$log" sim || e2e_fail "tmux session did not start"
e2e_wait_exit || e2e_fail "an existing file: still running"
[ "$(e2e_status)" = 1 ] || e2e_fail "an existing file: exit status $(e2e_status), not 1"
# The console wraps the line at 80 columns.
e2e_tmux capture-pane -p -J -t "$E2E_TARGET" | tr -d '\n' | grep -qF "exists already; a log never replaces a file" ||
    e2e_fail "no refusal of the existing file"
[ "$(cksum <"$file")" = "$before" ] || e2e_fail "the existing log was changed"
e2e_pass
