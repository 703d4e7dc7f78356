# Helpers for end-to-end tests of the real corvane binary: each test runs one
# command in a detached tmux session of exactly 80x25 on a private server,
# looks at the screen, types keys and collects the exit status.
#
#   source "$(dirname "$0")/lib.sh"
#   e2e_start "$CORVANE" /dev/ttyUSB9
#   e2e_wait_for "Unable to open serial port; quiting." || e2e_fail "no message"
#   e2e_wait_exit; [ "$(e2e_status)" = 1 ] || e2e_fail "wrong status"
#   e2e_terminal_restored || e2e_fail "terminal left in raw mode"
#   e2e_pass
#
# A running screen: e2e_start "$CORVANE" sim; e2e_wait_row 3 "Hit 'q' to
# quit"; e2e_send_keys q; e2e_wait_exit; e2e_row 22 is "Bye...".
#
# Every function returns 0 on success, non-zero otherwise; nothing exits the
# script except e2e_fail and e2e_pass. The session and its files are removed
# when the script ends, however it ends.

E2E_COLUMNS=80
E2E_ROWS=25
E2E_TIMEOUT=${E2E_TIMEOUT:-10}
E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/corvane-e2e.XXXXXX") || exit 1
# The server's socket lives in the test's own folder and goes with it.
E2E_SOCKET="$E2E_DIR/tmux.sock"
E2E_TARGET="e2e:0.0"
E2E_STARTED=0

# Settings of the simulated ECU (CORVANE_SIM, corvane-sim --sim) that keep
# its delays and make it as patient as the console is (2 s): a loaded machine
# can hold either program off the CPU for longer than a real ECU's 50 ms, and
# a test of what the console shows and sends must not fail on that. The key
# byte's window alone (the sync and key bytes sent twice, as the console
# reads them, then 2 s for the complement) for tests that break frames on
# purpose, whose recovery rests on the ECU's time-out within a frame; that
# time-out as well for the rest, and a session the ECU keeps however long
# the console is held off between two frames (a real ECU drops it after
# about a second; the tests of that set it again).
E2E_PATIENT_KEY="repeats=1,w4=2000"
E2E_PATIENT_ECU="$E2E_PATIENT_KEY,timeout=2000,session=0"

e2e_tmux() { tmux -S "$E2E_SOCKET" -f "$E2E_DIR/tmux.conf" "$@"; }

e2e_cleanup()
{
    e2e_stop
    [ -n "$E2E_DIR" ] && rm -rf "$E2E_DIR"
}
trap e2e_cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Ends the session and forgets the command, so e2e_start may run another;
# the scratch folder stays.
e2e_stop()
{
    if [ "$E2E_STARTED" = 1 ]; then
        e2e_tmux kill-server >/dev/null 2>&1
        E2E_STARTED=0
    fi
    rm -f "$E2E_DIR"/pid "$E2E_DIR"/status "$E2E_DIR"/stty* "$E2E_DIR"/modes "$E2E_SOCKET"
}

# Prints the reason, the screen as it stands, and ends the test as failed.
e2e_fail()
{
    echo "FAIL: $*" >&2
    if [ "$E2E_STARTED" = 1 ]; then
        echo "---- screen ----" >&2
        e2e_screen >&2
        echo "----------------" >&2
    fi
    exit 1
}

e2e_pass()
{
    echo "PASS: $(basename "$0")"
    exit 0
}

