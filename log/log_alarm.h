// Alarms on the live values, named by the log's columns: "water_temp_c>105"
// is past its limit on a pass whose water temperature, as the log and the
// metric screen show it, is above 105. The console takes them from its
// command line, the log writes those past their limit on each row, and a
// reader takes that column back.
#pragma once

#include <cstddef>

#include "diag/live_data.h"

// At most one alarm each way a value, the limit below no higher than the
// one above: so at most one alarm a value is past its limit at a time.
constexpr size_t LOG_ALARMS_MAX = size_t{2} * LIVE_VALUES;
// A limit has at most this many characters: an optional minus, digits,
// and an optional point with up to three decimals.
constexpr size_t LOG_ALARM_LIMIT_MAX = 8;
// The longest name (lambda_integrator_pct), the sign, the limit, the zero.
constexpr size_t LOG_ALARM_TEXT_SIZE = 32;
// The alarm field of a row: an alarm past its limit a value at most, one
// space between them.
constexpr size_t LOG_ALARM_FIELD_SIZE = LIVE_VALUES * LOG_ALARM_TEXT_SIZE;

struct log_alarm {
    int value;                       // live_value_id
    bool below;                      // NAME<VALUE: past below the limit; NAME>VALUE: above it
    double limit;                    // as written
    char text[LOG_ALARM_TEXT_SIZE];  // "water_temp_c>105", as given
};

// Reads "NAME<VALUE" or "NAME>VALUE" (length bytes at text). False with
// why (one clause, no program name) when the name is no live value's column
// or the limit no number of the form above.
bool log_alarm_parse(const char *text, size_t length, log_alarm *alarm, char *why, size_t size);

// Whether the value as shown is past the alarm's limit.
bool log_alarm_past(const log_alarm &alarm, float value);

// The alarms in the field of a row ("" for none: one space between them);
// the count, or -1 with why when an alarm in it does not read.
int log_alarm_field_parse(const char *text, size_t length, log_alarm *alarms, size_t max, char *why, size_t size);
