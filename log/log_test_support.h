// Pass logs made up for tests and measurements: rows laid out as the
// console writes them, from chosen values or from RAM bytes, at a chosen
// time. The values are printed by the screen's own formatting.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "diag/live_data.h"
#include "log/log_reader.h"

struct test_pass {
    int64_t ms = 0;
    int64_t pass = 1;
    float values[LIVE_VALUES] = {850, 90, 30, 0, 12, 10, 2.7f, 13.8f, 0, 0.45f, 0};
    uint8_t ram_2000[10] = {};
    uint8_t ram_2010[7] = {};
    // The bytes of each area that came: a failed read writes fewer, or none.
    size_t ram_2000_received = 10;
    size_t ram_2010_received = 7;
    int failed = 0;
    const char *faults = "";  // the field as written: "", "none" or records
    bool cleared = false;
    const char *ecu_id = "";  // the field as written
    const char *source = "";
    const char *alarm = nullptr;  // the alarm field, in a log with the column
};

// The header line, CRLF included; with the alarm column last when asked.
inline std::string test_log_header(bool with_alarm = false)
{
    const int fields = with_alarm ? LOG_KNOWN_FIELDS : LOG_FIELDS;
    std::string line;
    for (int f = 0; f < fields; ++f) {
        line += log_field_names[f];
        line += f + 1 < fields ? "," : "\r\n";
    }
    return line;
}

// Days since 1970-01-01 as a date (the proleptic Gregorian calendar).
inline void test_civil_date(int64_t days, int *year, int *month, int *day)
{
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t day_of_era = days - era * 146097;
    int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    int64_t mp = (5 * day_of_year + 2) / 153;
    *day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
    *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *year = static_cast<int>(year_of_era + era * 400 + (*month <= 2 ? 1 : 0));
}

// The time column for `ms` after 2026-12-21 08:00:00.000 local time at
// UTC+01:00 (midnight passes into the next day).
inline std::string test_log_time(int64_t ms)
{
    constexpr int64_t START_DAYS = 20808;  // 2026-12-21
    constexpr int64_t START_MS = int64_t{8} * 3600 * 1000;
    constexpr int64_t DAY_MS = int64_t{24} * 3600 * 1000;
    int64_t at = START_MS + ms;
    int year = 0;
    int month = 0;
    int day = 0;
    test_civil_date(START_DAYS + at / DAY_MS, &year, &month, &day);
    int64_t in_day = at % DAY_MS;
    char text[40];
    snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d+01:00", year, month, day,
             static_cast<int>(in_day / 3600000), static_cast<int>(in_day / 60000 % 60),
             static_cast<int>(in_day / 1000 % 60), static_cast<int>(in_day % 1000));
    return text;
}

// The values the screen shows for the pass's RAM bytes.
inline void test_values_from_ram(test_pass *p) { convert_live_values(p->ram_2000, p->ram_2010, p->values); }

// The bytes as the log writes them, hex pairs with a space between.
inline std::string test_hex(const uint8_t *bytes, size_t count)
{
    std::string text;
    char digits[3];
    for (size_t i = 0; i < count; ++i) {
        snprintf(digits, sizeof digits, "%02X", bytes[i]);
        text += i == 0 ? "" : " ";
        text += digits;
    }
    return text;
}

// One row, CRLF included.
inline std::string test_log_row(const test_pass &p)
{
    char number[48];
    std::string line = test_log_time(p.ms);
    snprintf(number, sizeof number, ",%lld,%lld", static_cast<long long>(p.ms), static_cast<long long>(p.pass));
    line += number;
    for (int id = 0; id < LIVE_VALUES; ++id) {
        // NaN: a value the pass did not get, an empty field.
        number[0] = '\0';
        if (!std::isnan(p.values[id]))
            format_live_value(id, p.values[id], number, sizeof number);
        line += ",";
        line += number;
    }
    line += "," + test_hex(p.ram_2000, p.ram_2000_received) + "," + test_hex(p.ram_2010, p.ram_2010_received);
    snprintf(number, sizeof number, ",%d,", p.failed);
    line += number;
    line += p.faults;
    line += p.cleared ? ",1," : ",0,";
    line += std::string(p.ecu_id) + "," + p.source;
    if (p.alarm != nullptr)
        line += std::string(",") + p.alarm;
    return line + "\r\n";
}
