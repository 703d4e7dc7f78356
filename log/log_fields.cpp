#include "log/log_fields.h"

#include <cstdio>

// Declared without its size in the header too: the size is the count of
// names here, which the assert below holds to the fields.
const char *const log_field_names[] = {
    "time",
    "ms",
    "pass",
    "revs_rpm",
    "water_temp_c",
    "air_temp_c",
    "throttle_deg",
    "air_flow_m3h",
    "ignition_advance_deg",
    "injector_ms",
    "battery_v",
    "speed_kph",
    "lambda_v",
    "lambda_integrator_pct",
    "ram_2000",
    "ram_2010",
    "failed",
    "faults",
    "cleared",
    "ecu_id",
    "source",
    "alarm",
};
static_assert(sizeof log_field_names / sizeof log_field_names[0] == LOG_KNOWN_FIELDS, "a name for every field");

size_t log_header_line(char *to, size_t size, bool with_alarm)
{
    size_t n = 0;
    const size_t fields = with_alarm ? LOG_KNOWN_FIELDS : LOG_FIELDS;
    for (size_t f = 0; f < fields; ++f) {
        const int written = snprintf(to + n, size - n, "%s%s", f == 0 ? "" : ",", log_field_names[f]);
        if (written < 0 || static_cast<size_t>(written) >= size - n)
            return 0;
        n += static_cast<size_t>(written);
    }
    const int written = snprintf(to + n, size - n, "\r\n");
    if (written < 0 || static_cast<size_t>(written) >= size - n)
        return 0;
    return n + static_cast<size_t>(written);
}
