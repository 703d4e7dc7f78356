/*
 * Turns alarm text into log_alarm records and tests a live value against one. A single alarm is
 * split at its sign, its name is looked up among the log's live-value columns, and its limit is
 * checked for form before it is converted. The field parser cuts a row's text at spaces and hands
 * each piece to the single-alarm parser, whose reason for a refusal passes through unchanged.
 */
#include "log/log_alarm.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log/log_fields.h"
#include "platform/printable.h"

namespace {

constexpr size_t LIMIT_DECIMALS_MAX = 3;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An optional minus, at least one digit, and an optional point followed by
// one to three digits.
bool limit_reads(const char *text, size_t length)
{
    if (length == 0 || length > LOG_ALARM_LIMIT_MAX)
        return false;
    size_t i = text[0] == '-' ? 1 : 0;
    const size_t digits_from = i;
    while (i < length && is_digit(text[i]))
        ++i;
    if (i == digits_from)
        return false;
    if (i == length)
        return true;
    if (text[i] != '.')
        return false;
    const size_t decimals_from = ++i;
    while (i < length && is_digit(text[i]))
        ++i;
    // "14.5" ends with i at 4 and decimals_from at 3, so one decimal; "14." has none and "1.2345"
    // four, and both are refused.
    return i == length && i > decimals_from && i - decimals_from <= LIMIT_DECIMALS_MAX;
}

}  // namespace

bool log_alarm_parse(const char *text, size_t length, log_alarm *alarm, char *why, size_t size)
{
    size_t at = 0;
    // The first sign splits the text, so a second one falls into the limit and is refused there.
    while (at < length && text[at] != '<' && text[at] != '>')
        ++at;
    if (at == length) {
        snprintf(why, size, "not NAME<VALUE or NAME>VALUE, such as water_temp_c>105");
        return false;
    }
    int value = -1;
    for (int id = 0; id < LIVE_VALUES; ++id) {
        const char *name = log_field_names[LOG_FIRST_VALUE + id];
        if (strlen(name) == at && memcmp(name, text, at) == 0)
            value = id;
    }
    if (value < 0) {
        snprintf(why, size, "'%.*s' is no live value's column of the log, such as water_temp_c",
                 static_cast<int>(at < 32 ? at : 32), text);
        // The name is the user's bytes: none of them reaches a terminal as a control.
        make_shown(why);
        return false;
    }
    const char *limit = text + at + 1;
    const size_t limit_length = length - at - 1;
    if (!limit_reads(limit, limit_length)) {
        snprintf(why, size, "the limit '%.*s' is no number such as 105, -12 or 14.5",
                 static_cast<int>(limit_length < 16 ? limit_length : 16), limit);
        make_shown(why);
        return false;
    }
    // The text is bounded by length, not by a zero, so strtod gets a terminated copy; limit_reads
    // has already held it to LOG_ALARM_LIMIT_MAX characters.
    char number[LOG_ALARM_LIMIT_MAX + 1];
    memcpy(number, limit, limit_length);
    number[limit_length] = '\0';
    // The alarm is written only from here on, so a refused text leaves it untouched.
    alarm->value = value;
    alarm->below = text[at] == '<';
    alarm->limit = strtod(number, nullptr);
    memcpy(alarm->text, text, length);
    alarm->text[length] = '\0';
    return true;
}

bool log_alarm_past(const log_alarm &alarm, float value)
{
    return live_value_past(alarm.value, value, alarm.below, alarm.limit);
}

int log_alarm_field_parse(const char *text, size_t length, log_alarm *alarms, size_t max, char *why, size_t size)
{
    size_t count = 0;
    size_t start = 0;
    while (start < length) {
        size_t end = start;
        while (end < length && text[end] != ' ')
            ++end;
        // Checked only when another piece begins, so exactly max alarms still read.
        if (count == max) {
            snprintf(why, size, "more than %zu alarms", max);
            return -1;
        }
        // Two spaces in a row give an empty piece, which is refused here for want of a sign.
        if (!log_alarm_parse(text + start, end - start, &alarms[count], why, size))
            return -1;
        ++count;
        if (end == length)
            break;
        start = end + 1;
        // Without this check a trailing space would end the loop and pass unnoticed.
        if (start == length) {
            snprintf(why, size, "a space at its end");
            return -1;
        }
    }
    return static_cast<int>(count);
}
