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

Usage: msl_check.py FILE.msl LOG.csv"""
import csv
import math
import sys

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


def main():
    if len(sys.argv) != 3:
        fail("usage: msl_check.py FILE.msl LOG.csv")
    names, units, data = read_msl(sys.argv[1])
    with open(sys.argv[2], newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    if len(data) != len(rows):
        fail(f"{len(data)} data lines for {len(rows)} rows of the log")
    time = names.index("Time")
    if units[time] != "s":
        fail(f"Time is in {units[time]!r}, not s")
    for name in EXPECTED:
        if name not in names:
            fail(f"no column {name}: {names}")
    first_ms = int(rows[0]["ms"])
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
    print(f"msl_check: {sys.argv[1]}: {len(data)} lines, {data[-1][time]:.3f} s, as the log")


main()
