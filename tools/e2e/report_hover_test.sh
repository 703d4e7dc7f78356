#!/usr/bin/env bash
# The report page read with a pointer in headless Chromium: two logs of a
# simulated drive (under a minute, a pass to each pixel; and eleven minutes,
# thinned, with failed passes and a silence) made into pages, the pointer
# moved over their graphs through the DevTools pipe, and the readout checked
# against the log: the time, every value, the gaps and why; the
# identification, the simulator mark, the key, the clock axis, the width on
# a phone. Screenshots go to CORVANE_SCREENSHOTS when it names a folder.
# Usage: report_hover_test.sh path/to/corvane (its folder holds the build)
# Needs chromium on PATH (or CHROMIUM naming one) and python3; without
# chromium the test is skipped (status 77).
set -u
source "$(dirname "$0")/lib.sh"
corvane=${1:?usage: report_hover_test.sh path/to/corvane}
e2e_report_programs "$corvane"
browser=${CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
if [ -z "$browser" ]; then
    echo "SKIP: $(basename "$0"): no chromium on PATH"
    exit 77
fi
dir=$(e2e_scratch_dir)

for drive in short:300 long:4000; do
    name=${drive%%:*}
    "$make_log" "$dir/$name.csv" "${drive#*:}" || e2e_fail "corvane_make_log failed"
    "$report" "$dir/$name.csv" >"$dir/out" 2>"$dir/err" || e2e_fail "corvane-report failed: $(cat "$dir/err")"
done
timeout 100 python3 "$(dirname "$0")/report_hover.py" "$browser" "$dir" "$dir/short.csv" "$dir/short.html" \
    "$dir/long.csv" "$dir/long.html" || e2e_fail "the readout does not agree with the log"
if [ -n "${CORVANE_SCREENSHOTS:-}" ]; then
    mkdir -p "$CORVANE_SCREENSHOTS" && cp "$dir"/*.png "$CORVANE_SCREENSHOTS"/
fi
e2e_pass
