#!/usr/bin/env bash
# corvane-report never writes over the log it reads, whatever names the
# output: --msl naming the LOG (by its name, another spelling of it, a link
# to it), -o naming it, and a page and a MegaLogViewer log that would be one
# file are each refused with one line and status 1 before anything is
# written; the log and the folder stay as they were.
# Usage: report_own_log_test.sh path/to/corvane (its folder holds the build)
set -u
source "$(dirname "$0")/lib.sh"
corvane=${1:?usage: report_own_log_test.sh path/to/corvane}
e2e_report_programs "$corvane"
dir=$(e2e_scratch_dir)
mkdir "$dir/work"
cd "$dir/work" || exit 1

"$make_log" drive.csv 50 || e2e_fail "corvane_make_log failed"
ln -s drive.csv link.csv
before=$(cksum <drive.csv)
listing=$(ls -A)

while IFS='|' read -r said arguments; do
    # shellcheck disable=SC2086  # the words of $arguments are the arguments
    "$report" $arguments >"$dir/out" 2>"$dir/err"
    status=$?
    [ "$status" = 1 ] || e2e_fail "$arguments: status $status, not 1"
    [ "$(cat "$dir/err")" = "corvane-report: $said" ] || e2e_fail "$arguments: said '$(cat "$dir/err")'"
    [ ! -s "$dir/out" ] || e2e_fail "$arguments: said on standard output: $(cat "$dir/out")"
    [ "$(cksum <drive.csv)" = "$before" ] || e2e_fail "$arguments: the log changed"
    [ "$(ls -A)" = "$listing" ] || e2e_fail "$arguments: left $(ls -A | tr '\n' ' ')"
done <<'CASES'
drive.csv: the MegaLogViewer log would overwrite the log; name another with --msl|--msl drive.csv drive.csv
drive.csv: the MegaLogViewer log would overwrite the log; name another with --msl|drive.csv --msl ./drive.csv
drive.csv: the MegaLogViewer log would overwrite the log; name another with --msl|--msl=link.csv drive.csv
drive.csv: the MegaLogViewer log would overwrite the log; name another with --msl|--msl drive.csv -o drive.html drive.csv
drive.csv: the page would overwrite the log; name another with -o|-o drive.csv --msl drive.msl drive.csv
drive.html: the page and the MegaLogViewer log would be one file|-o drive.html --msl drive.html drive.csv
./page.html: the page and the MegaLogViewer log would be one file|drive.csv --msl ./page.html -o page.html
CASES

# Named apart, both are written and the log stays.
"$report" --msl drive.msl -o drive.html drive.csv >"$dir/out" 2>"$dir/err" ||
    e2e_fail "apart: status $?: $(cat "$dir/err")"
[ -s drive.msl ] && [ -s drive.html ] || e2e_fail "apart: left $(ls -A | tr '\n' ' ')"
[ "$(cksum <drive.csv)" = "$before" ] || e2e_fail "apart: the log changed"

e2e_pass
