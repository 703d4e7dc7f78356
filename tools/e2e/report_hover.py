#!/usr/bin/env python3
"""The report page under a pointer in headless Chromium, checked against the
log it was made of (report_hover_test.sh makes the logs and the pages).

    report_hover.py CHROMIUM FOLDER SHORT.csv SHORT.html LONG.csv LONG.html

SHORT is a drive of under a minute (a pass to each pixel), LONG one of
minutes with its troubles (thinned, failed passes, a silence). Exits 1 with
a line on what was wrong; writes its screenshots into FOLDER.
"""

import csv
import json
import os
import re
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cdp import Browser  # noqa: E402

# The graph's layout in SVG units (report/report_page.h).
GRAPH_WIDTH, PLOT_LEFT, PLOT_RIGHT = 1000, 72, 984
COLUMNS = ["revs_rpm", "water_temp_c", "air_temp_c", "throttle_deg", "air_flow_m3h", "ignition_advance_deg",
           "injector_ms", "battery_v", "speed_kph", "lambda_v", "lambda_integrator_pct"]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


def read_log(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def clock_tenths(time_text):
    """'2026-12-21T08:00:12.345+01:00' as the readout shows it: 08:00:12.3."""
    h, m, s = int(time_text[11:13]), int(time_text[14:16]), float(time_text[17:23])
    tenths = round((h * 3600 + m * 60 + s) * 10)
    second = tenths // 10
    return f"{second // 3600 % 24:02d}:{second // 60 % 60:02d}:{second % 60:02d}.{tenths % 10}"


def readout(page):
    return json.loads(page.evaluate("""JSON.stringify({
        shown: !document.getElementById('readout').hidden,
        time: (document.querySelector('#readout [data-time]') || {}).textContent,
        values: Array.prototype.map.call(document.querySelectorAll('#readout [data-column]'),
            function (e) { return [e.getAttribute('data-column'), e.lastChild.textContent.trim()]; }),
        marks: Array.prototype.map.call(document.querySelectorAll('svg.graph .cursor text'),
            function (e) { return e.textContent; })
    })"""))


def point_at(page, graph, ms, total_ms):
    """Moves the pointer over graph (0: revs) at ms from the first pass."""
    box = json.loads(page.evaluate(f"""(function () {{
        var g = document.querySelectorAll('svg.graph')[{graph}];
        g.scrollIntoView({{block: 'center'}});
        return JSON.stringify(g.getBoundingClientRect());
    }})()"""))
    x = PLOT_LEFT + ms / total_ms * (PLOT_RIGHT - PLOT_LEFT)
    page.move_mouse(box["left"] + x / GRAPH_WIDTH * box["width"], box["top"] + box["height"] * 0.5)
    return readout(page)


def value_text(row, column):
    return row[column]


def check_common(page, rows, name):
    """The identification, the simulator mark, the key and the viewport."""
    ids = rows[0]["ecu_id"].split("|")
    shown = page.evaluate("document.getElementById('ecu-id').textContent")
    check(shown == " \u00b7 ".join(ids), f"{name}: identification {shown!r}, the log says {ids}")
    if rows[0]["source"] == "simulator":
        mark = page.evaluate("(document.getElementById('source-mark') || {}).textContent")
        check(mark is not None and mark.startswith("Simulated ECU"), f"{name}: no simulator mark ({mark!r})")
    key = page.evaluate("(document.getElementById('key') || {}).textContent")
    check(key == "Key to the graphs", f"{name}: no key ({key!r})")
    swatches = page.evaluate("document.querySelectorAll('ul.key .swatch').length")
    check(swatches == 6, f"{name}: {swatches} swatches in the key, not 6")
    viewport = page.evaluate("(document.querySelector('meta[name=viewport]') || {}).content")
    check(viewport == "width=device-width, initial-scale=1", f"{name}: viewport {viewport!r}")
    check(not page.evaluate("!document.getElementById('readout').hidden"), f"{name}: a readout before any pointer")


def check_short(browser, folder, log_path, page_path):
    rows = read_log(log_path)
    total_ms = int(rows[-1]["ms"]) - int(rows[0]["ms"])
    page = browser.open("file://" + page_path, 1000, 900)
    check_common(page, rows, "short drive")
    caption = page.evaluate("document.querySelector('svg.graph').textContent")
    check("time (s)" in caption, "short drive: its time axis is not in seconds")
    # Each of these passes owns its pixel: the readout gives its time and
    # its values exactly as the log has them, and every graph's cursor the
    # same value as the panel.
    for i in (0, 7, len(rows) // 2, len(rows) - 1):
        row = rows[i]
        ms = int(row["ms"]) - int(rows[0]["ms"])
        for graph in (0, 7):
            seen = point_at(page, graph, ms, total_ms)
            if not check(seen["shown"], f"short drive, pass {i + 1}: no readout"):
                return
            want_time = f"{clock_tenths(row['time'])} ({ms / 1000:.1f} s in)"
            check(seen["time"] == want_time, f"short drive, pass {i + 1}: time {seen['time']!r}, not {want_time!r}")
            values = dict(seen["values"])
            check(list(values) == COLUMNS, f"short drive, pass {i + 1}: readout columns {list(values)}")
            for k, column in enumerate(COLUMNS):
                text = values.get(column, "")
                number = text.split(" ")[0]
                check(number == value_text(row, column),
                      f"short drive, pass {i + 1}, {column}: read {text!r}, the log has {row[column]}")
                check(len(seen["marks"]) == len(COLUMNS) and text == seen["marks"][k],
                      f"short drive, pass {i + 1}, {column}: graph says {seen['marks'][k:k + 1]}, panel {text!r}")
    page.screenshot(os.path.join(folder, "short-hover.png"))


def seconds_in(text):
    """'(12.3 to 13.1 s in)' or '(12.3 s in)': the first and last seconds."""
    found = re.search(r"\(([\d.]+)(?: to ([\d.]+))? s in\)", text)
    if not found:
        return None
    return float(found.group(1)), float(found.group(2) or found.group(1))


def check_long(browser, folder, log_path, page_path):
    rows = read_log(log_path)
    start = int(rows[0]["ms"])
    total_ms = int(rows[-1]["ms"]) - start
    page = browser.open("file://" + page_path, 1000, 1300)
    check_common(page, rows, "long drive")
    page.screenshot(os.path.join(folder, "long-top.png"))
    ticks = page.evaluate("Array.prototype.map.call(document.querySelector('svg.graph').querySelectorAll("
                          "'text.tick'), function (t) { return t.textContent; })")
    check(len(ticks) >= 3 and all(re.fullmatch(r"\d\d:\d\d", t) for t in ticks),
          f"long drive: the time axis is not the clock: {ticks}")
    caption = page.evaluate("document.querySelector('svg.graph').textContent")
    check("time of day (UTC+01:00)" in caption, "long drive: no time-of-day caption")

    # Thinned: the readout spans the passes of the pixel; the pass pointed
    # at lies in it, with each of its values between the lowest and highest
    # shown, and those two are values of passes in the span.
    sound = [r for r in rows if r["failed"] == "0"]
    for i in (100, 1000, 2500, 3900):
        row = rows[i]
        ms = int(row["ms"]) - start
        seen = point_at(page, 0, ms, total_ms)
        span = seconds_in(seen["time"] or "")
        if not check(span is not None, f"long drive, pass {i + 1}: readout time {seen['time']!r}"):
            continue
        check(span[0] - 0.05 <= ms / 1000 <= span[1] + 0.05,
              f"long drive, pass {i + 1} at {ms / 1000} s: readout spans {span}")
        within = [r for r in sound if span[0] - 0.05 <= (int(r["ms"]) - start) / 1000 <= span[1] + 0.05]
        for column, text in seen["values"]:
            numbers = re.findall(r"-?\d+(?:\.\d+)?", text)
            low, high = float(numbers[0]), float(numbers[-1])
            seen_values = {float(r[column]) for r in within}
            check(low <= float(row[column]) <= high and low in seen_values and high in seen_values,
                  f"long drive, pass {i + 1}, {column}: read {text!r}; the passes there have {sorted(seen_values)}")
        if i == 1000:
            page.screenshot(os.path.join(folder, "long-hover.png"))

    # The failed passes and the silence: no reading, and why.
    def between(a, b):
        return (int(rows[a]["ms"]) + int(rows[b]["ms"])) / 2 - start

    failed = [k for k, r in enumerate(rows) if r["failed"] != "0"]
    if check(failed, "long drive: the log has no failed pass"):
        seen = point_at(page, 3, between(failed[0] - 1, failed[-1] + 1), total_ms)
        check((seen["time"] or "").startswith("No reading from") and "a pass had a failed request" in seen["time"],
              f"long drive: over the failed passes the readout says {seen['time']!r}")
        check(all(text == "\u2014" for _, text in seen["values"]),
              f"long drive: values over the failed passes: {seen['values']}")
        page.screenshot(os.path.join(folder, "long-gap.png"))
    steps = [(int(rows[k + 1]["ms"]) - int(rows[k]["ms"]), k) for k in range(len(rows) - 1)
             if rows[k]["failed"] == "0" and rows[k + 1]["failed"] == "0"]
    longest, k = max(steps)
    if check(longest > 10000, "long drive: the log has no silence"):
        seen = point_at(page, 0, between(k, k + 1), total_ms)
        check("the ECU was silent" in (seen["time"] or ""),
              f"long drive: over a {longest} ms silence the readout says {seen['time']!r}")

    # On a phone the page fits the screen's width.
    phone = browser.open("file://" + page_path, 390, 800)
    phone.call("Emulation.setDeviceMetricsOverride", width=390, height=800, deviceScaleFactor=2, mobile=True)
    width = phone.evaluate("document.documentElement.scrollWidth")
    check(width <= 390, f"long drive: {width} px wide on a phone of 390")
    phone.screenshot(os.path.join(folder, "long-phone.png"))


def main():
    chromium, folder, short_log, short_page, long_log, long_page = sys.argv[1:7]
    with Browser(chromium, tempfile.mkdtemp(dir=folder)) as browser:
        check_short(browser, folder, short_log, short_page)
        check_long(browser, folder, long_log, long_page)
    for failure in failures[:20]:
        print("FAIL:", failure)
    if failures:
        sys.exit(1)
    print("report hover: every readout agrees with the log")


if __name__ == "__main__":
    main()
