/*
 * Reads a pass log row by row into fixed tables: totals for the drive, lowest and highest values
 * per span of time, alarm crossings and fault records. report_begin empties them, then
 * report_add_row files each row in a bucket; when a row falls past the last bucket, buckets are
 * merged in pairs and their span doubles. A row with a failed request or a missing value stays out
 * of the lows, highs and sums, and its break and pause wait for the next sound row. The tables are
 * global, so they hold one drive at a time.
 */
#include "report/report_data.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

report_summary report;
time_bucket report_times[REPORT_BUCKETS];
value_bucket report_values[LIVE_VALUES][REPORT_BUCKETS];
alarm_bucket report_alarms[LIVE_VALUES][REPORT_BUCKETS];
// Starts at 1 and is only ever doubled, so report_bucket_of never divides by zero.
int64_t report_bucket_ms = 1;
int report_buckets = 0;
fault_seen report_faults[REPORT_FAULT_KINDS];
size_t report_fault_count = 0;

namespace {

// Steps between passes by whole milliseconds, the longest ones together in
// the last count.
constexpr int64_t STEP_COUNTS = 10000;
int64_t step_counts[STEP_COUNTS + 1];
int64_t steps = 0;

// Where each pair of code and status sits in report_faults, plus one; 0:
// not seen.
uint32_t fault_slot[REPORT_FAULT_KINDS];

// False until the first row is taken; previous_ms means nothing before that.
bool have_row = false;
int64_t previous_ms = 0;
// Since the last sound pass: a failed pass, and the longest step.
bool pending_break = false;
int64_t pending_step = 0;
// Each value was past an alarm's limit below it, and above it, on the last
// pass with the value.
bool past_below[LIVE_VALUES];
bool past_above[LIVE_VALUES];

// Halves the buckets' resolution: bucket k takes 2k and 2k + 1.
void merge_buckets()
{
    // Merging works in place because it runs upwards: slot k is written after slots 2k and 2k + 1
    // are read, and no later pair reads slot k.
    for (size_t k = 0; k < REPORT_BUCKETS / 2; ++k) {
        const time_bucket &a = report_times[2 * k];
        const time_bucket &b = report_times[2 * k + 1];
        time_bucket merged{};
        merged.rows = a.rows + b.rows;
        merged.break_before = a.break_before || b.break_before;
        merged.longest_step = a.longest_step > b.longest_step ? a.longest_step : b.longest_step;
        merged.clears = a.clears + b.clears;
        // clear_ms holds a time only where clears is above 0, so the earlier half with a clear
        // gives it.
        merged.clear_ms = a.clears > 0 ? a.clear_ms : b.clear_ms;
        merged.first_ms = a.rows > 0 ? a.first_ms : b.first_ms;
        merged.last_ms = b.rows > 0 ? b.last_ms : a.last_ms;
        for (int id = 0; id < LIVE_VALUES; ++id) {
            const value_bucket &va = report_values[id][2 * k];
            const value_bucket &vb = report_values[id][2 * k + 1];
            // Lows and highs of a bucket without sound rows mean nothing, so a half with rows
            // gives the start, and the two are compared only when both have some. On equal values
            // the earlier time stays.
            value_bucket v = a.rows > 0 ? va : vb;
            if (a.rows > 0 && b.rows > 0) {
                if (vb.low < v.low) {
                    v.low = vb.low;
                    v.low_ms = vb.low_ms;
                }
                if (vb.high > v.high) {
                    v.high = vb.high;
                    v.high_ms = vb.high_ms;
                }
            }
            report_values[id][k] = v;
            const alarm_bucket &aa = report_alarms[id][2 * k];
            const alarm_bucket &ab = report_alarms[id][2 * k + 1];
            // Time and text come from the earlier half that has a crossing; only the counts add
            // up.
            alarm_bucket alarms = aa.crossings > 0 ? aa : ab;
            alarms.crossings = aa.crossings + ab.crossings;
            report_alarms[id][k] = alarms;
        }
        // Stored last: for k = 0 this slot is a itself, and the loop above still tests a.rows.
        report_times[k] = merged;
    }
    // The freed upper half must read as empty. report_values needs no clearing, since rows at 0
    // makes the next sound row overwrite it.
    for (size_t k = REPORT_BUCKETS / 2; k < REPORT_BUCKETS; ++k) {
        report_times[k] = time_bucket{};
        for (auto &alarms : report_alarms)
            alarms[k] = alarm_bucket{};
    }
    report_bucket_ms *= 2;
    // Rounded up to keep an odd last bucket: 5 in use, 0 to 4, become 3, 0 to 2.
    report_buckets = (report_buckets + 1) / 2;
}

// Expects a row with every value finite and no failed request, and the bucket that lies at index
// at.
void add_sound_row(const log_row &row, time_bucket *bucket, int at)
{
    // Before the first sound row there is no line to break, so a break pending from then is
    // dropped.
    if (report.sound_rows > 0)
        bucket->break_before = bucket->break_before || pending_break;
    // Steps to failed passes count too: 100 ms, then 900 ms to a failed pass, then 100 ms to this
    // row leave 900 here.
    if (pending_step > bucket->longest_step)
        bucket->longest_step = pending_step;
    pending_break = false;
    pending_step = 0;
    if (bucket->rows == 0)
        bucket->first_ms = row.ms;
    bucket->last_ms = row.ms;
    for (int id = 0; id < LIVE_VALUES; ++id) {
        double value = row.values[id];
        value_bucket &v = report_values[id][at];
        if (bucket->rows == 0) {
            v = value_bucket{value, value, row.ms, row.ms};
        } else if (value < v.low) {
            v.low = value;
            v.low_ms = row.ms;
        } else if (value > v.high) {
            v.high = value;
            v.high_ms = row.ms;
        }
        // The summary starts as zeros, so the first sound row must set it whatever its value; a
        // low of 0 would otherwise hide all positive ones.
        if (report.sound_rows == 0 || value < report.low[id]) {
            report.low[id] = value;
            report.low_ms[id] = row.ms;
        }
        if (report.sound_rows == 0 || value > report.high[id]) {
            report.high[id] = value;
            report.high_ms[id] = row.ms;
        }
        report.sum[id] += value;
    }
    // Both counts rise only after the loop, which tests them for the first row with each value in
    // turn.
    bucket->rows += 1;
    report.sound_rows += 1;
}

// The crossings the row makes: an alarm past its limit on a pass with its
// value, where the last pass with the value was not past it that way. A
// pass without the value changes nothing, as on the console's bell.
void add_crossings(const log_row &row, int at)
{
    for (int id = 0; id < LIVE_VALUES; ++id) {
        if (!std::isfinite(row.values[id]))
            continue;
        // If several alarms of one value lie on the same side, the last in the row is the one
        // kept.
        const log_alarm *below = nullptr;
        const log_alarm *above = nullptr;
        for (size_t i = 0; i < row.alarm_count; ++i)
            if (row.alarms[i].value == id)
                (row.alarms[i].below ? below : above) = &row.alarms[i];
        for (const log_alarm *alarm : {below, above}) {
            // Only the change to past the limit counts: past, past, not past, past gives two
            // crossings.
            if (alarm == nullptr || (alarm->below ? past_below[id] : past_above[id]))
                continue;
            alarm_bucket &b = report_alarms[id][at];
            if (b.crossings == 0) {
                b.first_ms = row.ms;
                memcpy(b.first, alarm->text, sizeof b.first);
            }
            b.crossings += 1;
            report.alarm_crossings += 1;
        }
        // Set after the loop, which needs the state of the previous pass with this value.
        past_below[id] = below != nullptr;
        past_above[id] = above != nullptr;
    }
}

void add_faults(const log_row &row)
{
    for (size_t i = 0; i < row.fault_count; ++i) {
        const error_record &r = row.faults[i];
        if (r.code == 0)
            continue;
        // One key per pair: code 5 with status 0x20 gives 5 * 256 + 32 = 1312. The highest, 65535,
        // is the last slot, and with one entry per key report_faults cannot overflow.
        size_t key = static_cast<size_t>(r.code) * 256 + r.status;
        if (fault_slot[key] == 0) {
            fault_seen &seen = report_faults[report_fault_count++];
            seen = fault_seen{r.code, r.status, r.count, row.ms, row.ms, {}, {}};
            memcpy(seen.first_time, row.time_text, sizeof seen.first_time);
            // The count is already raised, so it equals the index plus one: the first record
            // stores 1 and is found at index 0.
            fault_slot[key] = static_cast<uint32_t>(report_fault_count);
        }
        fault_seen &seen = report_faults[fault_slot[key] - 1];
        if (r.count > seen.highest_count)
            seen.highest_count = r.count;
        seen.last_ms = row.ms;
        memcpy(seen.last_time, row.time_text, sizeof seen.last_time);
    }
}

}  // namespace

