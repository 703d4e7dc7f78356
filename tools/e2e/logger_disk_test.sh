#!/usr/bin/env bash
# The disk rule of corvane-logger. Whatever the machine: a --keep-free of
# the whole disk, which no removal can meet, takes the folder's own drives,
# oldest first, leaves a file of the user's and says the stop. Run as root
# where a mount namespace can be had: a small file system of its own (a
# tmpfs of 2 MB) that others fill while a drive is written, in two steps:
# first the oldest drives go until there is room again, then, with no
# older drive left, the drive ends and the stop is said.
# Usage: logger_disk_test.sh path/to/corvane
set -u
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/logger_lib.sh"
logger_programs "${1:?usage: logger_disk_test.sh path/to/corvane}"

# An old drive of the given size in bytes, made by hand: its name is what
# makes it one of the logger's.
old_drive()
{
    head -c "$2" /dev/zero | tr '\0' 'r' >"$LOGGER_DRIVES/$1.csv"
}

# Bytes free on the file system of the folder.
free_bytes() { df -B1 --output=avail "$1" | tail -n 1 | tr -d ' '; }

if [ "${2:-}" != --small-disk ]; then
    mkdir -p "$LOGGER_DRIVES"
    old_drive 2026-01-03T100000Z 1000
    old_drive 2026-01-01T100000Z 1000
    old_drive 2026-01-02T100000Z-2 1000
    old_drive 2026-01-02T100000Z 1000
    echo "the user's own" >"$LOGGER_DRIVES/notes.txt"
    mkdir "$LOGGER_DRIVES/2025-12-31T100000Z.csv"
    logger_start --keep-free 100%
    logger_wait_event '^stopped writing: the disk is full: ' 20 || e2e_fail "the full disk is not said"
    grep -qx 'disk nearly full: removed the 4 oldest drives, 2026-01-01T100000Z to 2026-01-03T100000Z, to keep .* free; .* free now' \
        "$LOGGER_EVENTS" || e2e_fail "the removals are not said oldest first: $(grep disk "$LOGGER_EVENTS")"
    grep -qE '^stopped writing: the disk is full: .* free of the .* kept free, and no older drive is left to remove; looking again every minute$' \
        "$LOGGER_EVENTS" || e2e_fail "the stop is not said as it is: $(grep stopped "$LOGGER_EVENTS")"
    logger_wait_status '^stopped writing: the disk is full: ' || e2e_fail "status: $(cat "$LOGGER_DRIVES/status")"
    [ "$(ls "$LOGGER_DRIVES" | tr '\n' ' ')" = "2025-12-31T100000Z.csv notes.txt status " ] ||
        e2e_fail "left in the folder: $(ls "$LOGGER_DRIVES")"
    grep -q 'waiting for the port' "$LOGGER_EVENTS" && e2e_fail "it looked for the port on a full disk"
    logger_stop TERM || e2e_fail "still running ${LOGGER_STOP_MS} ms after SIGTERM"
    [ "$LOGGER_STOP_MS" -le 3000 ] || e2e_fail "SIGTERM on a full disk took ${LOGGER_STOP_MS} ms"
    [ "$LOGGER_EXIT" = 0 ] || e2e_fail "exit status $LOGGER_EXIT after SIGTERM"

    if [ "$(id -u)" != 0 ] || ! unshare --mount --propagation private true 2>/dev/null; then
        echo "skipped: a small file system of its own needs root and a mount namespace; the full disk was made with --keep-free alone"
        e2e_pass
    fi
    # The same script in a mount namespace of its own, where the tmpfs is
    # seen by nobody else and goes with the namespace.
    unshare --mount --propagation private bash "$0" "$1" --small-disk || e2e_fail "the small file system's run failed"
    e2e_pass
fi

# --- A small file system of its own -------------------------------------------
small="$E2E_DIR/small"
mkdir "$small"
mount -t tmpfs -o size=2m tmpfs "$small" || { echo "skipped: no tmpfs could be mounted"; exit 0; }
trap 'logger_cleanup $?; umount "$small" 2>/dev/null; e2e_cleanup' EXIT
LOGGER_DRIVES="$small/drives"
mkdir "$LOGGER_DRIVES"
for day in 1 2 3 4; do
    old_drive "2026-01-0${day}T100000Z" 300000
done
head -c 100000 /dev/zero >"$LOGGER_DRIVES/notes.txt"
head -c 500000 /dev/zero >"$small/others"
# Leaves `left` bytes free, filling with a file of others'.
leave_free()
{
    local left=$1 free
    free=$(free_bytes "$small")
    [ "$free" -gt "$left" ] && head -c $((free - left)) /dev/zero >"$small/others.$RANDOM"
    return 0
}

logger_sim_start --sim "$E2E_PATIENT_ECU" || e2e_fail "corvane-sim did not start"
logger_start --keep-free 500K
logger_wait_event '^drive 5 started: ' 30 || e2e_fail "small disk: no drive"
grep -qE '^disk nearly full: removed the oldest drive, 2026-01-01T100000Z, to keep 500 kB free; [0-9]+ kB free now$' \
    "$LOGGER_EVENTS" || e2e_fail "small disk: the first drive to go was not the oldest: $(grep disk "$LOGGER_EVENTS")"

# Others fill it: the next two drives make room again.
leave_free 60000
logger_wait_event '^disk nearly full: removed the 2 oldest drives, 2026-01-02T100000Z to 2026-01-03T100000Z, ' 30 ||
    e2e_fail "small disk: the next oldest drives did not go: $(grep disk "$LOGGER_EVENTS")"
grep -q '^drive 5 ended' "$LOGGER_EVENTS" && e2e_fail "small disk: the drive ended with room made"

# And again: the last old drive is not enough.
leave_free 60000
logger_wait_event '^stopped writing: the disk is full: [0-9]+ kB free of the 500 kB kept free, and no older drive is left to remove; ' 30 ||
    e2e_fail "small disk: the stop is not said"
grep -qE '^disk nearly full: removed the oldest drive, 2026-01-04T100000Z, ' "$LOGGER_EVENTS" ||
    e2e_fail "small disk: the last old drive did not go"
grep -qE '^drive 5 ended after [0-9]+ passes \(the disk is full\); ' "$LOGGER_EVENTS" || e2e_fail "small disk: the drive's end"
logger_wait_status '^stopped writing: the disk is full' || e2e_fail "small disk: status $(cat "$LOGGER_DRIVES/status")"
log=$(logger_logs)
[ "$(echo "$log" | wc -l)" = 1 ] || e2e_fail "small disk: left $(ls "$LOGGER_DRIVES")"
[ -f "$LOGGER_DRIVES/notes.txt" ] || e2e_fail "small disk: the user's file went"
logger_reads_whole "$log" || e2e_fail "small disk: the drive does not read whole: $(cat "$E2E_DIR/report.err")"
logger_stop TERM || e2e_fail "small disk: still running ${LOGGER_STOP_MS} ms after SIGTERM"
[ "$LOGGER_EXIT" = 0 ] || e2e_fail "small disk: exit status $LOGGER_EXIT"
echo "small disk: $(grep -c 'disk nearly full' "$LOGGER_EVENTS") removals said, the stop said, the user's file kept"
exit 0
