// The reading of whole numbers: the form first (sign, blank, digits, what
// follows them), then the value against the rule's range.
#include "platform/number.h"

#include <cinttypes>
#include <cstdio>

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The digit's value, or 16 for a byte that is none.
unsigned digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned>(c - 'a') + 10;
    if (c >= 'A' && c <= 'F')
        return static_cast<unsigned>(c - 'A') + 10;
    return 16;
}

bool has_hex_prefix(const char *text, size_t length)
{
    return length >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

bool fail(char *why, size_t size, const char *text)
{
    if (size > 0)
        snprintf(why, size, "%s", text);
    return false;
}

// A limit as the user writes the number: in hex for a hex rule, with its
// decimals for a rule that has them, and the unit after it.
void format_limit(const number_rule &rule, uint64_t limit, char *to, size_t size)
{
    char digits[48];
    if (rule.base == NUMBER_HEX) {
        snprintf(digits, sizeof digits, "%" PRIx64, limit);
    } else if (rule.decimals == 0) {
        snprintf(digits, sizeof digits, "%" PRIu64, limit);
    } else {
        uint64_t scale = 1;
        for (unsigned i = 0; i < rule.decimals; ++i)
            scale *= 10;
        unsigned places = rule.decimals;
        uint64_t fraction = limit % scale;
        while (places > 0 && fraction % 10 == 0 && fraction != 0) {
            fraction /= 10;
            --places;
        }
        if (fraction == 0)
            snprintf(digits, sizeof digits, "%" PRIu64, limit / scale);
        else
            snprintf(digits, sizeof digits, "%" PRIu64 ".%0*" PRIu64, limit / scale, static_cast<int>(places),
                     fraction);
    }
    snprintf(to, size, "%s%s%s", digits, rule.unit != nullptr ? " " : "", rule.unit != nullptr ? rule.unit : "");
}

bool out_of_range(const number_rule &rule, bool large, char *why, size_t size)
{
    char limit[64];
    format_limit(rule, large ? rule.max : rule.min, limit, sizeof limit);
    if (size > 0)
        snprintf(why, size, "%s (at %s %s)", large ? "too large" : "too small", large ? "most" : "least", limit);
    return false;
}

const char *not_a_number(number_base base)
{
    switch (base) {
    case NUMBER_DECIMAL: return "not a whole number";
    case NUMBER_DECIMAL_OR_HEX: return "not a whole number (decimal, or hex after 0x)";
    case NUMBER_HEX: return "not a hex number";
    }
    return "not a whole number";
}

}  // namespace

bool number_read(const char *text, size_t length, const number_rule &rule, uint64_t *value, char *why, size_t why_size)
{
    if (length == 0)
        return fail(why, why_size, "no number");
    for (size_t i = 0; i < length; ++i)
        if (is_blank(text[i]))
            return fail(why, why_size, "a blank in the number");
    if (text[0] == '+' || text[0] == '-')
        return fail(why, why_size, "a sign before the number");

    unsigned base = 10;
    size_t at = 0;
    if (has_hex_prefix(text, length)) {
        if (rule.base == NUMBER_DECIMAL)
            return fail(why, why_size, "decimal digits only, no hex");
        base = 16;
        at = 2;
        if (at == length || digit_value(text[at]) >= base)
            return fail(why, why_size, "no hex digits after 0x");
    } else if (rule.base == NUMBER_HEX) {
        base = 16;
    }
    const size_t first_digit = at;
    // Past the largest value the digits still count, so that a long run of
    // them is "too large" and not cut short.
    bool overflow = false;
    uint64_t v = 0;
    for (; at < length && digit_value(text[at]) < base; ++at) {
        const unsigned digit = digit_value(text[at]);
        if (v > (UINT64_MAX - digit) / base)
            overflow = true;
        else
            v = v * base + digit;
    }
    if (at == first_digit)
        return fail(why, why_size, not_a_number(rule.base));

    // The decimals, scaled to the rule's places.
    unsigned places = 0;
    if (at < length && text[at] == '.' && base == 10) {
        const bool fraction_follows = at + 1 < length && digit_value(text[at + 1]) < 10;
        if (rule.decimals == 0)
            return fail(why, why_size, fraction_follows ? "not a whole number" : "text after the number");
        if (!fraction_follows)
            return fail(why, why_size, "no digits after the decimal point");
        for (++at; at < length && digit_value(text[at]) < 10; ++at) {
            if (++places > rule.decimals) {
                char text_why[48];
                snprintf(text_why, sizeof text_why, "more than %u decimals", rule.decimals);
                return fail(why, why_size, text_why);
            }
            const unsigned digit = digit_value(text[at]);
            if (v > (UINT64_MAX - digit) / 10)
                overflow = true;
            else
                v = v * 10 + digit;
        }
    }
    if (at < length)
        return fail(why, why_size, "text after the number");
    for (; places < rule.decimals; ++places) {
        if (v > UINT64_MAX / 10)
            overflow = true;
        else
            v *= 10;
    }
    if (overflow || v > rule.max)
        return out_of_range(rule, true, why, why_size);
    if (v < rule.min)
        return out_of_range(rule, false, why, why_size);
    *value = v;
    return true;
}
