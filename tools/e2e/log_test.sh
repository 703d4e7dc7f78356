#!/usr/bin/env bash
# corvane --log FILE sim: row 20 counts the passes written in green, "q"
# leaves one whole row a pass with the header first; SIGKILL in the run
# leaves every line but possibly the last whole; a file that exists, a
# missing folder and a folder are refused with status 1 before the screen
# is touched, and the existing file keeps its bytes; the manual and the
# document name the columns the file has.
# Usage: log_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
corvane=${1:?usage: log_test.sh path/to/corvane}
dir=$(e2e_scratch_dir)

header='time,ms,pass,revs_rpm,water_temp_c,air_temp_c,throttle_deg,air_flow_m3h,ignition_advance_deg,injector_ms,battery_v,speed_kph,lambda_v,lambda_integrator_pct,ram_2000,ram_2010,failed,faults,cleared,ecu_id,source'
# One row: the time, two counts, eleven numbers, the RAM bytes, the failed
# count, the faults (empty, none, or records), the clear mark, and on the
# first row the identification and the source.
number='-?[0-9]+(\.[0-9]+)?'
record='[0-9A-F]{2}:[0-9A-F]{2}:[0-9A-F]{2}:[0-9A-F]{2}:[0-9]+'
row_pattern="^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}([+-][0-9]{2}:[0-9]{2}|Z),[0-9]+,[0-9]+(,$number){11},([0-9A-F]{2} ){9}[0-9A-F]{2},([0-9A-F]{2} ){6}[0-9A-F]{2},[0-9]+,(|none|$record( $record)*),[01],([^,|]*\|[^,|]*\|[^,|]*)?,(port|simulator)?\$"
# The manual and doc/log-format.md list the columns as the writer writes
# them (the log's own header is held to this below).
docs="$(dirname "$0")/../../doc"
manual=$(sed -n '/^\.SH "LOG FILE"/,/^\.SH "EXIT/p' "$docs/corvane.1.in" | sed -n '/^\.nf/,/^\.fi/s/^\.B //p' | tr -d '\n')
[ "$manual" = "$header" ] || e2e_fail "the manual lists the columns as '$manual'"
document=$(sed -n 's/^    \(time,ms,.*\)$/\1/p' "$docs/log-format.md")
[ "$document" = "$header" ] || e2e_fail "doc/log-format.md gives the header as '$document'"

# A fast ECU, so that a kill has many passes to land in.
fast="byte=0,gap=0,delay=0,w1=0,w2=0,w3=0,first=0,$E2E_PATIENT_ECU"

# Checks the file: the header, then whole rows numbered from 1. $2: "cut"
# when the last line may be a part of a row. Sets LOG_ROWS.
check_log()
{
    local file=$1 last_may_be_cut=${2:-} lines n=0 line
    [ -f "$file" ] || e2e_fail "no log file $file"
    [ "$(head -c ${#header} "$file")" = "$header" ] || e2e_fail "header: $(head -n 1 "$file")"
    lines=$(wc -l <"$file")
    # Every line that ends in LF ends in CRLF, and matches the row's form.
    while IFS= read -r line; do
        n=$((n + 1))
        [ "$n" = 1 ] && { [ "$line" = "$header"$'\r' ] || e2e_fail "header line: $line"; continue; }
        [ "${line: -1}" = $'\r' ] || e2e_fail "line $n ends without CR: $line"
        line=${line%$'\r'}
        [[ $line =~ $row_pattern ]] || e2e_fail "line $n is no whole row: $line"
        [ "$(cut -d, -f3 <<<"$line")" = $((n - 1)) ] || e2e_fail "line $n is pass $(cut -d, -f3 <<<"$line")"
        if [ "$n" = 2 ]; then
            [ "$(cut -d, -f20- <<<"$line")" = "0261204947|1267357092|V4.2 R1002,simulator" ] ||
                e2e_fail "the first row does not name the simulated ECU: $line"
        else
            [ "$(cut -d, -f20- <<<"$line")" = "," ] || e2e_fail "line $n names the ECU again: $line"
        fi
    done <"$file"
    [ "$n" = "$lines" ] || e2e_fail "$n lines read, $lines counted"
    # A last line without its line end is the row the kill cut short.
    if [ "$(tail -c 1 "$file" | od -An -tx1 | tr -d ' ')" != 0a ]; then
        [ "$last_may_be_cut" = cut ] || e2e_fail "the last line is cut: $(tail -n 1 "$file")"
    fi
    LOG_ROWS=$((lines - 1))
}