# Starts the command and its arguments in a fresh 80x25 session. The command
# runs in the foreground of the pane's terminal, as from a shell; the pane
# is held after it ends, so its last screen can still be captured. Before and
# after the command the terminal modes are saved, to compare afterwards.
e2e_start()
{
    [ "$E2E_STARTED" = 0 ] || { echo "e2e_start: a session is running already" >&2; return 1; }
    [ $# -ge 1 ] || { echo "e2e_start: no command" >&2; return 1; }
    cat >"$E2E_DIR/tmux.conf" <<CONF
set -g status off
set -g remain-on-exit on
set -g default-terminal "screen"
set -g history-limit 2000
set -g escape-time 0
CONF
    cat >"$E2E_DIR/run.sh" <<'RUN'
#!/usr/bin/env bash
# $1: the files' folder; the rest: the command.
dir=$1
shift
# Ctrl-C and Ctrl-\ typed in the pane go to the whole foreground group:
# this wrapper must live on to record the status. A trap, unlike an ignored
# signal, is back to the default in the command.
trap true INT QUIT
stty -g >"$dir/stty.before" 2>/dev/null
stty -a >"$dir/stty-a.before" 2>/dev/null
# A shell with its own pid that becomes the command, so signals reach it.
bash -c 'echo $$ >"$0"; exec "$@"' "$dir/pid" "$@"
status=$?
stty -g >"$dir/stty.after" 2>/dev/null
stty -a >"$dir/stty-a.after" 2>/dev/null
echo "$status" >"$dir/status.part"
mv "$dir/status.part" "$dir/status"
# Hold the pane with the command's last screen until the test is done.
exec sleep 100000
RUN
    chmod +x "$E2E_DIR/run.sh"
    local quoted="" word
    for word in "$E2E_DIR/run.sh" "$E2E_DIR" "$@"; do
        quoted+=" $(printf '%q' "$word")"
    done
    e2e_tmux new-session -d -s e2e -x "$E2E_COLUMNS" -y "$E2E_ROWS" "$quoted" || return 1
    E2E_STARTED=1
    e2e_tmux resize-window -t e2e -x "$E2E_COLUMNS" -y "$E2E_ROWS" >/dev/null 2>&1
    return 0
}

# The screen as text: 25 lines, trailing blanks of each row removed.
e2e_screen() { e2e_tmux capture-pane -p -t "$E2E_TARGET"; }

# True when the rows right under the first one that holds the line (a fixed
# string) begin with the text, however the text wraps: rows are joined and
# blanks left out on both sides.
e2e_text_under()
{
    local under want
    under=$(e2e_screen | E2E_LINE=$1 awk 'found { printf "%s", $0 } !found && index($0, ENVIRON["E2E_LINE"]) { found = 1 }' |
        tr -d ' ')
    want=$(printf '%s' "$2" | tr -d ' ')
    [ "${under#"$want"}" != "$under" ]
}

# The screen with its colours as SGR escape sequences.
e2e_screen_colours() { e2e_tmux capture-pane -p -e -t "$E2E_TARGET"; }

# The SGR foreground colour in force where the text first starts on the row,
# as one sequence (capture-pane -e writes a colour only where it changes,
# across rows too, and background changes in between); empty when the text
# is not on the row. The rows above and the row itself come from one
# capture: a colour carried from a row above is that capture's.
e2e_colour_of()
{
    local row=$1 text=$2 screen line
    screen=$(e2e_screen_colours)
    line=$(printf '%s\n' "$screen" | sed -n "$((row + 1))p")
    case "$line" in *"$text"*) ;; *) return 1 ;; esac
    {
        printf '%s\n' "$screen" | head -n "$row"
        printf '%s\n' "${line%%"$text"*}"
    } | grep -oE $'\e\\[[0-9;]*m' | tr -d $'\e[m' | tr ';' '\n' | grep -E '^(3[0-7]|9[0-7])$' | tail -n 1 |
        sed $'s/.*/\e[&m/'
}

# One row of the screen (0 is the top), trailing blanks removed.
e2e_row() { e2e_screen | sed -n "$(($1 + 1))p"; }

# One row with its colours.
e2e_row_colours() { e2e_screen_colours | sed -n "$(($1 + 1))p"; }

# Cursor position as "column row".
e2e_cursor() { e2e_tmux display-message -p -t "$E2E_TARGET" '#{cursor_x} #{cursor_y}'; }

# Pane size as "columns rows".
e2e_size() { e2e_tmux display-message -p -t "$E2E_TARGET" '#{pane_width} #{pane_height}'; }

