// The index page of a folder of drives (corvane-report --index): one row a
// log, newest first, each linked to the drive's own page beside it, and
// the logs that could not be read or paged after them with the reason.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "diag/live_data.h"
#include "log/log_reader.h"

// The faults an index row names; the rest are counted.
constexpr size_t INDEX_FAULTS_NAMED = 4;

// What the index says of one log in the folder.
struct index_drive {
    std::string log_name;   // the file's name in the folder
    std::string page_name;  // its page's name; empty when no page was written
    std::string problem;    // why the log or its page is missing; empty when neither is
    bool read;              // the log was read: what follows holds
    int64_t utc_ms;         // the first pass's time in UTC, for the order
    char start[30];         // the first pass's time column as written
    int64_t length_ms;
    int64_t passes;
    char ecu_id[LOG_ECU_TEXTS][LOG_ECU_TEXT_SIZE];
    log_source source;
    int64_t error_memory_reads;
    size_t fault_count;                    // the records seen over the drive
    std::vector<std::string> fault_lines;  // the first of them as the screen shows them
    bool have_values;                      // a sound pass: the highest values hold
    double highest_revs;
    double highest_water_temp;
};

// The summary report_data holds of the log just read, for the index.
void index_drive_from_report(index_drive *drive);

// Newest first by the first pass's time in UTC, then by name; the logs
// that were not read last, by name.
void index_sort(std::vector<index_drive> &drives);

// Writes the index page of the folder named `folder_name` (in its title);
// version in the footer. False when a write failed.
bool write_index_page(FILE *out, const char *folder_name, const std::vector<index_drive> &drives, const char *version);
