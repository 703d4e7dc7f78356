#!/usr/bin/env bash
# The screen's options on the real binary in an 80x25 tmux pane against the
# built-in simulated ECU: --peaks beside every value from columns 28 and 69,
# r blanking them and the next pass filling them again; --alarm on the air
# temperature (22 degrees, past 20 from the first pass) in reverse video
# with one bell however many passes stay past it; the log's alarm column on
# every row, read by the document's pandas recipe; the report of that log
# with the crossing marked and counted.
# Usage: alarm_screen_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
corvane=${1:?usage: alarm_screen_test.sh path/to/corvane}
e2e_report_programs "$corvane"
dir=$(e2e_scratch_dir)
log="$dir/drive.csv"

e2e_start env "CORVANE_SIM=$E2E_PATIENT_ECU" "$corvane" --peaks --alarm 'air_temp_c>20' --alarm 'revs_rpm>9000' \
    --log "$log" sim || e2e_fail "tmux did not start"
# Every byte the terminal gets, for the bells.
e2e_tmux pipe-pane -o -t "$E2E_TARGET" "cat >>'$dir/raw'" || e2e_fail "no pipe from the pane"
e2e_wait_for_regex '^Air temp: +22 degrees +22/22 ' 40 || e2e_fail "no air temperature with its peaks: $(e2e_row 6)"

# The peaks fields at their columns, the lines' own text before them.
row6=$(e2e_row 6)
[ "${row6:28:5}" = "22/22" ] || e2e_fail "the air temperature's peaks are not at column 28: '$row6'"
row5=$(e2e_row 5)
[[ ${row5:69:10} =~ ^-?[0-9]+/-?[0-9]+\ *$ ]] || e2e_fail "no water temperature peaks at column 69: '$row5'"
[[ ${row5:0:28} =~ ^Revs:\ +[0-9]+\ rpm\ +$ ]] || e2e_fail "the revs line runs into its field: '$row5'"
# The alarmed value in reverse video: black on bright green.
e2e_row_colours 6 | grep -qF $'\e[30m\e[102m22 degrees' ||
    e2e_fail "the air temperature past its limit is not in reverse video: $(e2e_row_colours 6 | cat -v)"

# r: the fields blank, then the next pass's values alone.
e2e_send_keys r
e2e_wait_for_regex '^Air temp: +22 degrees +22/22 ' 10 || e2e_fail "no peaks after r: $(e2e_row 6)"
sleep 2
e2e_send_keys q
e2e_wait_exit || e2e_fail "the run did not end"
[ "$(e2e_status)" = 0 ] || e2e_fail "status $(e2e_status) after q"

# One bell: the air temperature crossed 20 once; the OSC of the title ends
# with a BEL of its own, which is no bell.
bells=$(python3 -c 'import re, sys; data = open(sys.argv[1], "rb").read(); print(re.sub(rb"\x1b\][^\x07]*\x07", b"", data).count(b"\x07"))' "$dir/raw")
[ "$bells" = 1 ] || e2e_fail "$bells bells, not one"

header=$(head -1 "$log" | tr -d '\r')
[ "${header##*,source,}" = alarm ] || e2e_fail "the log's header does not end with the alarm column: $header"
rows=$(($(wc -l <"$log") - 1))
past=$(grep -c $',air_temp_c>20\r$' "$log")
[ "$rows" -gt 5 ] && [ "$past" = "$rows" ] || e2e_fail "$past of $rows rows name the air temperature's alarm"

# The document's pandas recipe on a log with the alarm column, where there
# is pandas (the system's python3 has the Debian package; another python3
# may come first on PATH).
for python in python3 /usr/bin/python3; do
    "$python" -c 'import pandas' 2>/dev/null || continue
    "$python" "$(dirname "$0")/log_pandas_check.py" "$log" >"$dir/pandas.out" 2>&1 ||
        e2e_fail "pandas: $(cat "$dir/pandas.out")"
    break
done
"$report" "$log" >"$dir/out" 2>"$dir/err" || e2e_fail "corvane-report failed: $(cat "$dir/err")"
page="$dir/drive.html"
grep -qF '<td id="alarm-crossings">1</td>' "$page" || e2e_fail "the report does not count one crossing"
marks=$(grep -c 'air_temp_c&gt;20 crossed at' "$page")
[ "$marks" = 1 ] || e2e_fail "$marks crossings marked on the air temperature's graph, not one"
grep -qF 'id="peaks-air_temp_c"><td>Air temperature (&#176;C)</td><td class="number">22</td>' "$page" ||
    e2e_fail "the report's table has not the air temperature's lowest"
e2e_pass
