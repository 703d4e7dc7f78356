# Helpers for the end-to-end tests of corvane-logger, on top of lib.sh: the
# logger in the background on corvane-sim's pseudo-terminal, reached by a
# link path that a restarted corvane-sim takes again (a cable pulled and
# plugged back), its events and its drive folder in the test's own scratch
# folder.
#
#   source "$(dirname "$0")/lib.sh"
#   source "$(dirname "$0")/logger_lib.sh"
#   logger_programs "$1"
#   logger_sim_start --sim "$E2E_PATIENT_ECU" || e2e_fail "corvane-sim did not start"
#   logger_start --lost-after 2 || e2e_fail "corvane-logger did not start"
#   logger_wait_event '^drive 1 started' 30 || e2e_fail "no drive"
#   logger_stop TERM || e2e_fail "..."
#
# The programs are found through CORVANE_LOGGER_BINARY, CORVANE_SIM_BINARY
# and CORVANE_REPORT_BINARY, else in the build tree beside the corvane given.
# Functions return 0 on success; only e2e_fail ends the script.

LOGGER_DRIVES="$E2E_DIR/drives"
LOGGER_LINK="$E2E_DIR/ecu"
LOGGER_EVENTS="$E2E_DIR/events"
LOGGER_PID=
LOGGER_EXIT=
LOGGER_STOP_MS=
LOGGER_SIM_PID=

# corvane-logger, corvane-sim and corvane-report into $logger, $sim and
# $report; fails the test without them.
logger_programs()
{
    local build
    build=$(cd "$(dirname "$1")/.." && pwd)
    logger=${CORVANE_LOGGER_BINARY:-$build/logger/corvane-logger}
    sim=${CORVANE_SIM_BINARY:-$build/sim_app/corvane-sim}
    report=${CORVANE_REPORT_BINARY:-$build/report/corvane-report}
    [ -x "$logger" ] || e2e_fail "no corvane-logger at $logger"
    [ -x "$sim" ] || e2e_fail "no corvane-sim at $sim"
    [ -x "$report" ] || e2e_fail "no corvane-report at $report"
}

# The logger and corvane-sim go with the test, however it ends; after a
# failure the events and the status are shown first.
logger_cleanup()
{
    local status=$1
    [ -n "$LOGGER_PID" ] && kill -KILL "$LOGGER_PID" 2>/dev/null && wait "$LOGGER_PID" 2>/dev/null
    logger_sim_stop
    if [ "$status" != 0 ]; then
        echo "---- events ----" >&2
        tail -n 30 "$LOGGER_EVENTS" >&2 2>/dev/null
        echo "---- status: $(cat "$LOGGER_DRIVES/status" 2>/dev/null)" >&2
        ls -l "$LOGGER_DRIVES" >&2 2>/dev/null
    fi
}
trap 'logger_cleanup $?; e2e_cleanup' EXIT

# corvane-sim on a pseudo-terminal with the options given, reached at
# $LOGGER_LINK; returns once the link is there.
logger_sim_start()
{
    "$sim" --link "$LOGGER_LINK" "$@" >>"$E2E_DIR/sim.out" 2>>"$E2E_DIR/sim.err" &
    LOGGER_SIM_PID=$!
    local deadline=$((SECONDS + E2E_TIMEOUT))
    until [ -e "$LOGGER_LINK" ]; do
        kill -0 "$LOGGER_SIM_PID" 2>/dev/null || { LOGGER_SIM_PID=; return 1; }
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.02
    done
}

# Ends corvane-sim: its pseudo-terminal goes, and the link with it.
logger_sim_stop()
{
    [ -n "$LOGGER_SIM_PID" ] || return 0
    kill -TERM "$LOGGER_SIM_PID" 2>/dev/null
    wait "$LOGGER_SIM_PID" 2>/dev/null
    LOGGER_SIM_PID=
}

# corvane-logger in the background with the options given, its folder
# $LOGGER_DRIVES and the port $LOGGER_LINK, its events appended to
# $LOGGER_EVENTS. SIGINT as a signal of its own: a shell leaves it ignored
# in a command it starts in the background.
logger_start()
{
    env --default-signal=INT "$logger" --dir "$LOGGER_DRIVES" "$@" "$LOGGER_LINK" 2>>"$LOGGER_EVENTS" &
    LOGGER_PID=$!
}

# Waits until an event line matches the extended regular expression;
# time-out in seconds.
logger_wait_event()
{
    local pattern=$1 timeout=${2:-$E2E_TIMEOUT}
    local deadline=$((SECONDS + timeout))
    until grep -qE -- "$pattern" "$LOGGER_EVENTS" 2>/dev/null; do
        [ "$SECONDS" -ge "$deadline" ] && return 1
        [ -n "$LOGGER_PID" ] && ! kill -0 "$LOGGER_PID" 2>/dev/null && return 1
        sleep 0.05
    done
}

# Waits until the status file's line matches.
logger_wait_status()
{
    local pattern=$1 timeout=${2:-$E2E_TIMEOUT}
    local deadline=$((SECONDS + timeout))
    until grep -qE -- "$pattern" "$LOGGER_DRIVES/status" 2>/dev/null; do
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.02
    done
}

# The rows of a drive's log so far (lines after the header).
logger_rows() { if [ -f "$1" ]; then echo $(($(wc -l <"$1") - 1)); else echo 0; fi; }

# Waits until the log holds at least n rows.
logger_wait_rows()
{
    local log=$1 rows=$2 timeout=${3:-$E2E_TIMEOUT}
    local deadline=$((SECONDS + timeout))
    while [ "$(logger_rows "$log")" -lt "$rows" ]; do
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.05
    done
}

# The drives' logs, oldest first.
logger_logs() { find "$LOGGER_DRIVES" -maxdepth 1 -name '*Z*.csv' | sort; }

# Sends the signal and waits for the logger's end: its status in
# LOGGER_EXIT, the milliseconds it took in LOGGER_STOP_MS. Returns 1 when it
# was still running after the time-out.
logger_stop()
{
    local signal=$1 start
    start=$(date +%s%N)
    kill -s "$signal" "$LOGGER_PID" 2>/dev/null
    local deadline=$((SECONDS + E2E_TIMEOUT))
    while kill -0 "$LOGGER_PID" 2>/dev/null; do
        if [ "$SECONDS" -ge "$deadline" ]; then
            LOGGER_STOP_MS=$((($(date +%s%N) - start) / 1000000))
            return 1
        fi
        # Gone, but not yet reaped: kill -0 still finds the zombie.
        [ "$(ps -o stat= -p "$LOGGER_PID" 2>/dev/null | cut -c1)" = Z ] && break
        sleep 0.01
    done
    LOGGER_STOP_MS=$((($(date +%s%N) - start) / 1000000))
    wait "$LOGGER_PID"
    LOGGER_EXIT=$?
    LOGGER_PID=
}

# True when corvane-report reads the log whole: no line refused, no line
# cut short. With "cut" a last row cut short is allowed.
logger_reads_whole()
{
    local log=$1 allowed=${2:-}
    "$report" "$log" -o "$E2E_DIR/page.html" >/dev/null 2>"$E2E_DIR/report.err" || return 1
    [ "$allowed" = cut ] && return 0
    ! grep -q warning "$E2E_DIR/report.err"
}
