# Shared by the robustness end-to-end tests: CPU time of a running process,
# for telling a program that waits from one that spins, and an echoing
# pseudo-terminal with nothing behind it.
#   source "$(dirname "$0")/robust_lib.sh"
#   used=$(cpu_over_window "$pid")   # hundredths of a second in WINDOW s
#   start_pty "$dir/pty-path"        # the device in pty_line

# CPU seconds the process may use in a window of WINDOW seconds while the
# line is dead: waiting costs nothing, spinning costs the whole window.
WINDOW=6
MAX_CPU_CENTISECONDS=30
# A q typed on a line that does not answer is seen after the read time-out
# (2 s) running then; the loose default is for the runs that answer slowly.
QUIT_WITHIN=${ROBUST_QUIT_WITHIN:-90}
# What a user may wait after "q" on a silent line, in milliseconds.
SILENT_QUIT_MS=3000

# User and system CPU time of a process so far, in clock ticks.
cpu_ticks()
{
    # Fields 14 and 15 of /proc/PID/stat, counted after the command name,
    # which is in parentheses and may hold spaces.
    sed -E 's/^.*\) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'
}

# CPU used by the process over the window, in hundredths of a second;
# fails when the process ends meanwhile.
cpu_over_window()
{
    local pid=$1 before after hz
    hz=$(getconf CLK_TCK)
    before=$(cpu_ticks "$pid") || return 1
    sleep "$WINDOW"
    after=$(cpu_ticks "$pid") || return 1
    echo $(((after - before) * 100 / hz))
}

# A scratch folder for the test and at most one far-side process, both gone
# when the test ends, however it ends. Source after lib.sh.
robust_work=$(mktemp -d "${TMPDIR:-/tmp}/corvane-robust.XXXXXX") || exit 1
robust_far_pid=
robust_cleanup()
{
    robust_stop_far_side
    rm -rf "$robust_work"
}
trap 'robust_cleanup; e2e_cleanup' EXIT

# Ends the far side: its end of the pseudo-terminal closes for good.
robust_stop_far_side()
{
    if [ -n "$robust_far_pid" ]; then
        kill "$robust_far_pid" 2>/dev/null
        wait "$robust_far_pid" 2>/dev/null
        robust_far_pid=
    fi
}

# corvane-sim, built beside the corvane binary $1, with the options that
# follow, serving its device at $robust_work/ecu. Returns 2 when corvane-sim
# is not built, 1 when it gave no device.
robust_start_sim()
{
    local corvane_sim
    corvane_sim="$(dirname "$1")/../sim_app/corvane-sim"
    shift
    [ -x "$corvane_sim" ] || return 2
    "$corvane_sim" "$@" --link "$robust_work/ecu" >/dev/null 2>&1 &
    robust_far_pid=$!
    for _ in $(seq 100); do [ -e "$robust_work/ecu" ] && return 0; sleep 0.05; done
    return 1
}

# "q", then the run must end within QUIT_WITHIN seconds with status 0, the
# terminal as it was; $1 names the run in the messages.
robust_quit_cleanly()
{
    local start=$SECONDS
    e2e_send_keys q
    e2e_wait_exit "$QUIT_WITHIN" || e2e_fail "$1: q did not end the run within ${QUIT_WITHIN} s"
    echo "$1: q ended the run after $((SECONDS - start)) s"
    [ "$(e2e_status)" = 0 ] || e2e_fail "$1: exit status $(e2e_status), not 0"
    e2e_terminal_restored || e2e_fail "$1: terminal modes changed: $(e2e_terminal_modes)"
}

# "q" on a line that does not answer: the run must end within SILENT_QUIT_MS
# with status 0 and the terminal as it was; prints how long it took. $1
# names the run in the messages.
robust_quit_at_once()
{
    local start end elapsed
    start=$(date +%s%N)
    e2e_send_keys q
    while [ ! -f "$E2E_DIR/status" ]; do
        elapsed=$((($(date +%s%N) - start) / 1000000))
        [ "$elapsed" -gt $((SILENT_QUIT_MS + 2000)) ] && e2e_fail "$1: q did not end the run in ${elapsed} ms"
        sleep 0.02
    done
    end=$(date +%s%N)
    elapsed=$(((end - start) / 1000000))
    echo "$1: q ended the run after ${elapsed} ms"
    [ "$elapsed" -le "$SILENT_QUIT_MS" ] || e2e_fail "$1: q took ${elapsed} ms, more than ${SILENT_QUIT_MS} ms"
    [ "$(e2e_status)" = 0 ] || e2e_fail "$1: exit status $(e2e_status), not 0"
    e2e_terminal_restored || e2e_fail "$1: terminal modes changed: $(e2e_terminal_modes)"
}

# Ends every process on the caller's helpers array and closes descriptor 3
# (the write end of a key pipe a test may hold).
stop_helpers()
{
    exec 3>&-
    local pid
    for pid in "${helpers[@]}"; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
}

# Starts the pseudo-terminal of robust_pty.py, echoing, with the count of
# bytes it took in PATHFILE.count; its device path goes into pty_line and
# its pid onto the caller's helpers array, for the caller to end.
start_pty()
{
    local path_file=$1
    # Gone before the start, so that no device named by an earlier run is read.
    rm -f "$path_file"
    python3 "$(dirname "${BASH_SOURCE[0]}")/robust_pty.py" "$path_file" --echo --count "$path_file.count" \
        >/dev/null 2>&1 &
    helpers+=($!)
    for _ in $(seq 100); do [ -s "$path_file" ] && break; sleep 0.05; done
    [ -s "$path_file" ] || e2e_fail "no pseudo-terminal"
    pty_line=$(cat "$path_file")
}

# The console (corvane and its arguments) on a pseudo-terminal of its own,
# as script(1) gives one, with nothing typed on it: the console runs on a
# terminal only. script's process goes onto the caller's helpers array (its
# end hangs up the console's terminal, which ends the console); the
# console's process id into console_pid. Fails when the console did not
# start.
start_console_on_pty()
{
    local quoted="" word script_pid
    for word in "$@"; do
        quoted+=" $(printf '%q' "$word")"
    done
    script -qfc "exec$quoted" /dev/null </dev/null >/dev/null 2>&1 &
    script_pid=$!
    helpers+=("$script_pid")
    console_pid=
    for _ in $(seq 100); do
        console_pid=$(pgrep -P "$script_pid" | head -n 1)
        [ -n "$console_pid" ] && return 0
        sleep 0.05
    done
    return 1
}
