#!/usr/bin/env bash
# corvane-report --index DIR on a folder of drives as the logger leaves it:
# a page beside each log, an index.html that lists the drives newest first,
# each start a link that leads to that drive's page whatever its name; a
# log that does not read and a folder named like a log are listed with why,
# said on standard error, and make the status 1 while every other page is
# still written; a second run replaces what the first wrote and leaves no
# new file behind; a folder that cannot be read is one line and status 1.
# Usage: report_index_test.sh path/to/corvane (its folder holds the build)
set -u
source "$(dirname "$0")/lib.sh"
corvane=${1:?usage: report_index_test.sh path/to/corvane}
e2e_report_programs "$corvane"
dir=$(e2e_scratch_dir)
drives="$dir/drives"
mkdir "$drives"

"$make_log" "$dir/one.csv" 200 || e2e_fail "corvane_make_log failed"
"$make_log" "$dir/two.csv" 50 || e2e_fail "corvane_make_log failed"
mv "$dir/one.csv" "$drives/2026-12-21T070000Z.csv"
# The second drive a day later, under a name a browser must be told apart.
sed 's/^2026-12-21T/2026-12-22T/' "$dir/two.csv" >"$drives/late drive #2.csv"
printf 'time,ms\r\n1,2\r\n' >"$drives/broken.csv"
mkdir "$drives/folder.csv"
printf 'notes\n' >"$drives/notes.txt"

"$report" --index "$drives" >"$dir/out" 2>"$dir/err"
status=$?
[ "$status" = 1 ] || e2e_fail "a broken log: status $status, not 1: $(cat "$dir/err")"
[ "$(cat "$dir/out")" = "corvane-report: wrote $drives/index.html: 4 logs, 2 pages" ] ||
    e2e_fail "a broken log: said '$(cat "$dir/out")'"
grep -qx "corvane-report: $drives/broken.csv: line 1 is not the header of a pass log: .*" "$dir/err" ||
    e2e_fail "the broken log is not said: $(cat "$dir/err")"
grep -qx "corvane-report: $drives/folder.csv: not read: it is a folder" "$dir/err" ||
    e2e_fail "the folder is not said: $(cat "$dir/err")"

# Every link leads to a page in the folder, the newest drive first, and
# each page is its own drive's.
python3 - "$drives" <<'EOF' || e2e_fail "the index does not lead to the drives' pages"
import html, os, re, sys, urllib.parse
folder = sys.argv[1]
index = open(os.path.join(folder, "index.html"), encoding="utf-8").read()
links = [urllib.parse.unquote(h) for h in re.findall(r'<a href="([^"]*)"', index)]
assert links == ["late drive #2.html", "2026-12-21T070000Z.html"], links
for link, passes in zip(links, (50, 200)):
    page = open(os.path.join(folder, link), encoding="utf-8").read()
    assert "<th>Passes</th><td>%d</td>" % passes in page, link
assert "<li>broken.csv: not read: line 1 is not the header" in index, "no line for the broken log"
assert "<li>folder.csv: not read: it is a folder</li>" in index, "no line for the folder"
assert "notes.txt" not in index, "a file that is no log is listed"
EOF

# Without the broken ones: status 0, the pages and the index replaced in
# place, nothing left beside them.
rm "$drives/broken.csv"
rmdir "$drives/folder.csv"
printf 'old' >"$drives/index.html"
"$report" --index "$drives/" >"$dir/out" 2>"$dir/err" || e2e_fail "a sound folder: status $?: $(cat "$dir/err")"
[ ! -s "$dir/err" ] || e2e_fail "a sound folder: said on standard error: $(cat "$dir/err")"
grep -q '<table id="drives">' "$drives/index.html" || e2e_fail "the old index was not replaced"
grep -q "Logs without a drive" "$drives/index.html" && e2e_fail "a sound folder lists logs without a drive"
listed=$(cd "$drives" && ls -A | tr '\n' '|')
[ "$listed" = "2026-12-21T070000Z.csv|2026-12-21T070000Z.html|index.html|late drive #2.csv|late drive #2.html|notes.txt|" ] ||
    e2e_fail "the folder holds: $listed"

# A folder that is not there, or where the index cannot go.
"$report" --index "$dir/none" >"$dir/out" 2>"$dir/err"
status=$?
[ "$status" = 1 ] || e2e_fail "no folder: status $status, not 1"
[ "$(cat "$dir/err")" = "corvane-report: cannot read $dir/none: No such file or directory" ] ||
    e2e_fail "no folder: said '$(cat "$dir/err")'"
[ ! -e "$dir/none" ] || e2e_fail "no folder: one was made"
mkdir "$dir/blocked" && mkdir "$dir/blocked/index.html"
"$report" --index "$dir/blocked" >"$dir/out" 2>"$dir/err"
status=$?
[ "$status" = 1 ] || e2e_fail "index.html a folder: status $status, not 1"
[ "$(cat "$dir/err")" = "corvane-report: cannot write $dir/blocked/index.html: it is a folder" ] ||
    e2e_fail "index.html a folder: said '$(cat "$dir/err")'"
exit 0
