#!/usr/bin/env bash
# tools/check-layers on a small tree of its own: every kind of include it
# must refuse is refused, and what it must allow passes.
set -uo pipefail
check=$(cd "$(dirname "$0")" && pwd)/check-layers
tree=$(mktemp -d "${TMPDIR:-/tmp}/corvane-layers.XXXXXX") || exit 1
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/{platform,link,protocol,diag,check,log,app,report,sim,tools}

put() { printf '%s\n' "$2" >"$tree/$1"; }
put platform/serial.h '#include <termios.h>'
put link/line.cpp '#include "sim/sim_port.h"'
put link/wakeup.cpp '#include "platform/serial.h"
#include "link/line.h"'
put diag/live_data.cpp '#include "protocol/frame.h"
#include <cstdio>'
put report/page.cpp '#include "log/log_reader.h"
#include "diag/error_memory.h"'
put app/corvane_test.cpp '#include "sim/sim.h"
#include "tools/robust/system_state.h"'

if ! out=$("$check" "$tree" 2>&1); then
    echo "FAIL: a sound tree is refused:"; echo "$out"; exit 1
fi

fail=0
expect_refused()
{
    local file=$1 text=$2
    put "$file" "$text"
    if out=$("$check" "$tree" 2>&1) || ! grep -q "^$file:[0-9]*: " <<<"$out"; then
        echo "FAIL: not refused: $file: $text"; echo "$out"; fail=1
    fi
    rm -f "$tree/$file"
}
expect_refused link/upward.cpp '#include "platform/screen.h"
#include "app/corvane.h"'
expect_refused link/upward.cpp '#include "app/corvane.h"'
expect_refused protocol/upward.cpp '#include "diag/live_data.h"'
expect_refused platform/upward.cpp '#include "link/serial_port.h"'
expect_refused diag/upward.cpp '#include "report/page.h"'
expect_refused check/sideways.cpp '#include "log/pass_log.h"'
expect_refused report/sideways.cpp '#include "app/corvane.h"'
expect_refused link/wakeup_x.cpp '#include "sim/sim_port.h"'
expect_refused app/corvane.cpp '#include "sim/sim.h"'
expect_refused app/corvane.cpp '#include "tools/robust/system_state.h"'
expect_refused diag/os.cpp '#include <unistd.h>'
expect_refused app/os.cpp '#include <windows.h>'
expect_refused protocol/os.cpp '#  include <sys/ioctl.h>'
[ "$fail" = 0 ] && echo "check-layers: every breach refused"
exit "$fail"
