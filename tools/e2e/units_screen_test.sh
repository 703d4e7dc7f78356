#!/usr/bin/env bash
# --units imperial on the real binary in an 80x25 tmux pane against the
# built-in simulated ECU: the temperatures in deg F and the road speed in mph
# with the metric colours, every other line as ever; with --peaks as well,
# the fields beside the converted numbers; the log keeps its metric values.
# Usage: units_screen_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
corvane=${1:?usage: units_screen_test.sh path/to/corvane}
log="$(e2e_scratch_dir)/drive.csv"

e2e_start env "CORVANE_SIM=$E2E_PATIENT_ECU" "$corvane" --units imperial --peaks --log "$log" sim ||
    e2e_fail "tmux did not start"
# 22 degrees C is 71.6 F: 72.
e2e_wait_for_regex '^Air temp: +72 deg F +72/72 ' 40 || e2e_fail "no air temperature in deg F: $(e2e_row 6)"
row5=$(e2e_row 5)
[[ ${row5:40} =~ ^Water\ temp:\ +-?[0-9]+\ deg\ F\ +-?[0-9]+/-?[0-9]+$ ]] ||
    e2e_fail "no water temperature in deg F: '$row5'"
[[ $(e2e_row 9) =~ ^Speed:\ +[0-9]+\ mph\ +[0-9]+/[0-9]+\ +Lambda: ]] || e2e_fail "no speed in mph: '$(e2e_row 9)'"
[[ $(e2e_row 6) =~ Throttle:\ +[0-9]+\ degrees ]] || e2e_fail "the throttle is not in degrees: '$(e2e_row 6)'"
e2e_row_colours 6 | grep -qF $'\e[92mAir temp:       72 deg F' || e2e_fail "72 deg F not green: $(e2e_row_colours 6 | cat -v)"
e2e_send_keys q
e2e_wait_exit || e2e_fail "the run did not end"
[ "$(e2e_status)" = 0 ] || e2e_fail "status $(e2e_status) after q"
# The air temperature column of every row: 22, in degrees C.
rows=$(($(wc -l <"$log") - 1))
metric=$(awk -F, 'NR > 1 && $6 == "22"' "$log" | wc -l)
[ "$rows" -gt 0 ] && [ "$metric" = "$rows" ] || e2e_fail "$metric of $rows rows hold the air temperature in degrees C"
e2e_pass
