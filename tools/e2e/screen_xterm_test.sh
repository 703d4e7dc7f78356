#!/usr/bin/env bash
# The console in a real terminal larger than its screen and in a light
# theme: an xterm of 100x30, black on white, under Xvfb. The terminal is
# cleared whole in the screen's colours, so the picture of its window shows
# the 80x25 screen on black and nothing else: the 20 columns right of it
# and the 5 rows below it are black, not the theme's white. The picture is
# kept as a PNG in the test's folder, and where E2E_SCREENSHOT names a file,
# there too.
# Usage: screen_xterm_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/sim_lib.sh"
corvane=$(realpath "${1:?usage: screen_xterm_test.sh path/to/corvane}")
dir=$(e2e_scratch_dir)
trace="$dir/xterm.trace"
for program in Xvfb xterm xwd python3; do
    command -v "$program" >/dev/null || e2e_fail "no $program: tools/setup test installs it"
done

xvfb_pid=
xterm_pid=
stop_x()
{
    [ -n "$xterm_pid" ] && kill "$xterm_pid" 2>/dev/null && wait "$xterm_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
}
trap 'stop_x; sim_cleanup $?; e2e_cleanup' EXIT

# A display of its own: Xvfb picks a free number and names it.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 200); do [ -s "$dir/display" ] && break; sleep 0.05; done
[ -s "$dir/display" ] || e2e_fail "Xvfb named no display: $(cat "$dir/xvfb.log")"
export DISPLAY=":$(head -n 1 "$dir/display")"

# The command in the xterm: its window id and the console's pid written
# down, then the console on the built-in simulated ECU.
cat >"$dir/in-xterm.sh" <<RUN
#!/usr/bin/env bash
echo "\$WINDOWID" >"$dir/window"
echo \$\$ >"$dir/pid"
CORVANE_SIM="$E2E_PATIENT_ECU,trace=$trace" exec "$corvane" sim
RUN
chmod +x "$dir/in-xterm.sh"
xterm -geometry 100x30+0+0 -bg white -fg black -cr black +sb -T light -e "$dir/in-xterm.sh" >"$dir/xterm.log" 2>&1 &
xterm_pid=$!
# Past the 20th pass: every row of the screen is drawn.
sim_wait_passes "$trace" 22 60 || e2e_fail "$(sim_passes "$trace") passes, not 22: $(cat "$dir/xterm.log")"
xwd -silent -id "$(cat "$dir/window")" >"$dir/screen.xwd" || e2e_fail "no picture of the window"

# The picture: the columns right of the screen's 80 and the rows below its
# 25 must be black; the screen itself has its text. Also writes the PNG.
python3 - "$dir/screen.xwd" "$dir/screen.png" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
(header_size, _, _, depth, width, height, _, byte_order, _, _, _, bits_per_pixel, bytes_per_line, _,
 red_mask, green_mask, blue_mask, _, colours, _, _, _, _, _, _) = struct.unpack(">25I", data[:100])
pixels = data[header_size + colours * 12:]
def shift(mask):
    return (mask & -mask).bit_length() - 1
def rgb(x, y):
    at = y * bytes_per_line + x * (bits_per_pixel // 8)
    word = int.from_bytes(pixels[at:at + bits_per_pixel // 8], "big" if byte_order else "little")
    return tuple((word & m) >> shift(m) for m in (red_mask, green_mask, blue_mask))
# 100x30 cells of whole pixels, in xterm's inner border.
cell_w, cell_h = width // 100, height // 30
border = (width - 100 * cell_w) // 2
print(f"window {width}x{height}, cells of {cell_w}x{cell_h} pixels in a border of {border}")
def region(name, x0, y0, x1, y1):
    light = sum(1 for y in range(y0, y1) for x in range(x0, x1) if max(rgb(x, y)) > 96)
    print(f"{name}: {light} of {(x1 - x0) * (y1 - y0)} pixels light")
    return light
bad = 0
screen_right = border + 80 * cell_w
screen_bottom = border + 25 * cell_h
if region("right of the screen", screen_right, border, width - border, height - border) > 0:
    bad = 1
if region("below the screen", border, screen_bottom, screen_right, height - border) > 0:
    bad = 1
# The screen's own text, bright on black, and its black.
text = region("the screen", border, border, screen_right, screen_bottom)
if text < 500 or text > (screen_right - border) * (screen_bottom - border) // 3:
    print("the screen does not look like text on black")
    bad = 1
rows = b"".join(b"\0" + bytes(c for x in range(width) for c in rgb(x, y)) for y in range(height))
chunk = lambda kind, body: struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
open(sys.argv[2], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                             + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
sys.exit(bad)
PY
picture=$?
[ -n "${E2E_SCREENSHOT:-}" ] && cp "$dir/screen.png" "$E2E_SCREENSHOT"
[ "$picture" = 0 ] || e2e_fail "the picture is not the screen alone (see above)"

kill -TERM "$(cat "$dir/pid")"
for _ in $(seq 100); do kill -0 "$xterm_pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$xterm_pid" 2>/dev/null && e2e_fail "the console did not end on SIGTERM"
xterm_pid=
e2e_pass
