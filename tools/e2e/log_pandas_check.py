#!/usr/bin/env python3
"""A pass log read back by pandas as a user would: the hex columns stay
text whatever they hold, both with pandas' defaults and as doc/log-format.md
says to read them; the times parse with utc=True; the first row names the
ECU. Checked against the file read with the csv module.

Usage: log_pandas_check.py LOG [SCRATCH]
With SCRATCH (a folder), rows whose RAM bytes look most like numbers (all
zeros, 0E then zeros) are put into a copy of the log and read back too.
Exit status 0 when all holds, 1 with a line that says what did not."""
import csv
import re
import sys

import pandas as pd

HEX_COLUMNS = {"ram_2000": 10, "ram_2010": 7}


def fail(message):
    print("log_pandas_check: " + message, file=sys.stderr)
    sys.exit(1)


def check(path):
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    if not rows:
        fail(f"{path}: no rows")
    # pandas as it comes, no options: what a user gets first.
    plain = pd.read_csv(path)
    # As the log's description says to read it.
    text = {name: str for name in ("ram_2000", "ram_2010", "faults", "ecu_id", "source")}
    documented = pd.read_csv(path, dtype=text, keep_default_na=False)
    for frame, how in ((plain, "defaults"), (documented, "dtype=str")):
        if len(frame) != len(rows):
            fail(f"{path} ({how}): {len(frame)} rows, the file has {len(rows)}")
        for name, count in HEX_COLUMNS.items():
            column = frame[name]
            if column.dtype != object:
                fail(f"{path} ({how}): {name} read as {column.dtype}, not text")
            pattern = re.compile("^[0-9A-F]{2}( [0-9A-F]{2}){%d}$" % (count - 1))
            for i, value in enumerate(column):
                if not isinstance(value, str) or value != rows[i][name] or not pattern.match(value):
                    fail(f"{path} ({how}): {name} of row {i + 1} is {value!r}, the file has {rows[i][name]!r}")
    times = pd.to_datetime(documented["time"], utc=True)
    if times.isna().any() or not times.is_monotonic_increasing:
        fail(f"{path}: the times do not parse to a rising series with utc=True")
    first = documented.iloc[0]
    if first["source"] not in ("port", "simulator", "replay") or first["ecu_id"].count("|") != 2:
        fail(f"{path}: the first row names no ECU: {first['ecu_id']!r}, {first['source']!r}")
    if (documented["source"].iloc[1:] != "").any():
        fail(f"{path}: a row after the first names the source")


def main():
    if len(sys.argv) not in (2, 3):
        fail("usage: log_pandas_check.py LOG [SCRATCH]")
    path = sys.argv[1]
    check(path)
    if len(sys.argv) == 3:
        with open(path, newline="", encoding="utf-8") as f:
            lines = f.read().split("\r\n")
        header = lines[0].split(",")
        at = header.index("ram_2000")
        # A silent ECU's drive: every row's bytes zero, or 0E and zeros,
        # which a tool would take for 0 and 0.0 were they bare digits.
        numberlike = (("00 " * 9 + "00", "00 " * 6 + "00"), ("0E " + "00 " * 8 + "00", "0E " + "00 " * 5 + "00"))
        for n, (a, b) in enumerate(numberlike):
            changed = [lines[0]]
            for line in lines[1:]:
                fields = line.split(",")
                if len(fields) > at + 1:
                    fields[at] = a
                    fields[at + 1] = b
                changed.append(",".join(fields))
            copy = f"{sys.argv[2]}/numberlike-{n}.csv"
            with open(copy, "w", newline="", encoding="utf-8") as f:
                f.write("\r\n".join(changed))
            check(copy)
    print(f"log_pandas_check: {path}: read back whole")


main()
