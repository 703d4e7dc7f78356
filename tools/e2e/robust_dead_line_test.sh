#!/usr/bin/env bash
# A dead line must not cost CPU: with nothing on the line every read waits
# out its time-out, and when the device vanishes (the far side of the
# pseudo-terminal closed, as a USB adapter pulled out) a read that fails at
# once still waits out its time-out instead of coming straight back. The
# run goes on, and "q" still ends it with status 0 and the terminal as it
# was.
# Usage: robust_dead_line_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/robust_lib.sh"
corvane=$(realpath "${1:?usage: robust_dead_line_test.sh path/to/corvane}")
here=$(cd "$(dirname "$0")" && pwd)

python3 "$here/robust_pty.py" "$robust_work/pty-path" &
robust_far_pid=$!
for _ in $(seq 100); do [ -s "$robust_work/pty-path" ] && break; sleep 0.05; done
[ -s "$robust_work/pty-path" ] || e2e_fail "no pseudo-terminal"
line=$(cat "$robust_work/pty-path")

e2e_start "$corvane" "$line" || e2e_fail "tmux session did not start"
pid=$(e2e_pid) || e2e_fail "no process"
e2e_wait_for "ECU ID: " 15 || e2e_fail "the wake-up did not end"

used=$(cpu_over_window "$pid") || e2e_fail "the process ended on a silent line"
echo "silent line: ${used}/100 s CPU in ${WINDOW} s"
[ "$used" -le "$MAX_CPU_CENTISECONDS" ] || e2e_fail "silent line: ${used}/100 s CPU in ${WINDOW} s"

kill -USR1 "$robust_far_pid"
sleep 0.5
used=$(cpu_over_window "$pid") || e2e_fail "the process ended when the device vanished"
echo "vanished device: ${used}/100 s CPU in ${WINDOW} s"
[ "$used" -le "$MAX_CPU_CENTISECONDS" ] || e2e_fail "vanished device: ${used}/100 s CPU in ${WINDOW} s"

robust_quit_cleanly "dead line"
e2e_wait_for "Bye..." 1 || e2e_fail "no Bye..."
e2e_terminal_echoes || e2e_fail "terminal does not echo: $(e2e_terminal_modes)"

e2e_pass
