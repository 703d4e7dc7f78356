# shellcheck shell=bash disable=SC2034  # its variables are read by lib.sh and the scripts that source it
# What the wine runs of corvane.exe share, on top of lib.sh: the wine
# prefix the caller made (WINEPREFIX), a longer time-out for wine's start,
# and the colours wine's console gives the palette.
#
#   source "$(dirname "$0")/wine_lib.sh"
#   wine_start "$corvane_exe" 9
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

# A console program's first start in a fresh prefix brings up wineserver.
E2E_TIMEOUT=${E2E_TIMEOUT_WINE:-60}

[ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ] || e2e_fail "WINEPREFIX is not a wine prefix"
export WINEDEBUG=${WINEDEBUG:--all}

# wine's console draws attribute 8 + n in the bright SGR colour 90 + n.
SGR_GREEN=$'\e[92m'
SGR_RED=$'\e[91m'
SGR_YELLOW=$'\e[93m'
SGR_WHITE=$'\e[97m'

# Starts corvane.exe with its arguments under wine in the 80x25 session.
wine_start() { e2e_start wine "$@"; }

# The colour where the text starts on the row: e2e_colour_of in lib.sh.
wine_colour_of() { e2e_colour_of "$@"; }

# True when the text stands on the row in the colour.
wine_row_has_colour()
{
    local row=$1 colour=$2 text=$3
    [ "$(wine_colour_of "$row" "$text")" = "$colour" ]
}

# The console window's title: wine's console passes it on to the terminal.
wine_title() { e2e_tmux display-message -p -t "$E2E_TARGET" '#{pane_title}'; }

# The prefix's drive C as a Linux folder.
wine_drive_c() { echo "$WINEPREFIX/drive_c"; }

# Starts a program that serves a pseudo-terminal and names it on its output
# ("/dev/pts/N", as corvane-sim and key_bytes_pty.py do), and maps the
# prefix's COM port N to it. Its output goes to WINE_FAR_OUTPUT, its process
# is WINE_FAR_PID; wine_far_side_stop ends it, and so does the script's end.
#   wine_com_far_side 5 path/to/corvane-sim --trace "$trace"
WINE_FAR_PID=""
WINE_FAR_OUTPUT=""
wine_com_far_side()
{
    local number=$1 pty="" deadline=$((SECONDS + 10))
    shift
    WINE_FAR_OUTPUT="$(e2e_scratch_dir)/far-side.out"
    # Gone before the start, so that no device named by an earlier run is read.
    rm -f "$WINE_FAR_OUTPUT"
    "$@" >"$WINE_FAR_OUTPUT" 2>&1 &
    WINE_FAR_PID=$!
    trap 'wine_far_side_stop; e2e_cleanup' EXIT
    while [ -z "$pty" ]; do
        pty=$(grep -oE '/dev/pts/[0-9]+' "$WINE_FAR_OUTPUT" | head -n 1)
        [ -n "$pty" ] && break
        kill -0 "$WINE_FAR_PID" 2>/dev/null || e2e_fail "$* ended: $(cat "$WINE_FAR_OUTPUT")"
        [ "$SECONDS" -ge "$deadline" ] && e2e_fail "$* named no pseudo-terminal"
        sleep 0.05
    done
    [ -c "$pty" ] || e2e_fail "$pty is not a character device"
    ln -sfn "$pty" "$WINEPREFIX/dosdevices/com$number"
}

# Ends the far side at once, if it still runs.
wine_far_side_stop()
{
    if [ -n "$WINE_FAR_PID" ]; then
        kill "$WINE_FAR_PID" 2>/dev/null
        wait "$WINE_FAR_PID" 2>/dev/null
        WINE_FAR_PID=""
    fi
}
