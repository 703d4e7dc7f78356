#!/usr/bin/env bash
# corvane-report finds a log's columns by their names: a drive whose columns
# a script has put in another order, with a column of a later version and a
# nameless row index among them, gives the very MegaLogViewer file the drive
# gives as written, and a warning on standard error and on the page names
# the columns not read; a log without a column it needs is refused naming
# it, with status 1 and no page.
# Usage: report_columns_test.sh path/to/corvane (its folder holds the build)
set -u
source "$(dirname "$0")/lib.sh"
corvane=${1:?usage: report_columns_test.sh path/to/corvane}
e2e_report_programs "$corvane"
command -v python3 >/dev/null || e2e_fail "no python3"
dir=$(e2e_scratch_dir)

# Failed passes, a pause and a clear among them.
"$make_log" "$dir/drive.csv" 2000 || e2e_fail "corvane_make_log failed"
python3 - "$dir/drive.csv" "$dir/moved.csv" "$dir/no_ms.csv" <<'PYTHON' || e2e_fail "the logs could not be rearranged"
import csv
import sys

with open(sys.argv[1], newline="") as f:
    rows = list(csv.reader(f))
header = rows[0]
order = list(reversed(range(len(header))))
with open(sys.argv[2], "w", newline="") as f:
    out = csv.writer(f, lineterminator="\r\n")
    for n, row in enumerate(rows):
        moved = [row[i] for i in order]
        moved.insert(5, "boost_kpa" if n == 0 else "1,5")  # quoted: it holds a comma
        moved.insert(0, "" if n == 0 else str(n - 1))
        out.writerow(moved)
ms = header.index("ms")
with open(sys.argv[3], "w", newline="") as f:
    out = csv.writer(f, lineterminator="\r\n")
    for row in rows:
        out.writerow(row[:ms] + row[ms + 1:])
PYTHON

"$report" --msl "$dir/drive.msl" "$dir/drive.csv" >"$dir/out" 2>"$dir/err" || e2e_fail "the drive: status $?: $(cat "$dir/err")"
[ ! -s "$dir/err" ] || e2e_fail "the drive as written: $(cat "$dir/err")"
"$report" --msl "$dir/moved.msl" -o "$dir/moved.html" "$dir/moved.csv" >"$dir/out" 2>"$dir/err" ||
    e2e_fail "the moved columns: status $?: $(cat "$dir/err")"
cmp -s "$dir/drive.msl" "$dir/moved.msl" || e2e_fail "the moved columns read as another drive: $(diff "$dir/drive.msl" "$dir/moved.msl" | head -4)"
warning="line 1: columns 1 (no name) and 'boost_kpa' are not read"
[ "$(cat "$dir/err")" = "corvane-report: $dir/moved.csv: warning: $warning" ] ||
    e2e_fail "the moved columns: standard error is: $(cat "$dir/err")"
grep -qF "columns 1 (no name) and &#39;boost_kpa&#39; are not read" "$dir/moved.html" ||
    e2e_fail "the page does not name the columns not read"

"$report" "$dir/no_ms.csv" >"$dir/out" 2>"$dir/err"
status=$?
[ "$status" = 1 ] || e2e_fail "a log without ms: status $status, not 1"
[ "$(cat "$dir/err")" = "corvane-report: $dir/no_ms.csv: line 1 is not the header of a pass log: it has no column 'ms'" ] ||
    e2e_fail "a log without ms: standard error is: $(cat "$dir/err")"
[ ! -e "$dir/no_ms.html" ] || e2e_fail "a log without ms left a page"
e2e_pass
