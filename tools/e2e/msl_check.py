#!/usr/bin/env python3
"""Reads a MegaLogViewer log as that format is described, not as
corvane-report writes it: plain text, one record a line (LF or CRLF),
fields separated by tabs; lines before the header that begin with a quote
are titles and skipped; then a line of column names, a line of units (as
many fields, any may be empty), then the data, every field a decimal
number, Time the seconds since the log began and never falling.

Checks the file against the pass log it was made from (read with the csv
module): one data line a row, Time = (ms - first ms) / 1000, and each
value column the log's value.

With pandas at hand, the document's own recipe for reading the file
(doc/log-format.md, under pandas) is run as it stands and must give the
same columns and numbers.

Usage: msl_check.py FILE.msl LOG.csv"""
import contextlib
import csv
import io
import math
import os
import re
import shutil
import sys
import tempfile

DOCUMENT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "doc", "log-format.md")

# The log's columns each MegaLogViewer column must match.
EXPECTED = {
    "RPM": "revs_rpm",
    "CLT": "water_temp_c",
    "MAT": "air_temp_c",
    "Throttle": "throttle_deg",
    "Air Flow": "air_flow_m3h",
    "Advance": "ignition_advance_deg",
    "PW": "injector_ms",
    "Batt V": "battery_v",
    "Speed": "speed_kph",
    "O2": "lambda_v",
    "Lambda Int": "lambda_integrator_pct",
    "Failed": "failed",
}


def fail(message):
    print("msl_check: " + message, file=sys.stderr)
    sys.exit(1)


def read_msl(path):
    with open(path, "rb") as f:
        raw = f.read()
    try:
        text = raw.decode("ascii")
    except UnicodeDecodeError:
        fail(f"{path}: not plain ASCII text")
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    lines = [line[:-1] if line.endswith("\r") else line for line in lines]
    at = 0
    while at < len(lines) and lines[at].startswith('"'):
        at += 1
    if at + 2 > len(lines):
        fail(f"{path}: no line of names and units")
    names = lines[at].split("\t")
    units = lines[at + 1].split("\t")
    if len(units) != len(names):
        fail(f"{path}: {len(names)} names but {len(units)} units")
    if "Time" not in names:
        fail(f"{path}: no Time column: {names}")
    data = []
    for n, line in enumerate(lines[at + 2:], start=at + 3):
        fields = line.split("\t")
        if len(fields) != len(names):
            fail(f"{path}: line {n} has {len(fields)} fields, not {len(names)}")
        try:
            data.append([float(x) for x in fields])
        except ValueError:
            fail(f"{path}: line {n} holds a field that is no number: {line!r}")
    return names, units, data


def check_recipe(path, names, data):
    """The document's second pandas block, run on the file as drive.msl."""
    try:
        import pandas  # noqa: F401 - only whether it is there
    except ImportError:
        return
    with open(DOCUMENT, encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("\n### pandas\n"):]
    section = section[:section.index("\n### ", 1)]
    blocks = re.findall(r"```python\n(.*?)```", section, re.S)
    if len(blocks) < 2:
        fail(f"{DOCUMENT}: no recipe for the --msl file under pandas")
    with tempfile.TemporaryDirectory() as folder:
        shutil.copyfile(path, os.path.join(folder, "drive.msl"))
        before = os.getcwd()
        os.chdir(folder)
        try:
            scope = {}
            with contextlib.redirect_stdout(io.StringIO()):
                exec(compile(blocks[1], DOCUMENT, "exec"), scope)
        except Exception as e:  # noqa: BLE001 - any failure of the recipe is the finding
            fail(f"the document's recipe fails on {path}: {type(e).__name__}: {e}")
        finally:
            os.chdir(before)
    msl = scope.get("msl")
    if msl is None or list(msl.columns) != names or len(msl) != len(data):
        fail(f"the document's recipe reads {path} as other columns or rows than the file's")
    for i, name in enumerate(names):
        want = sum(line[i] for line in data) / len(data)
        if not math.isclose(float(msl[name].mean()), want, rel_tol=1e-12, abs_tol=1e-9):
            fail(f"the document's recipe gives {name} a mean of {msl[name].mean()}, the file's is {want}")


def main():
    if len(sys.argv) != 3:
        fail("usage: msl_check.py FILE.msl LOG.csv")
    names, units, data = read_msl(sys.argv[1])
    with open(sys.argv[2], newline="", encoding="utf-8") as f:
        every_row = list(csv.DictReader(f))
    if not every_row:
        fail(f"{sys.argv[2]} holds no rows")
    # A pass whose values did not all come has no line: only the others.
    values = [column for name, column in EXPECTED.items() if name != "Failed"]
    rows = [row for row in every_row if all(row[column] != "" for column in values)]
    if len(data) != len(rows):
        fail(f"{len(data)} data lines for {len(rows)} rows of the log with every value")
    time = names.index("Time")
    if units[time] != "s":
        fail(f"Time is in {units[time]!r}, not s")
    for name in EXPECTED:
        if name not in names:
            fail(f"no column {name}: {names}")
    # Time counts from the log's first pass, whether its values came or not.
    first_ms = int(every_row[0]["ms"])
    last = -math.inf
    for i, (line, row) in enumerate(zip(data, rows)):
        seconds = line[time]
        if seconds < last:
            fail(f"data line {i + 1}: Time {seconds} falls after {last}")
        last = seconds
        if abs(seconds - (int(row["ms"]) - first_ms) / 1000.0) > 0.0005:
            fail(f"data line {i + 1}: Time {seconds}, the log's ms is {row['ms']}")
        for name, column in EXPECTED.items():
            if abs(line[names.index(name)] - float(row[column])) > 1e-9:
                fail(f"data line {i + 1}: {name} is {line[names.index(name)]}, the log's {column} is {row[column]}")
    check_recipe(sys.argv[1], names, data)
    print(f"msl_check: {sys.argv[1]}: {len(data)} lines, {data[-1][time]:.3f} s, as the log")


main()
