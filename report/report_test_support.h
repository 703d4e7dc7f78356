// Helpers of the report's tests: a log's text from passes, read into
// report_data as corvane-report reads it, and a temporary file read back.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "log/log_reader.h"
#include "log/log_test_support.h"
#include "report/report_data.h"

inline std::string read_whole(FILE *file)
{
    std::string text;
    rewind(file);
    char chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, n);
    return text;
}

inline std::string log_of(const std::vector<test_pass> &passes)
{
    std::string log = test_log_header();
    for (const test_pass &p : passes)
        log += test_log_row(p);
    return log;
}

// Passes every 150 ms with revs 800, 810, 820, ...
inline std::vector<test_pass> steady_passes(int count)
{
    std::vector<test_pass> passes(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        passes[i].ms = 150 * i;
        passes[i].pass = i + 1;
        passes[i].values[LIVE_REVS] = static_cast<float>(800 + 10 * i);
    }
    return passes;
}

// The log's text read into report_data; the reader's warning.
inline std::string take_log(const std::string &log)
{
    static log_reader reader;
    static log_row row;
    log_reader_open_memory(&reader, log.data(), log.size());
    report_begin();
    log_result result;
    while ((result = log_read_row(&reader, &row)) == LOG_ROW)
        report_add_row(row);
    EXPECT_EQ(result, LOG_END) << reader.message;
    report.alarm_column = reader.alarm_column;
    return reader.warning;
}

inline bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }
