#!/usr/bin/env bash
# A dead line must not cost CPU: with nothing on the line every read waits
# out its time-out, and when the device vanishes (the far side of the
# pseudo-terminal closed, as a USB adapter pulled out) a read that fails at
# once still waits out its time-out instead of coming straight back. The
# run goes on, says at once that the ECU gave no answer and which check
# tells why, and "q" ends it within 3 s with status 0 and the terminal as
# it was: typed during the port's settling, the wake-up, the
# identification's time-outs or a pass.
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

# q in each phase before the loop, each on a run of its own.
for phase in "Successfully opened port!" "Initialising comms: 1" "Initialising comms: 1100000"; do
    e2e_start "$corvane" "$line" || e2e_fail "tmux session did not start"
    e2e_wait_for "$phase" 15 || e2e_fail "no '$phase'"
    robust_quit_at_once "at '$phase'"
    e2e_wait_for "Bye..." 1 || e2e_fail "at '$phase': no Bye..."
    e2e_stop
done

e2e_start "$corvane" "$line" || e2e_fail "tmux session did not start"
pid=$(e2e_pid) || e2e_fail "no process"
e2e_wait_for "ECU ID: " 15 || e2e_fail "the wake-up did not end"
e2e_wait_for "No answer from the ECU. Run 'corvane --check $line' to find out why." 2 ||
    e2e_fail "no word that the ECU did not answer"

used=$(cpu_over_window "$pid") || e2e_fail "the process ended on a silent line"
echo "silent line: ${used}/100 s CPU in ${WINDOW} s"
[ "$used" -le "$MAX_CPU_CENTISECONDS" ] || e2e_fail "silent line: ${used}/100 s CPU in ${WINDOW} s"

kill -USR1 "$robust_far_pid"
sleep 0.5
used=$(cpu_over_window "$pid") || e2e_fail "the process ended when the device vanished"
echo "vanished device: ${used}/100 s CPU in ${WINDOW} s"
[ "$used" -le "$MAX_CPU_CENTISECONDS" ] || e2e_fail "vanished device: ${used}/100 s CPU in ${WINDOW} s"

# Still in the identification's time-outs, on a device that is gone.
robust_quit_at_once "identification, device gone"
e2e_wait_for "Bye..." 1 || e2e_fail "no Bye..."
e2e_terminal_echoes || e2e_fail "terminal does not echo: $(e2e_terminal_modes)"

e2e_pass
