#!/usr/bin/env bash
# A pass log in the tools users read logs with: pandas reads it back with
# the RAM bytes as text (with its defaults too, and where the bytes look
# most like numbers), and `corvane-report --msl` writes a file that a reader
# made from MegaLogViewer's format, not from the writer, reads back as the
# log. Needs python3 with pandas (tools/setup test installs python3-pandas).
# Usage: report_tools_test.sh path/to/corvane (its folder holds the build)
set -u
source "$(dirname "$0")/lib.sh"
corvane=${1:?usage: report_tools_test.sh path/to/corvane}
here=$(cd "$(dirname "$0")" && pwd)
e2e_report_programs "$corvane"
# The system's python3 has the Debian package; another python3 may come first on PATH.
python=""
for candidate in python3 /usr/bin/python3; do
    if "$candidate" -c 'import pandas' 2>/dev/null; then
        python=$candidate
        break
    fi
done
[ -n "$python" ] || e2e_fail "no python3 with pandas (tools/setup test installs python3-pandas)"
dir=$(e2e_scratch_dir)

# A drive with failed passes, a pause and a clear.
"$make_log" "$dir/drive.csv" 4000 || e2e_fail "corvane_make_log failed"
"$python" "$here/log_pandas_check.py" "$dir/drive.csv" "$dir" >"$dir/out" 2>&1 || e2e_fail "pandas: $(cat "$dir/out")"

# The MegaLogViewer file alone: no page beside it.
"$report" --msl "$dir/drive.msl" "$dir/drive.csv" >"$dir/out" 2>"$dir/err" || e2e_fail "--msl: status $?: $(cat "$dir/err")"
[ "$(cat "$dir/out")" = "corvane-report: wrote $dir/drive.msl" ] || e2e_fail "--msl: said $(cat "$dir/out")"
[ ! -e "$dir/drive.html" ] || e2e_fail "--msl alone wrote a page"
"$python" "$here/msl_check.py" "$dir/drive.msl" "$dir/drive.csv" >"$dir/out" 2>&1 || e2e_fail "msl: $(cat "$dir/out")"
# With -o both, the page first.
"$report" --msl "$dir/again.msl" -o "$dir/drive.html" "$dir/drive.csv" >"$dir/out" 2>"$dir/err" ||
    e2e_fail "--msl with -o: status $?: $(cat "$dir/err")"
printf 'corvane-report: wrote %s\ncorvane-report: wrote %s\n' "$dir/drive.html" "$dir/again.msl" | cmp -s - "$dir/out" ||
    e2e_fail "--msl with -o: said $(cat "$dir/out")"
cmp -s "$dir/drive.msl" "$dir/again.msl" || e2e_fail "--msl with -o: another file than without"
e2e_pass
