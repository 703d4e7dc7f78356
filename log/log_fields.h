// The columns of a pass log (doc/log-format.md), for the writer and the
// reader alike: the header line is these names joined by commas.
#pragma once

#include <cstddef>

#include "diag/live_data.h"

// The fields of a row, in the header's order.
enum log_field {
    LOG_TIME,
    LOG_MS,
    LOG_PASS,
    LOG_FIRST_VALUE,  // the eleven live values, in live_value_id order
    LOG_RAM_2000 = LOG_FIRST_VALUE + LIVE_VALUES,
    LOG_RAM_2010,
    LOG_FAILED,
    LOG_FAULTS,
    LOG_CLEARED,
    LOG_FIRST_FORM_FIELDS,  // a log of Corvane 1.0.0 ends here
    LOG_ECU_ID = LOG_FIRST_FORM_FIELDS,
    LOG_SOURCE,
    LOG_FIELDS,  // the fields of every log of today's form
    // Only in a log of a run with alarms (--alarm): the alarms past their
    // limit on the pass.
    LOG_ALARM = LOG_FIELDS,
    LOG_KNOWN_FIELDS
};

// The header line's field names, by log_field (LOG_KNOWN_FIELDS of them).
extern const char *const log_field_names[];

// The identification texts in the ecu_id field are separated by this.
constexpr char LOG_ECU_ID_SEPARATOR = '|';

// The header line, field names and CRLF, into `to`, with the alarm column
// last when asked; returns its length, or 0 when it does not fit in `size`.
size_t log_header_line(char *to, size_t size, bool with_alarm = false);
