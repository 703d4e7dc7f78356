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
SGR_BLUE=$'\e[94m'
SGR_GREEN=$'\e[92m'
SGR_RED=$'\e[91m'
SGR_YELLOW=$'\e[93m'
SGR_WHITE=$'\e[97m'

# Starts corvane.exe with its arguments under wine in the 80x25 session.
wine_start() { e2e_start wine "$@"; }

# True when the row shows the text drawn in the colour (an SGR sequence
# right before it).
wine_row_has_colour()
{
    local row=$1 colour=$2 text=$3
    e2e_row_colours "$row" | grep -qF -- "$colour$text"
}

# The Windows path of a file in the prefix's drive C, and the file itself.
wine_drive_c() { echo "$WINEPREFIX/drive_c"; }
