#!/usr/bin/env bash
# corvane-report's command line as a shell sees it: --help and --version on
# standard output with status 0; a usage error as one line and the "Try"
# line on standard error with status 2, nothing written; a help or version
# that cannot be written said on standard error with status 1.
# Usage: report_command_line_test.sh path/to/corvane (its folder holds the build)
set -u
source "$(dirname "$0")/lib.sh"
corvane=${1:?usage: report_command_line_test.sh path/to/corvane}
build=$(cd "$(dirname "$corvane")/.." && pwd)
report=${CORVANE_REPORT_BINARY:-$build/report/corvane-report}
[ -x "$report" ] || e2e_fail "no corvane-report at $report"
dir=$(e2e_scratch_dir)
TRY="Try 'corvane-report --help'."

"$report" --help >"$dir/out" 2>"$dir/err" || e2e_fail "--help: status $?"
[ "$(head -n 1 "$dir/out")" = "Usage: corvane-report [OPTION]... LOG" ] || e2e_fail "--help: no usage line"
grep -q '^  -o, --output FILE  ' "$dir/out" || e2e_fail "--help: no row for -o: $(cat "$dir/out")"
grep -q '^  --msl FILE  ' "$dir/out" || e2e_fail "--help: no row for --msl: $(cat "$dir/out")"
[ ! -s "$dir/err" ] || e2e_fail "--help: wrote to standard error: $(cat "$dir/err")"
# On a terminal of 80 by 24, with the command above it.
awk 'length > 79 { wide = 1 } END { exit wide || NR > 23 }' "$dir/out" || e2e_fail "--help: beyond 79x23: $(cat "$dir/out")"
# Options are read wherever they stand, before a second LOG is refused.
"$report" a.csv b.csv --help >"$dir/out" 2>"$dir/err" || e2e_fail "a.csv b.csv --help: status $?"
[ "$(head -n 1 "$dir/out")" = "Usage: corvane-report [OPTION]... LOG" ] || e2e_fail "a.csv b.csv --help: no usage line"
"$report" -V >"$dir/out" 2>"$dir/err" || e2e_fail "-V: status $?"
grep -qE '^corvane-report [0-9]+\.[0-9]+\.[0-9]+$' "$dir/out" || e2e_fail "-V: $(cat "$dir/out")"

# In a folder of its own, so a page written by mistake shows.
mkdir "$dir/work"
cd "$dir/work" || exit 1
while IFS='|' read -r message arguments; do
    # shellcheck disable=SC2086  # the words of $arguments are the arguments
    "$report" $arguments >"$dir/out" 2>"$dir/err"
    status=$?
    [ "$status" = 2 ] || e2e_fail "$arguments: status $status, not 2"
    [ ! -s "$dir/out" ] || e2e_fail "$arguments: wrote to standard output: $(cat "$dir/out")"
    printf 'corvane-report: %s\n%s\n' "$message" "$TRY" | cmp -s - "$dir/err" ||
        e2e_fail "$arguments: standard error is: $(cat "$dir/err")"
done <<'CASES'
unknown option '--bogus'|--bogus drive.csv
unknown option '-x'|drive.csv -x
option '-o' needs a value|drive.csv -o
option '--version' takes no value|--version=1
no LOG given|-o page.html
one LOG at a time; a second: 'b.csv'|a.csv b.csv
one LOG at a time; a second: 'b.csv'|a.csv -o page.html b.csv c.csv
unknown option '-x'|a.csv b.csv -x
option '-o' is given twice|a.csv -o a.html -o b.html
option '--output' is given twice|-o a.html a.csv --output=b.html
option '--msl' is given twice|a.csv --msl a.msl --msl a.msl
option '--msl' needs a file name|a.csv --msl=
--index makes a page for each log in its folder: it takes no LOG, -o or --msl|--index drives a.csv
--index makes a page for each log in its folder: it takes no LOG, -o or --msl|-o a.html --index drives
option '--index' is given twice|--index a --index b
CASES
[ -z "$(ls -A "$dir/work")" ] || e2e_fail "usage errors left files: $(ls -A "$dir/work")"

for option in --help --version; do
    "$report" "$option" >/dev/full 2>"$dir/err"
    status=$?
    [ "$status" = 1 ] || e2e_fail "$option >/dev/full: status $status, not 1"
    grep -qx "corvane-report: the ${option#--} cannot be written to standard output: .*" "$dir/err" ||
        e2e_fail "$option >/dev/full: standard error is: $(cat "$dir/err")"
done

e2e_pass
