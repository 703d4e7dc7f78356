#!/usr/bin/env python3
"""A pass log read back by pandas as a user would: the hex columns stay
text whatever they hold, with pandas' defaults and with doc/log-format.md's
own recipe, run as the document writes it; the recipe gives numbers for the
value columns (NaN where a pass did not get a value) and their right means,
also on the same log with failed passes put in; the times parse with
utc=True; the first row names the ECU. Checked against the file read with
the csv module.

Usage: log_pandas_check.py LOG [SCRATCH]
With SCRATCH (a folder), rows whose RAM bytes look most like numbers (all
zeros, 0E then zeros) are put into a copy of the log and read back too.
Exit status 0 when all holds, 1 with a line that says what did not."""
import contextlib
import csv
import io
import math
import os
import re
import shutil
import sys
import tempfile

import pandas as pd

HERE = os.path.dirname(os.path.abspath(__file__))
DOCUMENT = os.path.join(HERE, "..", "..", "doc", "log-format.md")
HEX_COLUMNS = {"ram_2000": 10, "ram_2010": 7}
TEXT_COLUMNS = ("ram_2000", "ram_2010", "faults", "ecu_id", "source")
# The value columns of each RAM area, which a failed pass leaves empty together.
AREA_VALUES = {
    "ram_2000": ("revs_rpm", "water_temp_c", "air_temp_c", "throttle_deg", "air_flow_m3h", "ignition_advance_deg",
                 "injector_ms"),
    "ram_2010": ("battery_v", "speed_kph", "lambda_v", "lambda_integrator_pct"),
}
VALUE_COLUMNS = AREA_VALUES["ram_2000"] + AREA_VALUES["ram_2010"]


def fail(message):
    print("log_pandas_check: " + message, file=sys.stderr)
    sys.exit(1)


def document_blocks(heading):
    """The python code blocks of the document's section under heading."""
    with open(DOCUMENT, encoding="utf-8") as f:
        text = f.read()
    at = text.find("\n" + heading + "\n")
    if at < 0:
        fail(f"{DOCUMENT}: no section {heading!r}")
    section = text[at + len(heading) + 2:]
    end = section.find("\n### ")
    section = section if end < 0 else section[:end]
    blocks = re.findall(r"```python\n(.*?)```", section, re.S)
    if not blocks:
        fail(f"{DOCUMENT}: no python block under {heading!r}")
    return blocks


def run_block(block, folder, name, path):
    """Runs a block of the document as it stands, in a folder that holds the
    file under the name the block uses; its variables afterwards."""
    shutil.copyfile(path, os.path.join(folder, name))
    before = os.getcwd()
    os.chdir(folder)
    try:
        scope = {}
        with contextlib.redirect_stdout(io.StringIO()):
            exec(compile(block, DOCUMENT, "exec"), scope)
    except Exception as e:  # noqa: BLE001 - any failure of the recipe is the finding
        fail(f"the document's recipe fails on {path}: {type(e).__name__}: {e}")
    finally:
        os.chdir(before)
    return scope


def mean_of(rows, name):
    numbers = [float(r[name]) for r in rows if r[name] != ""]
    return sum(numbers) / len(numbers) if numbers else math.nan


def check_recipe(path, rows, folder):
    log = run_block(document_blocks("### pandas")[0], folder, "drive.csv", path).get("log")
    if log is None:
        fail("the document's recipe leaves no variable 'log'")
    if len(log) != len(rows):
        fail(f"{path} (recipe): {len(log)} rows, the file has {len(rows)}")
    for name in VALUE_COLUMNS:
        column = log[name]
        if not pd.api.types.is_numeric_dtype(column):
            fail(f"{path} (recipe): {name} read as {column.dtype}, not numbers")
        want = mean_of(rows, name)
        got = float(column.mean())
        if not (math.isclose(got, want, rel_tol=1e-12, abs_tol=1e-9) or (math.isnan(got) and math.isnan(want))):
            fail(f"{path} (recipe): the mean of {name} is {got}, the file's is {want}")
        empty = [r[name] == "" for r in rows]
        if list(column.isna()) != empty:
            fail(f"{path} (recipe): {name} is NaN on other rows than the file's empty fields")
    for name in TEXT_COLUMNS + (("alarm",) if "alarm" in rows[0] else ()):
        column = log[name]
        if column.dtype != object or list(column) != [r[name] for r in rows]:
            fail(f"{path} (recipe): {name} is not the file's text")
    times = log["time"]
    if times.isna().any() or not times.is_monotonic_increasing:
        fail(f"{path}: the times do not parse to a rising series with utc=True")
    first = log.iloc[0]
    if first["source"] not in ("port", "simulator", "replay") or first["ecu_id"].count("|") != 2:
        fail(f"{path}: the first row names no ECU: {first['ecu_id']!r}, {first['source']!r}")
    if (log["source"].iloc[1:] != "").any():
        fail(f"{path}: a row after the first names the source")


def check(path, folder):
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    if not rows:
        fail(f"{path}: no rows")
    # pandas as it comes, no options: what a user gets first. An empty RAM
    # field (no byte came) is NaN there.
    plain = pd.read_csv(path)
    if len(plain) != len(rows):
        fail(f"{path} (defaults): {len(plain)} rows, the file has {len(rows)}")
    for name, count in HEX_COLUMNS.items():
        column = plain[name]
        if column.dtype != object:
            fail(f"{path} (defaults): {name} read as {column.dtype}, not text")
        pattern = re.compile("^([0-9A-F]{2}( [0-9A-F]{2}){0,%d})?$" % (count - 1))
        for i, value in enumerate(column):
            if rows[i][name] == "" and isinstance(value, float) and math.isnan(value):
                continue
            if not isinstance(value, str) or value != rows[i][name] or not pattern.match(value):
                fail(f"{path} (defaults): {name} of row {i + 1} is {value!r}, the file has {rows[i][name]!r}")
    check_recipe(path, rows, folder)


def with_failed_passes(path, copy):
    """The log with failed passes put in, as the console writes them: every
    seventh row without the first area's reply, every eleventh without the
    second's, its values and bytes empty."""
    with open(path, newline="", encoding="utf-8") as f:
        lines = f.read().split("\r\n")
    header = lines[0].split(",")
    changed = [lines[0]]
    for n, line in enumerate(lines[1:]):
        fields = line.split(",")
        if len(fields) == len(header):
            for area, every, at in (("ram_2000", 7, 3), ("ram_2010", 11, 5)):
                if n % every == at:
                    for name in (area,) + AREA_VALUES[area]:
                        fields[header.index(name)] = ""
        changed.append(",".join(fields))
    with open(copy, "w", newline="", encoding="utf-8") as f:
        f.write("\r\n".join(changed))


def main():
    if len(sys.argv) not in (2, 3):
        fail("usage: log_pandas_check.py LOG [SCRATCH]")
    path = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        check(path, folder)
        failed = os.path.join(folder, "failed-passes.csv")
        with_failed_passes(path, failed)
        check(failed, folder)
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
                check(copy, folder)
    print(f"log_pandas_check: {path}: read back whole")


main()
