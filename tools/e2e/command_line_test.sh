#!/usr/bin/env bash
# The command line of the real binary: --help and --version on standard
# output with status 0, an unknown option on standard error with status 2,
# each leaving the terminal as it was (not cleared, no colour, no title, the
# same modes) and opening no port; "--" makes the next argument the port;
# options after the port are the run's as those before it, and a second
# port is a usage error.
# Usage: command_line_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
corvane=${1:?usage: command_line_test.sh path/to/corvane}
scratch=$(e2e_scratch_dir)
MARK="typed before corvane"
TRY="Try 'corvane --help'."

# A port that cannot be opened: had it been tried, the attempt line and the
# refusal would show, with status 1.
PORT=/dev/ttyUSB99

# Runs corvane with the arguments, standard output and standard error into
# files; sets $status.
run_to_files()
{
    "$corvane" "$@" >"$scratch/out" 2>"$scratch/err"
    status=$?
}

has_escape() { grep -q $'\e' "$1"; }

# Standard output and standard error as files: the exact texts, no byte of
# a terminal sequence.
for args in "--help" "-h" "--help $PORT"; do
    # shellcheck disable=SC2086  # the words of $args are the arguments
    run_to_files $args
    [ "$status" = 0 ] || e2e_fail "$args: status $status, not 0"
    [ "$(head -n 1 "$scratch/out")" = "Usage: corvane [OPTION]... [PORT]" ] || e2e_fail "$args: no usage line"
    [ ! -s "$scratch/err" ] || e2e_fail "$args: wrote to standard error: $(cat "$scratch/err")"
    has_escape "$scratch/out" && e2e_fail "$args: terminal sequences in the help"
    grep -qF "Exit status:" "$scratch/out" || e2e_fail "$args: the help names no exit status"
    # On a terminal of 80 by 24, with the command above it.
    awk 'length > 79 { wide = 1 } END { exit wide || NR > 23 }' "$scratch/out" ||
        e2e_fail "$args: the help is beyond 79x23: $(cat "$scratch/out")"
done

for args in "--version" "-V" "--version --bogus"; do
    # shellcheck disable=SC2086
    run_to_files $args
    [ "$status" = 0 ] || e2e_fail "$args: status $status, not 0"
    [ "$(wc -l <"$scratch/out")" = 3 ] || e2e_fail "$args: not three lines: $(cat "$scratch/out")"
    head -n 1 "$scratch/out" | grep -qE '^corvane [0-9]+\.[0-9]+\.[0-9]+$' ||
        e2e_fail "$args: first line is not 'corvane X.Y.Z': $(head -n 1 "$scratch/out")"
    sed -n 2p "$scratch/out" | grep -qxF "Copyright (c) 2026 the Corvane authors" || e2e_fail "$args: no copyright line"
    [ ! -s "$scratch/err" ] || e2e_fail "$args: wrote to standard error"
done
version_line=$(head -n 1 "$scratch/out")

# Usage errors: two lines on standard error, nothing on standard output.
expect_usage_error()
{
    local message=$1
    shift
    run_to_files "$@"
    [ "$status" = 2 ] || e2e_fail "$*: status $status, not 2"
    [ ! -s "$scratch/out" ] || e2e_fail "$*: wrote to standard output: $(cat "$scratch/out")"
    printf 'corvane: %s\n%s\n' "$message" "$TRY" | cmp -s - "$scratch/err" ||
        e2e_fail "$*: standard error is: $(cat "$scratch/err")"
}
expect_usage_error "unknown option '--bogus'" --bogus "$PORT"
expect_usage_error "unknown option '-x'" -x
expect_usage_error "option '--help' takes no value" --help=1
expect_usage_error "unknown option '--?[2J'" $'--\e[2J'
expect_usage_error "option '--trace' is given twice" --trace "$scratch/a" --trace "$scratch/b" "$PORT"
expect_usage_error "option '--log' needs a file name" --log= "$PORT"
# Options are read wherever they stand; one port.
expect_usage_error "unknown option '--bogus'" "$PORT" --bogus
expect_usage_error "one PORT at a time; a second: '7'" 3 7
expect_usage_error "one PORT at a time; a second: '--log'" -- sim --log "$scratch/a"
[ -e "$scratch/a" ] && e2e_fail "a refused command line made a file"

# A log and a trace under two names of one file: refused, and no file
# left. On a terminal: standard streams that are none are refused before
# any file is made.
for trace in "$scratch/./drive.csv" "$scratch//drive.csv"; do
    e2e_start bash -c "\"\$0\" --log '$scratch/drive.csv' --trace '$trace' '$PORT' 2>'$scratch/err'" "$corvane" ||
        e2e_fail "tmux did not start"
    e2e_wait_exit || e2e_fail "--trace $trace: still running"
    status=$(e2e_status)
    e2e_stop
    [ "$status" = 1 ] || e2e_fail "--trace $trace: status $status, not 1"
    [ "$(cat "$scratch/err")" = "corvane: the log and the trace cannot be one file" ] ||
        e2e_fail "--trace $trace: standard error is: $(cat "$scratch/err")"
    [ -e "$scratch/drive.csv" ] && e2e_fail "--trace $trace: the log was left behind"
