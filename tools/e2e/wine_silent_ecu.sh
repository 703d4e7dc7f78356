#!/usr/bin/env bash
# corvane.exe under wine on a COM port whose ECU falls silent after its first
# RAM reply: the prefix's com7 is mapped to corvane-sim's pseudo-terminal.
# Every byte the console then sends goes unanswered, and each costs one read
# time-out: in corvane-sim's trace the request bytes go out about two
# seconds apart (a failed read that waits its time-out out a second time
# makes it four; a read with no time-out never returns), and the reply that
# does not come costs two reads (its length byte and a last try for the end
# byte). The values of the area whose reply did not come show "--", and once
# the next pass has waited for the ECU, every value does; "q" ends the run
# once the read time-out running then is over, within 3 s.
# Usage: wine_silent_ecu.sh path/to/corvane.exe path/to/corvane-sim   (WINEPREFIX set)
set -u
source "$(dirname "$0")/wine_lib.sh"
corvane=${1:?usage: wine_silent_ecu.sh path/to/corvane.exe path/to/corvane-sim}
sim_program=${2:?usage: wine_silent_ecu.sh path/to/corvane.exe path/to/corvane-sim}

sim_trace="$(e2e_scratch_dir)/corvane-sim.trace"
# Bounds on a wait of one read time-out (2 s) and of two, in microseconds:
# well clear of the doubled waits, with room for a busy machine.
ONE_READ_MIN=1900000
ONE_READ_MAX=3500000
TWO_READS_MIN=3900000
TWO_READS_MAX=5500000

# The key byte's window as in wine_com_pty.sh: wine's console is slow to
# draw the ECU ID row.
wine_com_far_side 7 "$sim_program" --trace "$sim_trace" --sim "$E2E_PATIENT_KEY,silent=ram:1:0"

# The times of the tester's bytes after the ECU fell silent, in microseconds.
tester_bytes_after_silence()
{
    awk '/ note ecu falls silent$/ { silent = 1; next }
        silent && $2 == "out" { print $1 }' "$sim_trace"
}

# Waits until at least n tester bytes have followed the silence.
wait_for_tester_bytes()
{
    local n=$1 limit=$2 deadline=$((SECONDS + $2))
    until [ "$(tester_bytes_after_silence | wc -l)" -ge "$n" ]; do
        [ "$SECONDS" -ge "$deadline" ] &&
            e2e_fail "$n bytes after the ECU fell silent did not go out in $limit s, only $(tester_bytes_after_silence | wc -l)"
        sleep 0.1
    done
}

# Checks the gaps between the first n tester bytes after the silence: two
# requests of seven bytes (six answered, then the end byte) with the reply
# that does not come between them. The gaps in milliseconds are left in
# gaps.
check_gaps()
{
    local n=$1 i=0 previous="" now gap
    gaps=""
    while read -r now; do
        if [ -n "$previous" ]; then
            gap=$((now - previous))
            gaps="$gaps $((gap / 1000))"
            if [ "$i" = 7 ]; then
                [ "$gap" -ge "$TWO_READS_MIN" ] && [ "$gap" -lt "$TWO_READS_MAX" ] ||
                    e2e_fail "a reply that does not come took $((gap / 1000)) ms, not two read time-outs;" \
                        "gaps so far (ms):$gaps"
            else
                [ "$gap" -ge "$ONE_READ_MIN" ] && [ "$gap" -lt "$ONE_READ_MAX" ] ||
                    e2e_fail "request byte $i went out $((gap / 1000)) ms after the one before, not one read" \
                        "time-out; gaps so far (ms):$gaps"
            fi
        fi
        previous=$now
        i=$((i + 1))
    done < <(tester_bytes_after_silence | head -n "$n")
}

wine_start "$corvane" 7 || e2e_fail "tmux session did not start"
e2e_wait_for "Successfully opened port!" 20 || e2e_fail "com7 did not open"
deadline=$((SECONDS + E2E_TIMEOUT))
until grep -q " ecu falls silent$" "$sim_trace" 2>/dev/null; do
    [ "$SECONDS" -ge "$deadline" ] && e2e_fail "the ECU did not fall silent"
    sleep 0.1
done

# The pass draws the values once the reply that does not come has been
# given up. The first reply came, the second did not: numbers from the one,
# "--" from the other.
e2e_wait_for_regex "^Revs: +[0-9]+ rpm" 30 || e2e_fail "no engine speed from the reply that came: $(e2e_row 5)"
# Wine's console draws a line at a time.
e2e_wait_for_regex "Battery: +-- V" 10 || e2e_fail "a battery reading from a reply that never came: $(e2e_row 8)"
# The next pass's first request (with doubled waits it takes 20 s to its
# fourth byte); a read that never returns shows here. That pass has waited
# for the ECU: its values show that they are old, the engine speed too.
wait_for_tester_bytes 4 40
check_gaps 4
e2e_wait_for_regex "^Revs: +-- rpm" 5 || e2e_fail "the engine speed still shows as live: $(e2e_row 5)"
# "q" on the silent line: nothing more goes out than the byte in flight,
# and the run ends within 3 s.
sent=$(tester_bytes_after_silence | wc -l)
start=$(date +%s%N)
e2e_send_text q
e2e_wait_exit 10 || e2e_fail "still running 10 s after q"
elapsed=$((($(date +%s%N) - start) / 1000000))
echo "q on the silent line ended the run after ${elapsed} ms"
[ "$elapsed" -le 3000 ] || e2e_fail "q took ${elapsed} ms to end the run on a silent line"
after=$(tester_bytes_after_silence | wc -l)
[ "$after" -le $((sent + 1)) ] || e2e_fail "$((after - sent)) bytes went out after the q"
check_gaps "$after"
echo "gaps between the console's bytes after the silence (ms):$gaps"
[ "$(e2e_status)" = 0 ] || e2e_fail "exit status $(e2e_status) after q, not 0"
[ "$(e2e_row 22)" = "Bye..." ] || e2e_fail "row 22 is '$(e2e_row 22)', not Bye..."
e2e_pass
