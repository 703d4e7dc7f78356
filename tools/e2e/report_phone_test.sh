#!/usr/bin/env bash
# The report page of a simulated drive with alarms, in headless Chromium at
# 390 pixels wide as on a phone and at 1000 as on a desktop: each graph's
# numbers and units readable (11 pixels or more), inside their graph and
# clear of each other, the table of lowest, highest and mean within the
# window. The alarm column is the console's: the passes past revs_rpm>6000.
# Screenshots go to CORVANE_SCREENSHOTS when it names a folder.
# Usage: report_phone_test.sh path/to/corvane
# Needs chromium on PATH (or CHROMIUM naming one) and python3; without
# chromium the test is skipped (status 77).
set -u
source "$(dirname "$0")/lib.sh"
corvane=${1:?usage: report_phone_test.sh path/to/corvane}
e2e_report_programs "$corvane"
browser=${CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
if [ -z "$browser" ]; then
    echo "SKIP: $(basename "$0"): no chromium on PATH"
    exit 77
fi
dir=$(e2e_scratch_dir)

"$make_log" "$dir/made.csv" 600 || e2e_fail "corvane_make_log failed"
awk -F, 'BEGIN { OFS = "," } { sub(/\r$/, "") }
    NR == 1 { print $0 ",alarm\r"; next }
    { print $0 "," ($4 > 6000 ? "revs_rpm>6000" : "") "\r" }' "$dir/made.csv" >"$dir/drive.csv"
"$report" "$dir/drive.csv" >"$dir/out" 2>"$dir/err" || e2e_fail "corvane-report failed: $(cat "$dir/err")"
[ ! -s "$dir/err" ] || e2e_fail "corvane-report warned: $(cat "$dir/err")"
crossings=$(awk -F, 'NR > 1 { past = $4 > 6000; if (past && !before) n++; before = past } END { print n + 0 }' "$dir/drive.csv")
[ "$crossings" -gt 0 ] || e2e_fail "the drive crosses no alarm's limit"
grep -qF "<td id=\"alarm-crossings\">$crossings</td>" "$dir/drive.html" ||
    e2e_fail "the report does not count $crossings crossings"
timeout 100 python3 "$(dirname "$0")/report_phone.py" "$browser" "$dir" "$dir/drive.html" ||
    e2e_fail "the page is not readable everywhere"
if [ -n "${CORVANE_SCREENSHOTS:-}" ]; then
    mkdir -p "$CORVANE_SCREENSHOTS" && cp "$dir"/*.png "$CORVANE_SCREENSHOTS"/
fi
e2e_pass
