/*
 * Keeps the column names in log_field order and joins them with commas into the header line.
 */
#include "log/log_fields.h"

#include <cstdio>

// A name's position is its field number, so a field added to log_field needs its name at the same
// place here.
const char *const log_field_names[LOG_FIELDS] = {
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
};

size_t log_header_line(char *to, size_t size)
{
    size_t n = 0;
    for (size_t f = 0; f < LOG_FIELDS; ++f) {
        const int written = snprintf(to + n, size - n, "%s%s", f == 0 ? "" : ",", log_field_names[f]);
        // snprintf returns the length it wanted, so a result equal to the room left already means
        // a cut text. Stopping there also keeps n below size, and size - n cannot wrap.
        if (written < 0 || static_cast<size_t>(written) >= size - n)
            return 0;
        n += static_cast<size_t>(written);
    }
    const int written = snprintf(to + n, size - n, "\r\n");
    if (written < 0 || static_cast<size_t>(written) >= size - n)
        return 0;
    return n + static_cast<size_t>(written);
}
