// The drive a pass log holds, gathered row by row in fixed memory for the
// report page: the summary, each live value thinned to at most
// REPORT_BUCKETS time buckets (each keeps its lowest and highest value, so
// a one-pass spike stays), where the lines break, the clear requests, and
// every fault record seen over the drive.
#pragma once

#include <cstddef>
#include <cstdint>

#include "diag/live_data.h"
#include "log/log_reader.h"

// Buckets across a graph at most; a log fills between half of them and all.
constexpr int REPORT_BUCKETS = 1024;
// A pause between passes longer than this many times the log's median
// step, and at least REPORT_SILENT_MIN_MS, counts as the ECU gone silent.
constexpr int64_t REPORT_SILENT_FACTOR = 5;
constexpr int64_t REPORT_SILENT_MIN_MS = 2000;

struct report_summary {
    int64_t rows;        // passes in the log
    int64_t sound_rows;  // passes without a failed request, with every value
    int64_t first_ms;
    int64_t last_ms;
    char first_time[30];
    char last_time[30];
    log_time first;
    int64_t failed_requests;
    int64_t failed_passes;
    int64_t error_memory_reads;
    int64_t clears;
    double low[LIVE_VALUES];  // over the sound passes
    double high[LIVE_VALUES];
    int64_t low_ms[LIVE_VALUES];  // the first sound pass at the lowest, and at the highest
    int64_t high_ms[LIVE_VALUES];
    double sum[LIVE_VALUES];  // of the sound passes' values, for the mean
    // The log has the alarm column (a run with alarms), and how often a
    // value crossed an alarm's limit in it.
    bool alarm_column;
    int64_t alarm_crossings;
    // As the first row says them: the ECU's identification texts and
    // where the drive came from (LOG_SOURCE_NOT_SAID in a 1.0.0 log).
    char ecu_id[LOG_ECU_TEXTS][LOG_ECU_TEXT_SIZE];
    log_source source;
};

// One span of time across every graph.
struct time_bucket {
    int64_t rows;          // sound passes in the bucket
    bool break_before;     // a failed pass came before its first sound pass (since the one before)
    int64_t longest_step;  // the longest pause up to one of its sound passes from the pass before
    int64_t clears;        // passes marked cleared
    int64_t clear_ms;      // the first of them
    int64_t first_ms;      // its first and last sound pass
    int64_t last_ms;
};

// One value's lowest and highest in a bucket, with when each was.
struct value_bucket {
    double low;
    double high;
    int64_t low_ms;
    int64_t high_ms;
};

// The crossings of alarms' limits by one value in a bucket: a pass past an
// alarm's limit after one with the value that was not (or as the first
// with it); the first crossing's alarm and time.
struct alarm_bucket {
    int64_t crossings;
    int64_t first_ms;
    char first[LOG_ALARM_TEXT_SIZE];
};

// A fault record (code and status) as the fault reads saw it.
struct fault_seen {
    uint8_t code;
    uint8_t status;
    uint8_t highest_count;
    int64_t first_ms;
    int64_t last_ms;
    char first_time[30];
    char last_time[30];
};

// Every pair of code and status can be seen.
constexpr size_t REPORT_FAULT_KINDS = size_t{256} * 256;

extern report_summary report;
extern time_bucket report_times[REPORT_BUCKETS];
extern value_bucket report_values[LIVE_VALUES][REPORT_BUCKETS];
extern alarm_bucket report_alarms[LIVE_VALUES][REPORT_BUCKETS];
extern int64_t report_bucket_ms;  // the span of one bucket
extern int report_buckets;        // buckets in use
// In the order first seen; code 0 (an empty record) is left out.
extern fault_seen report_faults[REPORT_FAULT_KINDS];
extern size_t report_fault_count;

// Forgets every row taken.
void report_begin();

// Takes one row of the log (rows come in the log's order). A row with a
// value that is no number (a reply that never came) counts as a failed
// pass.
void report_add_row(const log_row &row);

// The step between passes that half the steps reach, in ms (0 before two
// rows).
int64_t report_median_step();

// The pause above which the ECU counts as silent.
int64_t report_silent_step();

// The bucket a time falls in.
int report_bucket_of(int64_t ms);
