#include "report/report_msl.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "diag/live_data.h"
#include "log/log_reader.h"

namespace {

// Each value's column: the names and units the tuners' logs use where one
// fits, in live_value_id order.
struct msl_column {
    const char *name;
    const char *unit;
};

const msl_column VALUE_COLUMNS[] = {
    {"RPM", "rpm"}, {"CLT", "C"},    {"MAT", "C"},      {"Throttle", "deg"}, {"Air Flow", "m3/h"}, {"Advance", "deg"},
    {"PW", "ms"},   {"Batt V", "V"}, {"Speed", "km/h"}, {"O2", "V"},         {"Lambda Int", "%"},
};
static_assert(sizeof VALUE_COLUMNS / sizeof VALUE_COLUMNS[0] == LIVE_VALUES, "a column for every live value");

log_reader reader;
log_row row;

// The decimals each value is printed with, as the screen prints them.
int decimals_of(int id)
{
    char text[32];
    format_live_value(id, 0.0f, text, sizeof text);
    const char *point = strchr(text, '.');
    return point == nullptr ? 0 : static_cast<int>(strlen(point + 1));
}

}  // namespace

bool write_msl(FILE *out, FILE *log, char *message, size_t size)
{
    message[0] = '\0';
    int decimals[LIVE_VALUES];
    for (int id = 0; id < LIVE_VALUES; ++id)
        decimals[id] = decimals_of(id);

    (void)fputs("Time", out);
    for (const msl_column &c : VALUE_COLUMNS)
        (void)fprintf(out, "\t%s", c.name);
    (void)fputs("\tFailed\tCleared\n", out);
    (void)fputs("s", out);
    for (const msl_column &c : VALUE_COLUMNS)
        (void)fprintf(out, "\t%s", c.unit);
    (void)fputs("\trequests\tflag\n", out);

    rewind(log);
    log_reader_open_file(&reader, log);
    bool have_first = false;
    int64_t first_ms = 0;
    log_result result;
    while ((result = log_read_row(&reader, &row)) == LOG_ROW) {
        if (!have_first) {
            first_ms = row.ms;
            have_first = true;
        }
        // A pass whose values did not all come has no line: a number in a
        // cell would be invented, and the tools take no empty cell.
        bool every_value = true;
        for (double value : row.values)
            every_value = every_value && std::isfinite(value);
        if (!every_value)
            continue;
        const int64_t ms = row.ms - first_ms;
        (void)fprintf(out, "%lld.%03lld", static_cast<long long>(ms / 1000), static_cast<long long>(ms % 1000));
        for (int id = 0; id < LIVE_VALUES; ++id)
            (void)fprintf(out, "\t%.*f", decimals[id], row.values[id]);
        (void)fprintf(out, "\t%lld\t%d\n", static_cast<long long>(row.failed), row.cleared ? 1 : 0);
    }
    if (result == LOG_ERROR) {
        (void)snprintf(message, size, "%s", reader.message);
        return false;
    }
    return ferror(out) == 0;
}
