#!/usr/bin/env bash
# tools/check-layers on a small tree of its own: every kind of include it
# must refuse is refused, and what it must allow passes.
set -uo pipefail
check=$(cd "$(dirname "$0")" && pwd)/check-layers
tree=$(mktemp -d "${TMPDIR:-/tmp}/corvane-layers.XXXXXX") || exit 1
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree"/{platform,sim,link,protocol,diag,check,log,app,report,sim_app,bench,tools/robust}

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
put sim/ecu.cpp '#include "sim/engine_model.h"
#include "platform/handle.h"
#include <cstring>'
put diag/sim_engine_test.cpp '#include "sim/engine_model.h"'
put sim_app/corvane_sim_main.cpp '#include <unistd.h>
#include "sim_app/pty_link.h"
#include "sim/sim.h"
#include "log/log_reader.h"'
put bench/floor.cpp '#include <unistd.h>
#include "bench/floor.h"
#include "link/line.h"
#include "sim/sim.h"'
put tools/robust/soak_main.cpp '#include <sys/resource.h>
#include "app/corvane.h"
#include "sim/sim.h"
#include "tools/robust/sim_platform.h"'
mkdir -p "$tree/build/CMakeFiles" && touch "$tree/build/CMakeFiles/CMakeCXXCompilerId.cpp"

if ! out=$("$check" "$tree" 2>&1); then
    echo "FAIL: a sound tree is refused:"; echo "$out"; exit 1
fi

fail=0
expect_refused()
{
    local file=$1 text=$2 said=${3:-$1:[0-9]*: }
    mkdir -p "$tree/$(dirname "$file")"
    put "$file" "$text"
    if out=$("$check" "$tree" 2>&1) || ! grep -q "^$said" <<<"$out" ||
        [ "$(wc -l <<<"$out")" != 1 ]; then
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
expect_refused app/os.cpp '#include <getopt.h>'
# The simulator core reaches nothing above platform/, its tests included.
expect_refused sim/upward.cpp '#include "app/corvane.h"'
expect_refused sim/upward.cpp '#include "link/line.h"'
expect_refused sim/os.cpp '#include <unistd.h>'
expect_refused sim/sim_test.cpp '#include "diag/live_data.h"'
expect_refused platform/upward.cpp '#include "sim/sim.h"'
expect_refused report/seam.cpp '#include "sim/sim.h"'
# The three programs stand side by side.
expect_refused sim_app/sideways.cpp '#include "app/corvane.h"'
expect_refused app/sideways.cpp '#include "sim_app/replay.h"'
expect_refused report/sideways.cpp '#include "sim_app/replay.h"'
# Nothing includes the benchmarks; every include names its folder.
expect_refused app/bench.cpp '#include "bench/floor.h"'
expect_refused tools/robust/bench.cpp '#include "bench/floor.h"'
expect_refused diag/angle.cpp '#include <app/corvane.h>'
expect_refused link/bare.cpp '#include "line.h"'
expect_refused link/relative.cpp '#include "../app/corvane.h"'
# A folder of sources the check does not know.
expect_refused extra/thing.cpp '#include "platform/clock.h"' "extra/: "
[ "$fail" = 0 ] && echo "check-layers: every breach refused"
exit "$fail"
