#!/usr/bin/env bash
# corvane-report's page in a real browser: a log of a simulated drive made
# into a page, the page rendered by headless Chromium to a PNG of the
# window's size, and the picture looked at: drawn (not blank), with the
# colour bands, the lines and every graph down to the last.
# Usage: report_page_test.sh path/to/corvane (its folder holds the build)
# Needs chromium on PATH (or CHROMIUM naming one) and python3; without
# chromium the test is skipped (status 77).
set -u
source "$(dirname "$0")/lib.sh"
corvane=${1:?usage: report_page_test.sh path/to/corvane}
e2e_report_programs "$corvane"
browser=${CHROMIUM:-$(command -v chromium || command -v chromium-browser || true)}
if [ -z "$browser" ]; then
    echo "SKIP: $(basename "$0"): no chromium on PATH"
    exit 77
fi
dir=$(e2e_scratch_dir)

# Ten minutes of driving: revs spikes, a hot engine, a battery sag, failed
# passes, a pause and a clear.
"$make_log" "$dir/drive.csv" 4000 || e2e_fail "corvane_make_log failed"
"$report" "$dir/drive.csv" >"$dir/out" 2>"$dir/err" || e2e_fail "corvane-report failed: $(cat "$dir/err")"
[ -s "$dir/drive.html" ] || e2e_fail "no page written"

width=1000
height=4200
flags=(--headless --disable-gpu --no-first-run --disable-background-networking --disable-component-update
    --disable-sync --disable-quic --hide-scrollbars --user-data-dir="$dir/profile"
    --window-size="$width,$height" --screenshot="$dir/page.png")
# Chromium refuses to start as root with its sandbox; users are not root.
[ "$(id -u)" = 0 ] && flags+=(--no-sandbox)
timeout 90 "$browser" "${flags[@]}" "file://$dir/drive.html" >"$dir/chromium.log" 2>&1 ||
    e2e_fail "chromium failed: $(tail -5 "$dir/chromium.log")"
[ -s "$dir/page.png" ] || e2e_fail "chromium wrote no picture: $(tail -5 "$dir/chromium.log")"

python3 - "$dir/page.png" "$width" "$height" <<'PYTHON' || e2e_fail "the page was not drawn as it should be"
import struct
import sys
import zlib

path, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
data = open(path, "rb").read()
if data[:8] != b"\x89PNG\r\n\x1a\n":
    sys.exit("not a PNG")
w, h, depth, colour_type = struct.unpack(">IIBB", data[16:26])
if (w, h) != (width, height):
    sys.exit(f"{w}x{h}, not {width}x{height}")
if depth != 8 or colour_type not in (2, 6):
    sys.exit(f"depth {depth}, colour type {colour_type}: not 8-bit RGB or RGBA")
channels = 3 if colour_type == 2 else 4
idat = b""
at = 8
while at < len(data):
    length, kind = struct.unpack(">I4s", data[at:at + 8])
    if kind == b"IDAT":
        idat += data[at + 8:at + 8 + length]
    at += 12 + length
raw = zlib.decompress(idat)
stride = w * channels


def unfilter(kind, line, above):
    if kind == 0:
        return line
    if kind == 2:
        return bytes((a + b) & 255 for a, b in zip(line, above))
    out = bytearray(line)
    for i in range(stride):
        left = out[i - channels] if i >= channels else 0
        up = above[i]
        if kind == 1:
            out[i] = (out[i] + left) & 255
        elif kind == 3:
            out[i] = (out[i] + ((left + up) >> 1)) & 255
        else:
            corner = above[i - channels] if i >= channels else 0
            p = left + up - corner
            pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
            pred = left if pa <= pb and pa <= pc else up if pb <= pc else corner
            out[i] = (out[i] + pred) & 255
    return bytes(out)


# Pixels near each colour the page draws with, counted by a band of rows.
wanted = {"green band": (0xD8, 0xEF, 0xD8), "yellow band": (0xF8, 0xEF, 0xB6),
          "red band": (0xF6, 0xCC, 0xCC), "line": (0x1A, 0x3F, 0x8F)}
thirds = [dict.fromkeys(wanted, 0) for _ in range(3)]
not_white = 0
above = bytes(stride)
for row in range(h):
    start = row * (stride + 1)
    line = unfilter(raw[start], raw[start + 1:start + 1 + stride], above)
    above = line
    counts = thirds[row * 3 // h]
    for x in range(0, stride, channels * 2):
        r, g, b = line[x], line[x + 1], line[x + 2]
        if r < 250 or g < 250 or b < 250:
            not_white += 1
        for name, (wr, wg, wb) in wanted.items():
            if abs(r - wr) <= 6 and abs(g - wg) <= 6 and abs(b - wb) <= 6:
                counts[name] += 1
sampled = h * (w // 2)
print(f"{w}x{h}: {100 * not_white / sampled:.1f} % not white; by thirds: {thirds}")
if not_white < sampled // 5:
    sys.exit("mostly blank")
for name in wanted:
    if thirds[0][name] < 50:
        sys.exit(f"no {name} in the first third")
# The last graphs (lambda, integrator) lie in the page's last third, green
# behind a dense line.
if thirds[2]["green band"] < 10000 or thirds[2]["line"] < 10000:
    sys.exit("the last graphs are missing")
PYTHON
e2e_pass
