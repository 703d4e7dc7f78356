# Helpers for the end-to-end tests against the simulated ECU, on top of
# lib.sh: corvane-sim on a pseudo-terminal, the simulator's trace (read as
# it grows), and the screen that the bytes it served must give.
#
#   source "$(dirname "$0")/lib.sh"
#   source "$(dirname "$0")/sim_lib.sh"
#   sim_pty_start --zero-delay || e2e_fail "corvane-sim did not start"
#   e2e_start "$corvane" "$SIM_DEVICE"
#   sim_wait_passes "$SIM_TRACE" 25 || e2e_fail "no 25 passes"
#
# corvane-sim is found through CORVANE_SIM_BINARY, else beside the build's
# corvane (build/app/corvane, build/sim_app/corvane-sim). Functions return 0 on
# success; only e2e_fail ends the script.

sim_find_binary()
{
    local corvane=$1
    if [ -n "${CORVANE_SIM_BINARY:-}" ]; then
        echo "$CORVANE_SIM_BINARY"
    else
        echo "$(cd "$(dirname "$corvane")/.." && pwd)/sim_app/corvane-sim"
    fi
}

SIM_PID=
SIM_EXIT=
SIM_DEVICE=
SIM_TRACE=
SIM_OUT=

# Stops a corvane-sim still running; after a failure, shows the end of each
# trace and what corvane-sim printed, before the scratch folder goes.
sim_cleanup()
{
    local status=$1 file
    if [ -n "$SIM_PID" ]; then
        kill -TERM "$SIM_PID" 2>/dev/null
        wait "$SIM_PID" 2>/dev/null
        SIM_PID=
    fi
    if [ "$status" != 0 ]; then
        for file in "$(e2e_scratch_dir)"/*.trace "$(e2e_scratch_dir)"/pty.out "$(e2e_scratch_dir)"/pty.err; do
            [ -s "$file" ] || continue
            echo "---- end of $(basename "$file") ----" >&2
            tail -n 15 "$file" >&2
        done
    fi
}
trap 'sim_cleanup $?; e2e_cleanup' EXIT

# Starts corvane-sim with the given options, a trace in SIM_TRACE, its
# output in SIM_OUT and every protocol error listed at exit; SIM_DEVICE is
# the device it serves.
sim_pty_start()
{
    local binary=$1
    shift
    local dir
    dir=$(e2e_scratch_dir)
    SIM_TRACE="$dir/pty.trace"
    SIM_OUT="$dir/pty.out"
    # A trace is never written over: each start begins a new one. The last
    # run's output goes before the start, not in the background with the
    # redirection: its device line, read again, names a pseudo-terminal
    # that may be another program's by now.
    rm -f "$SIM_TRACE" "$SIM_OUT"
    "$binary" --trace "$SIM_TRACE" --errors "$@" >"$SIM_OUT" 2>"$dir/pty.err" &
    SIM_PID=$!
    local deadline=$((SECONDS + E2E_TIMEOUT)) line
    while :; do
        line=$(head -n 1 "$SIM_OUT" 2>/dev/null)
        case $line in
        "corvane "/*)
            SIM_DEVICE=${line#corvane }
            [ -e "$SIM_DEVICE" ] && return 0
            ;;
        esac
        kill -0 "$SIM_PID" 2>/dev/null || { cat "$dir/pty.err" >&2; SIM_PID=; return 1; }
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.02
    done
}

# Stops corvane-sim as a user would (SIGTERM) and keeps its exit status in
# SIM_EXIT. Returns 1 when it did not end within the time-out.
sim_pty_stop()
{
    [ -n "$SIM_PID" ] || return 1
    kill -TERM "$SIM_PID" 2>/dev/null
    local deadline=$((SECONDS + E2E_TIMEOUT))
    while kill -0 "$SIM_PID" 2>/dev/null; do
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.02
    done
    wait "$SIM_PID"
    SIM_EXIT=$?
    SIM_PID=
    return 0
}

# Number of trace lines whose text (after the time, and after "note" for the
# simulator's notes) matches the extended regular expression, which is
# anchored at the start of the text ("^...").
sim_trace_count()
{
    local trace=$1 pattern=$2
    [ -f "$trace" ] || { echo 0; return; }
    grep -cE -- "^[0-9]+ (note )?${pattern#^}" "$trace"
}

# The simulator's notes, what it made of the line, one a line without time.
sim_notes() { sed -nE 's/^[0-9]+ note //p' "$1"; }

# Waits until at least `min` trace lines match; time-out in seconds.
sim_wait_trace()
{
    local trace=$1 pattern=$2 min=$3 timeout=${4:-$E2E_TIMEOUT}
    local deadline=$((SECONDS + timeout))
    while [ "$(sim_trace_count "$trace" "$pattern")" -lt "$min" ]; do
        [ "$SECONDS" -ge "$deadline" ] && return 1
        sleep 0.05
    done
}

# Passes the console has asked for: two RAM reads each.
sim_passes() { echo $(($(sim_trace_count "$1" '^tester frame: title 01,') / 2)); }

sim_wait_passes()
{
    sim_wait_trace "$1" '^tester frame: title 01,' $((2 * $2)) "${3:-$E2E_TIMEOUT}"
}

# The conversation in a trace, timing left out: one line per byte, "T xx"
# from the tester, "E xx" from the ECU (the interface's echo left out), from
# the (last) purge on.
sim_conversation()
{
    awk '
        $2 == "purge" { n = 0 }
        $2 == "out" { line[n++] = "T " tolower($3) }
        $2 == "in" && ($4 == "ecu" || $4 == "complement" || $4 == "end") { line[n++] = "E " tolower($3) }
        END { for (i = 0; i < n; i++) print line[i] }
    ' "$1"
}

# What rows 5 to 10, 13 to 19 and 21 must show for the trace: "ROW<TAB>TEXT"
# lines, the text as e2e_row gives it (tabs expanded, trailing blanks gone).
# Values come from the last replies to the two RAM reads, faults from the
# last complete read of the fault memory. A row whose content is not fixed
# by the bytes is left out.
sim_expected_rows()
{
    awk -f - "$1" <<'AWK'
function hex(text,    i, c, v) {
    v = 0
    text = toupper(text)
    for (i = 1; i <= length(text); i++) {
        c = index("0123456789ABCDEF", substr(text, i, 1))
        if (c == 0)
            break
        v = v * 16 + c - 1
    }
    return v
}
function expand(text,    out, i, c) {
    out = ""
    for (i = 1; i <= length(text); i++) {
        c = substr(text, i, 1)
        if (c == "\t") {
            do out = out " "; while (length(out) % 8 != 0)
        } else
            out = out c
    }
    return out
}
function trim(text) { sub(/ +$/, "", text); return text }
function pad(text, width) { while (length(text) < width) text = text " "; return text }
# %d of the working value: truncated toward zero.
function whole(v) { return v < 0 ? -int(-v) : int(v) }
function frame_done(    n, i) {
    n = frame_length - 3
    if (frame_title == "FE" && n == 10)
        for (i = 0; i < 10; i++) a[i] = frame[3 + i]
    if (frame_title == "FE" && n == 7) {
        for (i = 0; i < 7; i++) b[i] = frame[3 + i]
        have_ram = 1
    }
    if (in_read && frame_title != "09" && frame_length >= 8 && frame_length < 128) {
        # One record from position 3; a longer frame a second from 8.
        for (i = 3; i <= (frame_length == 8 ? 3 : 8); i += 5) {
            records[record_count, 0] = frame[i]
            records[record_count, 1] = frame[i + 1]
            records[record_count, 4] = frame[i + 4]
            record_count++
        }
    } else if (in_read) {
        # title 09 or a short frame: the read is over.
        shown_count = record_count
        for (i = 0; i < record_count; i++) {
            shown[i, 0] = records[i, 0]; shown[i, 1] = records[i, 1]; shown[i, 4] = records[i, 4]
        }
        have_faults = 1
        in_read = 0
    }
}
function fault_line(code, status, count,    entry, parts, line, bits, k) {
    if (!(code in table))
        return ""
    split(table[code], parts, "|")
    line = ""
    if (parts[1] != "")
        line = parts[1]
    else {
        bits[2] = 1; bits[3] = 2; bits[4] = (code == 45 ? 8 : 4)
        for (k = 2; k <= 4 && line == ""; k++)
            if (parts[k] != "" && int(status / bits[k]) % 2 == 1)
                line = parts[k]
        if (line == "")
            return "?"
    }
    sub(/%d/, count, line)
    return line
}
BEGIN {
    # The console's temperature curve, written out here on purpose and not
    # taken from the sources: an independent oracle of what the real binary
    # shows, so a wrong entry in its table is caught rather than copied.
    split("-33 -33 -32 -31 -31 -30 -30 -29 -29 -28 -28 -27 -26 -25 -25 -24 " \
          "-23 -23 -22 -22 -21 -20 -20 -19 -18 -18 -17 -16 -16 -15 -14 -13 " \
          "-13 -12 -11 -11 -10 -10 -9 -8 -8 -7 -6 -6 -6 -5 -4 -3 " \
          "-3 -2 -1 0 0 1 2 2 3 4 4 5 6 7 7 8 " \
          "9 9 10 10 11 11 12 12 13 14 14 15 16 17 18 18 " \
          "19 19 20 20 21 22 22 23 24 25 25 26 26 27 27 28 " \
          "29 29 30 30 31 32 32 33 34 35 35 35 36 37 38 38 " \
          "39 39 40 41 41 42 43 43 44 45 45 46 47 47 48 48 " \
          "49 50 50 51 52 53 53 54 55 55 56 57 57 58 59 59 " \
          "60 61 61 62 63 63 64 65 66 66 67 68 68 69 70 71 " \
          "71 71 72 73 73 74 75 75 75 76 77 77 78 78 79 80 " \
          "80 81 81 82 82 83 84 85 86 86 87 88 88 89 89 90 " \
          "91 91 92 93 93 94 94 95 96 96 96 97 98 99 99 100 " \
          "101 101 102 103 103 104 105 106 107 107 108 109 109 110 110 111 " \
          "111 111 112 112 113 114 115 115 115 116 117 124 124 124 124 124 " \
          "124 124 124 124 125 125 125 125 125 125 125 125 125 125 125 125", t, " ")
    for (i = 0; i < 256; i++) temperature[i] = t[i + 1] + 0
    # code: line whatever the status | bit 0 | bit 1 | bit 2 (bit 3 for 45)
    table[1] = "(%d) ECU internal RAM error|||"
    table[2] = "|(%d) Idle actuator (closing) s/c to 12v|(%d) Idle actuator (closing) s/c to ground|(%d) Idle actuator (closing) open circuit"
    table[3] = "(%d) Fuel pump relay s/c to 12v|||"
    table[4] = "|(%d) Idle actuator (opening) s/c to 12v|(%d) Idle actuator (opening) s/c to ground|(%d) Idle actuator (opening) open circuit"
    table[5] = "(%d) Crank sensor open cicuit|||"
    table[6] = "(%d) ECU internal ROM/EPROM error|||"
    table[7] = "|(%d) Air flow meter s/c to 12v|(%d) Air flow meter s/c to ground or o/c|"
    table[8] = "|(%d) Cam sensor s/c to 12v or o/c|(%d) Cam sensor s/c to ground|"
    table[9] = "(%d) Speed signal not plausible|||"
    table[10] = "|(%d) Lambda integrator FR upper limit|(%d) Lambda integrator FR lower limit|"
    table[12] = "|(%d) Throttle position sensor past max (253)|(%d) Throttle position sensor past min (5)|"
    table[13] = "Automatic gearbox input s/c to ground|||"
    table[16] = "|(%d) Modular manifold command s/c to 12v|(%d) Modular manifold command s/c to ground|(%d) Modular manifold command open circuit"
    table[22] = "|(%d) Timing variator s/c to 12v|(%d) Timing variator s/c to ground|(%d) Timing variator open circuit"
    table[24] = "(%d) Cooling fan signal not plausible|||"
    table[28] = "|(%d) Lambda sensor s/c to 12v|(%d) Lambda sensor s/c to ground|(%d) Lambda sensor open circuit"
    table[34] = "|(%d) Purge canister s/c to 12v|(%d) Purge canister s/c to ground|(%d) Purge canister open circuit"
    table[37] = "|(%d) Battery voltage over maximum|(%d) Battery voltage under minimum|"
    table[44] = "|(%d) Air temperature sensor s/c to 12v or o/c|(%d) Air temperature sensor s/c to ground|"
    table[45] = "|(%d) Water temperature sensor s/c to 12v or o/c|(%d) Water temperature sensor s/c to ground|(%d) Water temperature sensor implausible"
    table[55] = "(%d) Crank sensor signal implausible|||"
    table[80] = "|(%d) Waste gate s/c to 12v|(%d) Waste gate s/c to ground|(%d) Waste gate open circuit"
    table[102] = "|(%d) FRA self-adaptation parameters beyond upper limit|(%d) FRA self-adaptation parameters beyond lower limit|"
    table[103] = "|(%d) DTV self-adaptation parameters beyond upper limit|(%d) DTV self-adaptation parameters beyond lower limit|"
    table[104] = "|(%d) TRA self-adaptation parameters beyond upper limit|(%d) TRA self-adaptation parameters beyond lower limit|"
    table[128] = "Knock sensor 1 signal not plausible|||"
    table[129] = "Knock sensor 2 signal not plausible|||"
    table[133] = "(%d) Supercharging pressure at top limit|||"
    table[137] = "|(%d) Pressure sensor above maximum|(%d) Pressure sensor below minimum|"
    table[138] = "|(%d) Supercharging adjustment with throttle closed at top limit|(%d) Supercharging adjustment with throttle closed at bottom limit|"
    table[143] = "Knock evaluation circuit signal not plausible|||"
    table[200] = "Error between immobiliser and ECU|||"
    for (i = 1; i <= 5; i++)
        table[224 + i] = "|(%d) Injector " i " s/c to 12v|(%d) Injector " i " s/c to ground|(%d) Injector " i " open circuit"
    table[255] = "|(%d) Exhaust gas recirculator s/c to 12v|(%d) Exhaust gas recirculator s/c to ground|(%d) Exhaust gas recirculator open circuit"
}
# The time, and the word "note" before the simulator's notes, left out.
{ sub(/^[0-9]+ (note )?/, "") }
$1 == "purge" { id_count = 0; stars = 0; seen_ram = 0; in_read = 0; frame_left = 0; next }
$1 == "tester" && $2 == "frame:" {
    title = $4; sub(/,/, "", title)
    if (title == "09" && !seen_ram) stars++
    if (title == "01") seen_ram = 1
    if (title == "07" && !in_read) { in_read = 1; record_count = 0 }
    next
}
$1 == "ecu" && $2 == "frame:" {
    frame_title = $4; sub(/,/, "", frame_title)
    frame_length = hex($9)
    frame_left = (frame_length >= 2 && frame_length <= 127) ? frame_length + 1 : 2
    frame_count = 0
    for (i = 0; i < 16; i++) frame[i] = 0
    next
}
$1 == "in" && ($3 == "ecu" || $3 == "complement" || $3 == "end") {
    byte = hex($2)
    if (id_count < 6) id[id_count++] = byte
    if (frame_left > 0) {
        frame[frame_count++] = byte
        if (--frame_left == 0) frame_done()
    }
    next
}
END {
    if (have_ram) {
        v = a[0] * 40; if (v < 2500) v = a[1] * 10
        left[5] = sprintf("Revs:\t\t%d rpm     ", whole(v))
        right[5] = sprintf("Water temp:\t%d degrees    ", temperature[a[2]])
        left[6] = sprintf("Air temp:\t%d degrees    ", temperature[a[3]])
        right[6] = sprintf("Throttle:\t%d degrees    ", whole((a[4] * 96) / 230.399993896484375))
        v = a[5] * 1.60000002384185791015625; if (v < 51) v = a[6] * 0.20000000298023223876953125
        left[7] = sprintf("Mass air flow:\t%d m^3/hr    ", whole(v))
        right[7] = sprintf("Ign. advance:\t%d degrees    ", whole(78 - a[7] * 0.75))
        v = a[8] * 0.384000003337860107421875; if (v < 1) v = a[9] / 255
        left[8] = sprintf("Injector time:\t%0.1f ms   ", v)
        right[8] = sprintf("Battery:\t%2.1f V   ", b[0] * 0.07050000131130218505859375)
        left[9] = sprintf("Speed:\t\t%d kph   ", b[1])
        right[9] = sprintf("Lambda:\t\t%1.2f V   ", (b[4] * 1.25) / 255)
        left[10] = sprintf("Int. lambda:\t%d %%   ", whole((b[6] - 128) * 0.800000011920928955078125))
        for (r = 5; r <= 10; r++) {
            text = expand(left[r])
            if (r in right) text = pad(text, 40) expand(right[r])
            printf "%d\t%s\n", r, trim(text)
        }
    }
    if (have_faults) {
        for (i = 0; i < 7; i++) {
            line = i < shown_count ? fault_line(shown[i, 0], shown[i, 1], shown[i, 4]) : ""
            if (line != "?") printf "%d\t%s\n", 13 + i, trim(line)
        }
    }
    if (id_count == 6) {
        text = "ECU ID: "
        for (i = 0; i < 6; i++) text = text sprintf(i ? "-%02X" : "%02X", id[i])
        for (i = 0; i < stars; i++) text = text "*"
        printf "21\t%s\n", text
    }
}
AWK
}

# Row n (0 is the top) of a screen captured with e2e_screen.
sim_row_of() { sed -n "$(($2 + 1))p" <<<"$1"; }

# Compares the screen with sim_expected_rows for the trace, on one capture;
# fails the test on the first row that differs. Further arguments: only
# these rows.
sim_check_screen()
{
    local trace=$1 what=$2 expected screen row text actual
    shift 2
    expected=$(sim_expected_rows "$trace")
    [ -n "$expected" ] || e2e_fail "$what: the trace fixes no row"
    screen=$(e2e_screen)
    while IFS=$'\t' read -r row text; do
        [ $# -eq 0 ] || [[ " $* " == *" $row "* ]] || continue
        actual=$(sim_row_of "$screen" "$row")
        [ "$actual" = "$text" ] ||
            e2e_fail "$what: row $row is '$actual', the simulator's bytes give '$text'"
    done <<<"$expected"
}

# The bar on row 11 of a run on the simulated ECU built into corvane.
SIM_MARK=" SIMULATED ECU: the values and faults shown come from the simulator, not a car"

# The rows that start-up leaves and that nothing else writes; with a second
# argument "marked" row 11 must show the simulated ECU's bar, in white on
# blue, and otherwise be blank like rows 12 and 20.
sim_check_startup_rows()
{
    local what=$1 marked=${2:-} screen row blank_rows="2 4 11 12 20"
    screen=$(e2e_screen)
    if [ "$marked" = marked ]; then
        blank_rows="2 4 12 20"
        [ "$(sim_row_of "$screen" 11)" = "$SIM_MARK" ] ||
            e2e_fail "$what: row 11 is '$(sim_row_of "$screen" 11)', not the simulated ECU's bar"
        e2e_row_colours 11 | grep -qE $'\e\\[([0-9]+;)*44m SIMULATED ECU' ||
            e2e_fail "$what: the bar on row 11 is not on blue: $(e2e_row_colours 11 | cat -v)"
    fi
    [ "$(sim_row_of "$screen" 0)" = "Corvane console version 1.01b" ] ||
        e2e_fail "$what: row 0 is '$(sim_row_of "$screen" 0)'"
    [ -n "$(sim_row_of "$screen" 1)" ] || e2e_fail "$what: row 1 (the further banner line) is empty"
    case $(sim_row_of "$screen" 3) in
    "Hit 'q' to quit "[\\\|/-]) ;;
    *) e2e_fail "$what: row 3 is '$(sim_row_of "$screen" 3)'" ;;
    esac
    for row in $blank_rows; do
        [ -z "$(sim_row_of "$screen" $row)" ] ||
            e2e_fail "$what: row $row is '$(sim_row_of "$screen" $row)', not blank"
    done
}

# One whole session of the console that e2e_start has started against a
# simulator writing `trace`: 25 passes with the start-up rows, the ECU ID
# row, the live values and the faults the simulator served; "d" and the
# fault rows empty at the next read of the fault memory; "q", "Bye..." and
# exit status 0. A third argument "marked": the run is on the simulated ECU
# built into corvane, which marks row 11.
sim_check_console_session()
{
    local trace=$1 what=$2 marked=${3:-} passes
    sim_wait_passes "$trace" 25 90 || e2e_fail "$what: $(sim_passes "$trace") passes, not 25"
    sim_check_startup_rows "$what after 25 passes" "$marked"
    # The live values change from pass to pass; the ECU ID and fault rows
    # stand still now, so they are compared with the trace as it is.
    sim_check_screen "$trace" "$what after 25 passes" 13 14 15 16 17 18 19 21
    [ -n "$(e2e_row 13)" ] || e2e_fail "$what: no fault shown on row 13 after 25 passes"

    passes=$(sim_passes "$trace")
    e2e_send_keys d
    sim_wait_trace "$trace" '^fault memory cleared' 1 || e2e_fail "$what: \"d\" did not clear the fault memory"
    # A full cycle of 20 passes after the clear has read and drawn the
    # fault memory again.
    sim_wait_passes "$trace" $((passes + 22)) 90 || e2e_fail "$what: the passes stopped after \"d\""
    local row
    for row in 13 14 15 16 17 18 19; do
        [ -z "$(e2e_row $row)" ] || e2e_fail "$what: row $row is '$(e2e_row $row)' after the clear"
    done

    e2e_send_keys q
    e2e_wait_exit 30 || e2e_fail "$what: still running after \"q\""
    [ "$(e2e_status)" = 0 ] || e2e_fail "$what: exit status $(e2e_status) after \"q\", not 0"
    [ "$(e2e_row 22)" = "Bye..." ] || e2e_fail "$what: row 22 is '$(e2e_row 22)', not Bye..."
    sim_check_startup_rows "$what at the end" "$marked"
    # Now the screen holds the last pass: every value row must match.
    sim_check_screen "$trace" "$what at the end"
    e2e_terminal_restored || e2e_fail "$what: terminal modes changed: $(e2e_terminal_modes)"
    [ "$(sim_trace_count "$trace" '^protocol error')" = 0 ] ||
        e2e_fail "$what: the simulator saw protocol errors: $(grep 'protocol error' "$trace" | head -5)"
}
