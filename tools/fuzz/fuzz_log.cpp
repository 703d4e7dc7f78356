// Fuzz target: any bytes read as a pass log, from memory and from a file.
// Whatever arrives, columns in any order or unknown among them, the reader
// ends (every row costs bytes), each row it hands over is within its bounds
// and in order, an error and a warning name their line, and the file gives
// the very rows, warning and message that memory gives.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log/log_reader.h"

namespace {

// The shortest sound row: a time in UTC, both RAM areas in the first form's
// bare digits, a byte each for ms, pass, failed and cleared (the values and
// the faults may be empty), 18 commas and a line feed. Columns not read
// only make a row longer.
constexpr size_t SHORTEST_ROW = 24 + 20 + 14 + 4 + 18 + 1;

log_reader memory_reader;
log_reader file_reader;
log_row memory_row;
log_row file_row;

[[noreturn]] void finding(const char *what, long line)
{
    (void)fprintf(stderr, "corvane log fuzz: %s (line %ld)\n", what, line);
    abort();
}

void check_row(const log_row &row, const log_row &before, size_t rows)
{
    if (row.fault_count > LOG_MAX_FAULTS || (row.faults_kind != LOG_FAULTS_READ && row.fault_count != 0) ||
        (row.faults_kind == LOG_FAULTS_READ && row.fault_count == 0))
        finding("fault records out of bounds", row.line);
    const log_time &t = row.time;
    if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59 || t.second > 60 ||
        t.millisecond > 999 || t.offset_minutes < -(24 * 60) || t.offset_minutes > 24 * 60)
        finding("a time out of range", row.line);
    const size_t time_length = strlen(row.time_text);
    if (time_length != 29 && (time_length != 24 || row.time_text[23] != 'Z'))
        finding("a time text of another length", row.line);
    if (row.source != LOG_SOURCE_NOT_SAID && row.source != LOG_SOURCE_PORT && row.source != LOG_SOURCE_SIMULATOR &&
        row.source != LOG_SOURCE_REPLAY)
        finding("a source out of range", row.line);
    for (const char *text : row.ecu_id)
        if (memchr(text, '\0', LOG_ECU_TEXT_SIZE) == nullptr)
            finding("an identification text without its end", row.line);
    if (row.ms < 0 || row.pass < 0 || row.failed < 0)
        finding("a negative count", row.line);
    if (rows > 0 && (row.line <= before.line || row.ms < before.ms || row.pass <= before.pass))
        finding("a row out of order", row.line);
}

bool same_row(const log_row &a, const log_row &b)
{
    if (a.line != b.line || strcmp(a.time_text, b.time_text) != 0 || a.ms != b.ms || a.pass != b.pass ||
        a.failed != b.failed || a.faults_kind != b.faults_kind || a.fault_count != b.fault_count ||
        a.cleared != b.cleared || memcmp(a.ram_2000, b.ram_2000, sizeof a.ram_2000) != 0 ||
        memcmp(a.ram_2010, b.ram_2010, sizeof a.ram_2010) != 0 || a.source != b.source ||
        memcmp(a.ecu_id, b.ecu_id, sizeof a.ecu_id) != 0)
        return false;
    // An empty value field reads as NaN, which equals nothing.
    for (int id = 0; id < LIVE_VALUES; ++id)
        if (a.values[id] != b.values[id] && !(std::isnan(a.values[id]) && std::isnan(b.values[id])))
            return false;
    for (size_t i = 0; i < a.fault_count; ++i)
        if (a.faults[i].code != b.faults[i].code || a.faults[i].status != b.faults[i].status ||
            a.faults[i].aux1 != b.faults[i].aux1 || a.faults[i].aux2 != b.faults[i].aux2 ||
            a.faults[i].count != b.faults[i].count)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    log_reader_open_memory(&memory_reader, data, size);
    FILE *file = tmpfile();
    if (file != nullptr && (fwrite(data, 1, size, file) != size || fseek(file, 0, SEEK_SET) != 0)) {
        fclose(file);
        file = nullptr;
    }
    if (file != nullptr)
        log_reader_open_file(&file_reader, file);

    size_t rows = 0;
    log_row before{};
    log_result result;
    while ((result = log_read_row(&memory_reader, &memory_row)) == LOG_ROW) {
        check_row(memory_row, before, rows);
        if (++rows * SHORTEST_ROW > size)
            finding("more rows than the bytes hold", memory_row.line);
        if (file != nullptr && (log_read_row(&file_reader, &file_row) != LOG_ROW || !same_row(memory_row, file_row)))
            finding("the file read gave another row", memory_row.line);
        before = memory_row;
    }
    if (result == LOG_ERROR && strncmp(memory_reader.message, "line ", 5) != 0)
        finding("an error that names no line", memory_reader.line);
    if (result == LOG_END && memory_reader.warning[0] != '\0' && strncmp(memory_reader.warning, "line ", 5) != 0)
        finding("a warning that names no line", memory_reader.line);
    if (log_read_row(&memory_reader, &memory_row) != result)
        finding("a second read after the end gave something else", memory_reader.line);
    if (file != nullptr) {
        if (log_read_row(&file_reader, &file_row) != result ||
            strcmp(file_reader.message, memory_reader.message) != 0 ||
            strcmp(file_reader.warning, memory_reader.warning) != 0)
            finding("the file read ended otherwise", memory_reader.line);
        fclose(file);
    }
    return 0;
}
