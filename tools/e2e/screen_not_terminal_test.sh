#!/usr/bin/env bash
# The console on standard streams that are no terminal: keys from /dev/null
# or a file, the screen into a file. Each is refused at once with one line
# on standard error that names corvane-logger, exit status 1, nothing
# written to the file, no port opened, and no log or trace left behind; a
# closed standard output so too, and the check's lines with its streams
# closed go nowhere, not into its trace; --help and --version still answer
# into a file.
# Usage: screen_not_terminal_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
corvane=$(realpath "${1:?usage: screen_not_terminal_test.sh path/to/corvane}")
dir=$(e2e_scratch_dir)
tail_text="and the console needs one; to record a drive without a terminal, use corvane-logger (on Linux)."

# $1: what the case is; $2: the stream words of the line; the rest: the
# command's redirections as a shell snippet, run with corvane as "$c".
expect_refused()
{
    local what=$1 streams=$2 redirections=$3 status
    rm -f "$dir/out" "$dir/err" "$dir/sim.trace" "$dir/drive.csv" "$dir/drive.txt"
    : >"$dir/keys"
    c=$corvane CORVANE_SIM="trace=$dir/sim.trace" timeout 10 bash -c \
        "\"\$c\" --log '$dir/drive.csv' --trace '$dir/drive.txt' sim $redirections" 2>"$dir/err"
    status=$?
    [ "$status" = 124 ] && e2e_fail "$what: still running after 10 s"
    [ "$status" = 1 ] || e2e_fail "$what: exit status $status, not 1"
    [ "$(cat "$dir/err")" = "corvane: $streams not a terminal, $tail_text" ] ||
        e2e_fail "$what: standard error is '$(cat "$dir/err")'"
    if [ -e "$dir/out" ]; then
        [ -s "$dir/out" ] && e2e_fail "$what: the screen went into the file: $(head -c 80 "$dir/out" | cat -v)"
    fi
    [ ! -e "$dir/sim.trace" ] || e2e_fail "$what: the simulated port was opened"
    [ ! -e "$dir/drive.csv" ] || e2e_fail "$what: a log was left behind"
    [ ! -e "$dir/drive.txt" ] || e2e_fail "$what: a trace was left behind"
}

expect_refused "keys from /dev/null, screen into a file" "standard input and output are" \
    "</dev/null >'$dir/out'"
expect_refused "keys from a file, screen into a file" "standard input and output are" "<'$dir/keys' >'$dir/out'"

# On the terminal of a tmux pane, one stream at a time.
for case in "input:</dev/null" "output:>$dir/out"; do
    stream=${case%%:*}
    rm -f "$dir/out" "$dir/sim.trace"
    e2e_start bash -c "CORVANE_SIM=trace=$dir/sim.trace \"\$0\" sim ${case#*:}" "$corvane" ||
        e2e_fail "$stream: tmux did not start"
    e2e_wait_exit || e2e_fail "standard $stream no terminal: still running"
    [ "$(e2e_status)" = 1 ] || e2e_fail "standard $stream no terminal: exit status $(e2e_status)"
    # The line wraps: compared without its blanks.
    [ "$(e2e_screen | tr -d ' \n')" = "$(echo "corvane: standard $stream is not a terminal, $tail_text" | tr -d ' ')" ] ||
        e2e_fail "standard $stream no terminal: the screen is '$(e2e_screen)'"
    [ ! -s "$dir/out" ] || e2e_fail "standard output no terminal: the screen went into the file"
    [ ! -e "$dir/sim.trace" ] || e2e_fail "standard $stream no terminal: the simulated port was opened"
    e2e_terminal_restored || e2e_fail "standard $stream no terminal: terminal modes changed"
    e2e_stop
done

# Closed by whoever started it: standard output is the null device then,
# refused as any stream that is no terminal, with no log or trace made; and
# the check, which runs without a terminal, writes its lines to nowhere
# rather than into the trace that the first file made would be.
rm -f "$dir/sim.trace" "$dir/drive.csv" "$dir/drive.txt"
e2e_start bash -c "\"\$0\" --log '$dir/drive.csv' --trace '$dir/drive.txt' sim >&-" "$corvane" ||
    e2e_fail "closed output: tmux did not start"
e2e_wait_exit || e2e_fail "closed output: still running"
[ "$(e2e_status)" = 1 ] || e2e_fail "closed output: exit status $(e2e_status)"
[ "$(e2e_screen | tr -d ' \n')" = "$(echo "corvane: standard output is not a terminal, $tail_text" | tr -d ' ')" ] ||
    e2e_fail "closed output: the screen is '$(e2e_screen)'"
[ ! -e "$dir/drive.csv" ] && [ ! -e "$dir/drive.txt" ] || e2e_fail "closed output: a log or a trace was left behind"
e2e_stop
c=$corvane timeout 60 bash -c "\"\$c\" --check sim --trace '$dir/drive.txt' >&- 2>&-"
[ -s "$dir/drive.txt" ] || e2e_fail "closed streams: the check left no trace"
bad=$(grep -cvE '^(#|[0-9]+ )' "$dir/drive.txt")
[ "$bad" = 0 ] || e2e_fail "closed streams: the check's lines went into its trace: $(grep -vE '^(#|[0-9]+ )' "$dir/drive.txt" | head -n 2)"

# The answers that are not the console go anywhere.
for option in --help --version; do
    "$corvane" "$option" </dev/null >"$dir/out" 2>"$dir/err" || e2e_fail "$option into a file: status $?"
    [ -s "$dir/out" ] && [ ! -s "$dir/err" ] || e2e_fail "$option into a file: '$(cat "$dir/out" "$dir/err")'"
done
e2e_pass
