// What the terminal console's probe draws in its "screen" and "scroll"
// modes, for the tests to hold the terminal against: each line's place,
// attribute and text, in order, up to the one without text.
#pragma once

#include <cstdint>

struct probe_line {
    int16_t column;
    int16_t row;
    uint16_t attribute;
    const char *text;
};

// The rows of the console's screen in their colours; "ready" last on row
// 24, then the cursor after the spinner in yellow.
const probe_line PROBE_SCREEN[] = {
    {0, 0, 0x0F, "Corvane console version 1.01b"},
    {0, 3, 0x0E, "Hit 'q' to quit \\"},
    {0, 5, 0x0A, "Revs:\t\t850 rpm     "},
    {40, 5, 0x0C, "Water temp:\t127 degrees    "},
    {0, 11, 0x1F, " SIMULATED ECU: the values and faults shown come from the simulator, not a car "},
    {0, 13, 0x0E, "(3) Lambda sensor open circuit"},
    {0, 21, 0x0A, "ECU ID: 55-01-8A-55-01-8A***"},
    {0, 24, 0x0F, "ready"},
    {17, 3, 0x0E, ""},
    {0, 0, 0, nullptr},
};

// A newline on the last row: the screen scrolls up a row.
const probe_line PROBE_SCROLL[] = {
    {0, 0, 0x0F, "first"},
    {0, 12, 0x0A, "middle"},
    {0, 24, 0x0F, "last ready\n"},
    {0, 0, 0, nullptr},
};
