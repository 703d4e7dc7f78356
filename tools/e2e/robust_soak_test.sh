#!/usr/bin/env bash
# The real binary on a real descriptor for a while: corvane over corvane-sim
# with every delay of the line and the ECU at zero, as fast as the
# pseudo-terminal carries the bytes. Between a first look after the start-up
# and a second one SOAK_SECONDS later, the open descriptors and the resident
# memory of the process stay as they were, the passes go on, and "q" still
# ends the run with status 0. The ECU is a patient one: on a loaded machine
# a sanitized build may answer later than a real ECU allows, which is not
# what this test is about (the protocol errors are reported).
# Usage: robust_soak_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/robust_lib.sh"
corvane=$(realpath "${1:?usage: robust_soak_test.sh path/to/corvane}")

SOAK_SECONDS=${SOAK_SECONDS:-20}
# The terminal layer's buffers are static: a page or two of stack is all
# that may still come.
RSS_SLACK_KB=64

# Field NAME of corvane-sim's status line.
status_field() { tr ' ' '\n' <"$robust_work/status" | sed -n "s/^$1=//p"; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
fd_count() { ls "/proc/$1/fd" | wc -l; }

robust_start_sim "$corvane" --zero-delay --sim "$E2E_PATIENT_ECU" --status "$robust_work/status"
case $? in
2) echo "corvane-sim not built: no soak on a real descriptor"; e2e_pass ;;
1) e2e_fail "corvane-sim gave no device" ;;
esac
e2e_start "$corvane" "$robust_work/ecu" || e2e_fail "tmux session did not start"
pid=$(e2e_pid) || e2e_fail "no process"
e2e_wait_for "Revs:" 20 || e2e_fail "no live values from corvane-sim"
# Past the first fault read, so that every path has run once.
sleep 2

passes_before=$(status_field passes)
rss_before=$(rss_kb "$pid")
fds_before=$(fd_count "$pid")
sleep "$SOAK_SECONDS"
passes_after=$(status_field passes)
rss_after=$(rss_kb "$pid")
fds_after=$(fd_count "$pid")
errors=$(status_field errors)

echo "soak on a pseudo-terminal: $((passes_after - passes_before)) passes in ${SOAK_SECONDS} s;" \
    "resident ${rss_before} kB -> ${rss_after} kB; descriptors ${fds_before} -> ${fds_after};" \
    "protocol errors ${errors}"
[ $((passes_after - passes_before)) -gt 0 ] || e2e_fail "no passes during the soak"
[ "$fds_after" = "$fds_before" ] || e2e_fail "descriptors ${fds_before} -> ${fds_after}"
[ "$rss_after" -le $((rss_before + RSS_SLACK_KB)) ] || e2e_fail "resident ${rss_before} kB -> ${rss_after} kB"

QUIT_WITHIN=10 robust_quit_cleanly "soak"

e2e_pass