void report_begin()
{
    // Clears only the slots in use, finding them through report_faults, so it must run before the
    // fault count is set to 0.
    for (size_t i = 0; i < report_fault_count; ++i)
        fault_slot[static_cast<size_t>(report_faults[i].code) * 256 + report_faults[i].status] = 0;
    report_fault_count = 0;
    report = report_summary{};
    memset(report_times, 0, sizeof report_times);
    memset(report_alarms, 0, sizeof report_alarms);
    memset(past_below, 0, sizeof past_below);
    memset(past_above, 0, sizeof past_above);
    memset(step_counts, 0, sizeof step_counts);
    steps = 0;
    report_bucket_ms = 1;
    report_buckets = 0;
    have_row = false;
    previous_ms = 0;
    pending_break = false;
    pending_step = 0;
}

// Holds for the present span only: a merge moves every index. With the first row at 0 and a span
// of 4 ms, 4095 falls in bucket 1023. The range is not checked, so ms must lie within the drive.
int report_bucket_of(int64_t ms) { return static_cast<int>((ms - report.first_ms) / report_bucket_ms); }

void report_add_row(const log_row &row)
{
    // Rows come in time; one that does not (no reader lets it through)
    // would fall before the first bucket.
    if (have_row && row.ms < previous_ms)
        return;
    if (!have_row) {
        report.first_ms = row.ms;
        memcpy(report.first_time, row.time_text, sizeof report.first_time);
        report.first = row.time;
        memcpy(report.ecu_id, row.ecu_id, sizeof report.ecu_id);
        // The copied texts are ended here, so later readers can take them as strings.
        for (char *text : report.ecu_id)
            text[LOG_ECU_TEXT_SIZE - 1] = '\0';
        report.source = row.source;
    } else {
        int64_t step = row.ms - previous_ms;
        // The check on row order keeps step at 0 or more, so the index is valid; a step of 25000
        // ms lands in the last count.
        step_counts[step < STEP_COUNTS ? step : STEP_COUNTS] += 1;
        steps += 1;
        if (step > pending_step)
            pending_step = step;
    }
    have_row = true;
    previous_ms = row.ms;
    report.rows += 1;
    report.last_ms = row.ms;
    memcpy(report.last_time, row.time_text, sizeof report.last_time);

    // One long pause can need several merges: with a span of 1, a row 5000 ms after the first
    // takes three, to a span of 8 and bucket 625. The index is worked out only afterwards.
    while ((row.ms - report.first_ms) / report_bucket_ms >= REPORT_BUCKETS)
        merge_buckets();
    int at = report_bucket_of(row.ms);
    if (at + 1 > report_buckets)
        report_buckets = at + 1;
    time_bucket &bucket = report_times[at];

    // A pass without every value (a reply that did not come whole) breaks
    // the graphs as a failed one does: no line is drawn through it.
    bool values_missing = false;
    for (int id = 0; id < LIVE_VALUES; ++id)
        values_missing = values_missing || !std::isfinite(row.values[id]);
    // A row whose only lack is a missing value raises neither count here, but still breaks the
    // line below.
    if (row.failed > 0) {
        report.failed_passes += 1;
        report.failed_requests += row.failed;
    }
    if (row.failed > 0 || values_missing) {
        pending_break = true;
    } else {
        add_sound_row(row, &bucket, at);
    }
    // Runs for failed passes as well, since values that did come can still cross a limit.
    add_crossings(row, at);
    if (row.faults_kind != LOG_FAULTS_NOT_READ) {
        report.error_memory_reads += 1;
        add_faults(row);
    }
    if (row.cleared) {
        if (bucket.clears == 0)
            bucket.clear_ms = row.ms;
        bucket.clears += 1;
        report.clears += 1;
    }
}

// Walks the counts upwards until half the steps are covered. Steps of 100, 100, 250 and 900 give
// 100, as two of four suffice.
int64_t report_median_step()
{
    if (steps == 0)
        return 0;
    int64_t seen = 0;
    for (int64_t ms = 0; ms < STEP_COUNTS; ++ms) {
        seen += step_counts[ms];
        if (2 * seen >= steps)
            return ms;
    }
    // Half the steps are not reached below 10000 ms, so the median is in the last count and this
    // is its lower bound.
    return STEP_COUNTS;
}

// A median of 300 ms gives 1500 and is raised to 2000; one of 500 ms gives 2500.
int64_t report_silent_step()
{
    int64_t step = REPORT_SILENT_FACTOR * report_median_step();
    return step > REPORT_SILENT_MIN_MS ? step : REPORT_SILENT_MIN_MS;
}