# A run ended by "q": the rows are the passes row 20 counted.
log="$dir/drive.csv"
e2e_start env "CORVANE_SIM=$fast" "$corvane" --log "$log" sim || e2e_fail "tmux session did not start"
e2e_wait_for_regex "^Logging to .*drive\.csv: [0-9]{3,} passes written" 30 || e2e_fail "row 20 never counted 100 passes"
e2e_row_colours 20 | grep -qE $'\e\\[([0-9]+;)*92[;m]' || e2e_fail "row 20 is not green: $(e2e_row_colours 20)"
e2e_send_keys q
e2e_wait_exit 20 || e2e_fail "still running after q"
[ "$(e2e_status)" = 0 ] || e2e_fail "exit status $(e2e_status) after q"
shown=$(e2e_row 20 | sed -nE 's/.*: ([0-9]+) passes written.*/\1/p')
check_log "$log"
rows=$LOG_ROWS
[ "$rows" = "$shown" ] || e2e_fail "$rows rows in the file, row 20 said $shown"
[ "$rows" -ge 100 ] || e2e_fail "only $rows rows"
grep -q ',none,\|,1C:04:[0-9A-F][0-9A-F]:[0-9A-F][0-9A-F]:3' "$log" || e2e_fail "no row with the fault memory"
# The console's own log in pandas, where there is one with pandas.
for python in python3 /usr/bin/python3; do
    if "$python" -c 'import pandas' 2>/dev/null; then
        "$python" "$(dirname "$0")/log_pandas_check.py" "$log" >"$dir/pandas.out" 2>&1 ||
            e2e_fail "pandas: $(cat "$dir/pandas.out")"
        break
    fi
done
e2e_terminal_restored || e2e_fail "terminal modes changed: $(e2e_terminal_modes)"
e2e_stop

# SIGKILL in the middle of the run: nothing but the row in progress is lost.
killed="$dir/killed.csv"
e2e_start env "CORVANE_SIM=$fast" "$corvane" --log "$killed" sim || e2e_fail "tmux session did not start"
e2e_wait_for_regex "^Logging to .*killed\.csv: [0-9]{3,} passes written" 30 || e2e_fail "killed: no passes"
e2e_signal KILL || e2e_fail "could not signal"
e2e_wait_exit 20 || e2e_fail "still running after SIGKILL"
[ "$(e2e_status)" = 137 ] || e2e_fail "exit status $(e2e_status) after SIGKILL"
check_log "$killed" cut
rows=$LOG_ROWS
[ "$rows" -ge 100 ] || e2e_fail "only $rows rows after the kill"
e2e_stop

# Refusals: one line (the terminal may wrap it), status 1, no screen,
# nothing written.
expect_refused()
{
    local what=$1 path=$2 message=$3 said
    e2e_start "$corvane" --log "$path" sim || e2e_fail "$what: tmux session did not start"
    e2e_wait_exit || e2e_fail "$what: still running"
    [ "$(e2e_status)" = 1 ] || e2e_fail "$what: exit status $(e2e_status), not 1"
    said=$(e2e_tmux capture-pane -p -J -t "$E2E_TARGET" | grep . | tr -d "\n")
    [ "$said" = "$message" ] || e2e_fail "$what: '$said', not '$message'"
    e2e_terminal_restored || e2e_fail "$what: terminal modes changed: $(e2e_terminal_modes)"
    e2e_stop
}
before=$(cksum <"$log")
expect_refused "an existing file" "$log" "corvane: the log file '$log' exists already; a log never replaces a file"
[ "$(cksum <"$log")" = "$before" ] || e2e_fail "the existing log was changed"
expect_refused "a missing folder" "$dir/no/such/drive.csv" \
    "corvane: cannot create the log file '$dir/no/such/drive.csv': No such file or directory"
expect_refused "a folder" "$dir" "corvane: cannot create the log file '$dir': Is a directory"
[ -e "$dir/no" ] && e2e_fail "a missing folder was made"

e2e_pass