done

# Standard output closed or full: no help, and standard error and the
# status say so.
"$corvane" --help >&- 2>/dev/null
[ $? = 1 ] || e2e_fail "--help with standard output closed: not status 1"
for option in --help --version; do
    "$corvane" "$option" >/dev/full 2>"$scratch/err"
    status=$?
    [ "$status" = 1 ] || e2e_fail "$option >/dev/full: status $status, not 1"
    [ "$(cat "$scratch/err")" = "corvane: the ${option#--} cannot be written to standard output" ] ||
        e2e_fail "$option >/dev/full: standard error is: $(cat "$scratch/err")"
done

# With strace at hand: the answer is one write and nothing else is opened
# or asked of a terminal. (The loader opens the libraries, a sanitizer
# runtime its own /proc/self files; its leak check cannot run under strace.)
if command -v strace >/dev/null; then
    for args in "--help $PORT" "--version $PORT" "--bogus $PORT"; do
        # shellcheck disable=SC2086
        ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=open,openat,ioctl,write -o "$scratch/trace" \
            "$corvane" $args >/dev/null 2>&1
        calls=$(grep -vE 'open(at)?\((AT_FDCWD, )?"(/etc/ld\.so\.cache|/lib|/usr/lib|/proc/self/)' "$scratch/trace" |
            grep -vF '+++ exited')
        [ "$(printf '%s\n' "$calls" | grep -c .)" = 1 ] && printf '%s\n' "$calls" | grep -qE '^[0-9]+ +write\([12], ' ||
            e2e_fail "$args: not just the one write: $calls"
    done
else
    echo "strace not installed: the system calls of the answers are not checked"
fi

# In a terminal: what the user typed before stays on the screen, the text
# follows it, the terminal keeps its modes, colours and title.
expect_terminal_untouched()
{
    local first_line=$1
    shift
    e2e_start bash -c 'echo "$0"; exec "$@"' "$MARK" "$corvane" "$@" || e2e_fail "$*: tmux session did not start"
    e2e_wait_exit || e2e_fail "$*: still running"
    e2e_wait_row 1 "$first_line" 2 || e2e_fail "$*: row 1 is not '$first_line'"
    [ "$(e2e_row 0)" = "$MARK" ] || e2e_fail "$*: the screen was cleared"
    e2e_screen | grep -qF "Attempting to open" && e2e_fail "$*: a port was tried"
    e2e_screen_colours | grep -q $'\e\[[0-9;]*m' && e2e_fail "$*: colours were set"
    case "$(e2e_tmux display-message -p -t "$E2E_TARGET" '#{pane_title}')" in
    *Corvane*) e2e_fail "$*: the window title was set" ;;
    esac
    e2e_terminal_restored || e2e_fail "$*: terminal modes changed: $(e2e_terminal_modes)"
    e2e_stop
}
expect_terminal_untouched "Usage: corvane [OPTION]... [PORT]" --help "$PORT"
expect_terminal_untouched "$version_line" --version "$PORT"
expect_terminal_untouched "corvane: unknown option '--bogus'" --bogus "$PORT"

# "--" ends the options: the next argument is the port, even with a dash.
expect_port_tried()
{
    local port=$1
    e2e_start "$corvane" -- "$port" || e2e_fail "-- $port: tmux session did not start"
    e2e_wait_for "Unable to open serial port; quiting." || e2e_fail "-- $port: no refusal message"
    e2e_screen | grep -qF "Attempting to open the comms port '\\\\.\\com$port'..." ||
        e2e_fail "-- $port: no attempt line"
    e2e_wait_exit || e2e_fail "-- $port: still running"
    [ "$(e2e_status)" = 1 ] || e2e_fail "-- $port: exit status $(e2e_status), not 1"
    e2e_terminal_restored || e2e_fail "-- $port: terminal modes changed: $(e2e_terminal_modes)"
    e2e_stop
}
expect_port_tried "$PORT"
expect_port_tried --help

# "corvane sim --log FILE --trace FILE": the log and the trace after the
# port are written, as before it.
e2e_start env "CORVANE_SIM=$E2E_PATIENT_ECU" "$corvane" sim --log "$scratch/drive.csv" --trace "$scratch/run.trace" ||
    e2e_fail "sim --log: tmux session did not start"
e2e_wait_for_regex "^Logging to .*drive\.csv: [1-9][0-9]* pass" 30 || e2e_fail "sim --log: no pass logged"
e2e_send_keys q
e2e_wait_exit 20 || e2e_fail "sim --log: still running after q"
[ "$(e2e_status)" = 0 ] || e2e_fail "sim --log: exit status $(e2e_status), not 0"
[ "$(grep -c . "$scratch/drive.csv")" -ge 2 ] || e2e_fail "sim --log: no pass in the log: $(cat "$scratch/drive.csv")"
grep -q '^[0-9]* open$' "$scratch/run.trace" || e2e_fail "sim --trace: no trace of the run"
e2e_stop

e2e_pass
