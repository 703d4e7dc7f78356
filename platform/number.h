// Whole numbers as a user types them, in an option's value or a simulator
// setting: digits only, no sign and no blank, within a range. The one
// reading of numbers for every program; standard library only.
#pragma once

#include <cstddef>
#include <cstdint>

// The digits a number may be written in.
enum number_base {
    NUMBER_DECIMAL,         // 0 to 9
    NUMBER_DECIMAL_OR_HEX,  // decimal, or hex after 0x (010 is ten)
    NUMBER_HEX,             // hex, 0x before it or not
};

struct number_rule {
    number_base base;
    uint64_t min;
    uint64_t max;
    // Digits after a decimal point taken, 0 for none: the value is then in
    // that many decimal places ("0.5" with 6 is 500000). Decimal only.
    unsigned decimals;
    // The unit named after a limit in a message ("ms"), or null.
    const char *unit;
};

// Room for what number_read says is wrong.
constexpr size_t NUMBER_WHY_SIZE = 80;

// Reads the `length` bytes at text as a number of the rule. True with
// *value set; false with *value untouched and in why a few words of what
// is wrong: "no number", "a sign before the number", "a blank in the
// number", "not a whole number", "text after the number", "too large (at
// most 255)", "too small (at least 1)" and the like.
bool number_read(const char *text, size_t length, const number_rule &rule, uint64_t *value, char *why, size_t why_size);
