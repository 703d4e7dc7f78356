# shellcheck shell=bash
# The checks of a running console that talks to an ECU, shared by the wine
# runs on the built-in simulator and on a COM port: sourced after
# wine_lib.sh, with the session started.

# The screen map of a live run: banner, key line, values, ECU ID row. With
# an argument, the window title it must have (a real port's otherwise).
expect_live_screen()
{
    # "1.0b" in the title beside "1.01b" in the banner, on purpose.
    local title=${1:-"Corvane console version 1.0b - Bosch 2.10.4"}
    e2e_wait_for "Int. lambda:" || e2e_fail "no live values"
    # Each value line at its row and column (0 or 40).
    local entry place row column label
    for entry in "5 0 Revs:" "5 40 Water temp:" "6 0 Air temp:" "6 40 Throttle:" \
        "7 0 Mass air flow:" "7 40 Ign. advance:" "8 0 Injector time:" "8 40 Battery:" \
        "9 0 Speed:" "9 40 Lambda:" "10 0 Int. lambda:"; do
        row=${entry%% *}
        place=${entry#* }
        column=${place%% *}
        label=${place#* }
        e2e_row "$row" | cut -c$((column + 1))-$((column + ${#label})) | grep -qxF -- "$label" ||
            e2e_fail "'$label' not at column $column of row $row: '$(e2e_row "$row")'"
    done

    [ "$(wine_title)" = "$title" ] || e2e_fail "window title is '$(wine_title)'"
    wine_row_has_colour 0 "$SGR_WHITE" "Corvane console version" || e2e_fail "banner not bright white"
    wine_row_has_colour 3 "$SGR_YELLOW" "Hit 'q' to quit" || e2e_fail "key line not yellow"
    wine_row_has_colour 21 "$SGR_GREEN" "ECU ID: " || e2e_fail "ECU ID row not green"
    e2e_row 21 | grep -qE '^ECU ID: ([0-9A-F]{2}-){5}[0-9A-F]{2}\*+' ||
        e2e_fail "ECU ID row without its six bytes and marks: '$(e2e_row 21)'"
    # Air flow is always drawn in green; the coloured values in one of the
    # three range colours.
    wine_row_has_colour 7 "$SGR_GREEN" "Mass air flow:" || e2e_fail "air flow not green"
    local revs_colour
    revs_colour=$(wine_colour_of 5 "Revs:")
    case "$revs_colour" in
    "$SGR_GREEN" | "$SGR_YELLOW" | "$SGR_RED") ;;
    *) e2e_fail "engine speed in '$(printf '%s' "$revs_colour" | cat -v)', not a range colour: $(e2e_row_colours 5 | cat -v)" ;;
    esac

    expect_spinner_turns
}

# The spinner at column 16 of row 3 turns while the ECU answers.
expect_spinner_turns()
{
    local first now deadline=$((SECONDS + E2E_TIMEOUT))
    first=$(e2e_row 3 | cut -c17)
    [ -n "$first" ] && [ "$first" != " " ] || e2e_fail "no spinner at column 16 of row 3"
    while :; do
        now=$(e2e_row 3 | cut -c17)
        [ "$now" != "$first" ] && break
        [ "$SECONDS" -ge "$deadline" ] && e2e_fail "the spinner does not turn"
        sleep 0.05
    done
}

# Keys other than "q" and "d" go by: an arrow or function key comes from
# wine's console as a lead code and a scan code, and neither may end the run.
expect_other_keys_ignored()
{
    local key
    for key in Up F1 Home x; do
        e2e_send_keys "$key"
    done
    sleep 1.5
    [ -z "$(e2e_status)" ] || e2e_fail "the run ended on a key that is not q: status $(e2e_status)"
    expect_spinner_turns
}

# "q" ends the run: status 0, "Bye..." on row 22 in bright white.
expect_quit_on_q()
{
    e2e_send_text q
    e2e_wait_exit || e2e_fail "still running after q"
    [ "$(e2e_status)" = 0 ] || e2e_fail "exit status $(e2e_status) after q, not 0"
    [ "$(e2e_row 22)" = "Bye..." ] || e2e_fail "row 22 is '$(e2e_row 22)', not Bye..."
    wine_row_has_colour 22 "$SGR_WHITE" "Bye..." || e2e_fail "Bye... not bright white"
}