# Waits until the text (a fixed string) is on the screen; time-out in
# seconds, default E2E_TIMEOUT.
e2e_wait_for()
{
    local text=$1 timeout=${2:-$E2E_TIMEOUT}
    local deadline=$((SECONDS + timeout))
    while :; do
        e2e_screen | grep -qF -- "$text" && return 0
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.05
    done
}

# Waits until a line of the screen matches the extended regular expression.
e2e_wait_for_regex()
{
    local pattern=$1 timeout=${2:-$E2E_TIMEOUT}
    local deadline=$((SECONDS + timeout))
    while :; do
        e2e_screen | grep -qE -- "$pattern" && return 0
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.05
    done
}

# Waits until the row (0 is the top) is exactly the text, trailing blanks
# aside.
e2e_wait_row()
{
    local row=$1 text=$2 timeout=${3:-$E2E_TIMEOUT}
    local deadline=$((SECONDS + timeout))
    text="${text%"${text##*[! ]}"}"
    while :; do
        [ "$(e2e_row "$row")" = "$text" ] && return 0
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.05
    done
}

# tmux key names or texts: e2e_send_keys q, e2e_send_keys Up, e2e_send_keys C-c.
e2e_send_keys() { e2e_tmux send-keys -t "$E2E_TARGET" "$@"; }

# Characters exactly as given, with no key-name lookup.
e2e_send_text() { e2e_tmux send-keys -l -t "$E2E_TARGET" "$1"; }

# The process id of the command, once it has started.
e2e_pid()
{
    local deadline=$((SECONDS + E2E_TIMEOUT))
    while [ ! -s "$E2E_DIR/pid" ]; do
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.02
    done
    cat "$E2E_DIR/pid"
}

# Sends a signal (a name such as INT, TERM, HUP) to the command.
e2e_signal()
{
    local pid
    pid=$(e2e_pid) || return 1
    kill -s "$1" "$pid"
}

# Waits until the command has ended; time-out in seconds, default
# E2E_TIMEOUT. Returns 1 when it is still running.
e2e_wait_exit()
{
    local timeout=${1:-$E2E_TIMEOUT}
    local deadline=$((SECONDS + timeout))
    while [ ! -f "$E2E_DIR/status" ]; do
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.05
    done
    return 0
}

# The command's exit status as the shell saw it (128 + n: killed by signal
# n); empty while it runs.
e2e_status() { cat "$E2E_DIR/status" 2>/dev/null; }

# True when the terminal modes after the command are the ones before it.
e2e_terminal_restored()
{
    [ -s "$E2E_DIR/stty.before" ] && [ -s "$E2E_DIR/stty.after" ] &&
        cmp -s "$E2E_DIR/stty.before" "$E2E_DIR/stty.after"
}

# True when the terminal after the command echoes and reads lines (what a
# shell prompt needs).
e2e_terminal_echoes()
{
    [ -s "$E2E_DIR/stty-a.after" ] || return 1
    tr ';' '\n' <"$E2E_DIR/stty-a.after" | tr ' ' '\n' >"$E2E_DIR/modes"
    grep -qx 'echo' "$E2E_DIR/modes" && grep -qx 'icanon' "$E2E_DIR/modes" &&
        grep -qx 'isig' "$E2E_DIR/modes"
}

# `stty -a` of the pane's terminal after the command, for a failure message.
e2e_terminal_modes() { cat "$E2E_DIR/stty-a.after" 2>/dev/null; }

# A folder of the test's own that goes when the test ends.
e2e_scratch_dir() { echo "$E2E_DIR"; }

# corvane-report and corvane_make_log beside the corvane given (or where
# CTest names them), into $report and $make_log; fails the test without them.
e2e_report_programs()
{
    local build
    build=$(cd "$(dirname "$1")/.." && pwd)
    report=${CORVANE_REPORT_BINARY:-$build/report/corvane-report}
    make_log=${CORVANE_MAKE_LOG_BINARY:-$build/tools/corvane_make_log}
    [ -x "$report" ] || e2e_fail "no corvane-report at $report"
    [ -x "$make_log" ] || e2e_fail "no corvane_make_log at $make_log"
}
