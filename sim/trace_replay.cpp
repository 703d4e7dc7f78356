#include "sim/trace_replay.h"

#include <cstring>

#include "platform/file.h"
#include "platform/file_name.h"
#include "platform/trace.h"

namespace {

// The largest trace played: some days of passes.
constexpr uint64_t LARGEST_TRACE = 4000000000;

FILE *file;
// What is left to read of the bytes the file held at the open: a trace
// still being written is played as far as it went then.
uint64_t bytes_left;
size_t line_number;
bool have_next;
trace_event next;
size_t next_line;
bool stopped;
bool see_breaks;
char message[240];
// The ECU's bytes after the tester's event last matched: each at its
// delay in the trace from the event there (anchor), counted from the event
// on the line (answer_from), and after the byte before it (last_at: at
// first the earliest the ECU may answer).
bool answering;
uint64_t anchor;
uint64_t answer_from;
uint64_t last_at;

bool is_tester_event(const trace_event &e)
{
    return e.type == TRACE_OUT || e.type == TRACE_BREAK || e.type == TRACE_PURGE;
}

bool is_ecu_byte(const trace_event &e)
{
    return e.type == TRACE_IN && (e.kind == TRACE_ECU || e.kind == TRACE_COMPLEMENT || e.kind == TRACE_END);
}

// The next line, without its newline, into line (TRACE_LINE_SIZE bytes):
// false at the end of what the open found. *length is the line's whole
// length, of which the first TRACE_LINE_SIZE bytes at most are kept.
bool take_line(FILE *f, uint64_t *left, char *line, size_t *length)
{
    *length = 0;
    if (*left == 0)
        return false;
    bool any = false;
    while (*left > 0) {
        const int c = std::getc(f);
        if (c == EOF)
            break;
        --*left;
        any = true;
        if (c == '\n')
            break;
        if (*length < TRACE_LINE_SIZE)
            line[*length] = static_cast<char>(c);
        ++*length;
    }
    if (!any)
        *left = 0;
    return any;
}

// The next event that is the tester's or the ECU's; false at the end.
bool read_next()
{
    char line[TRACE_LINE_SIZE];
    size_t length = 0;
    while (take_line(file, &bytes_left, line, &length)) {
        ++line_number;
        bool is_event = false;
        char why[120];
        // Checked at the open: the file changed since.
        if (length >= TRACE_LINE_SIZE || !trace_parse(line, length, &next, &is_event, why, sizeof why))
            return false;
        if (is_event && (is_tester_event(next) || is_ecu_byte(next))) {
            next_line = line_number;
            return true;
        }
    }
    return false;
}

void describe(const trace_event &e, char *text, size_t size)
{
    if (e.type == TRACE_OUT)
        snprintf(text, size, "byte %02X", e.byte);
    else if (e.type == TRACE_BREAK)
        snprintf(text, size, "break %s", e.value != 0 ? "on" : "off");
    else
        snprintf(text, size, "purge");
}

// The first mismatch is the one kept, since sim_replay_tester returns at once when stopped is set.
void stop(const char *format, const char *a, const char *b)
{
    stopped = true;
    snprintf(message, sizeof message, format, a, b);
}

}  // namespace

bool sim_replay_open(const char *path, bool breaks_seen, char *err, size_t err_size)
{
    sim_replay_close();
    file_reading found{};
    file_error error{};
    FILE *f = file_open_to_read(path, false, LARGEST_TRACE, &found, &error);
    if (f == nullptr) {
        shown_file_name shown;
        snprintf(err, err_size, "cannot read the trace '%s': %s", shown_path(path, &shown), error.reason);
        return false;
    }
    // The whole trace is checked a line at a time before it is played.
    char line[TRACE_LINE_SIZE];
    size_t length = 0;
    size_t number = 0;
    uint64_t left = found.size;
    while (take_line(f, &left, line, &length)) {
        ++number;
        if (length >= TRACE_LINE_SIZE) {
            snprintf(err, err_size, "line %zu: longer than %zu characters", number, TRACE_LINE_SIZE - 1);
            std::fclose(f);
            return false;
        }
        if (number == 1 && (length < 15 || strncmp(line, TRACE_HEADER, 15) != 0)) {
            snprintf(err, err_size, "line 1: not a trace: it does not start with '# corvane trace'");
            std::fclose(f);
            return false;
        }
        trace_event e;
        bool is_event = false;
        char why[120];
        if (!trace_parse(line, length, &e, &is_event, why, sizeof why)) {
            snprintf(err, err_size, "line %zu: %s", number, why);
            std::fclose(f);
            return false;
        }
    }
    if (number == 0) {
        snprintf(err, err_size, "line 1: not a trace: the file is empty");
        std::fclose(f);
        return false;
    }
    std::rewind(f);
    see_breaks = breaks_seen;
    file = f;
    bytes_left = found.size;
    line_number = 0;
    stopped = false;
    message[0] = '\0';
    have_next = read_next();
    return true;
}

bool sim_replay_on() { return file != nullptr; }

const char *sim_replay_message() { return message; }

void sim_replay_close()
{
    if (file != nullptr)
        std::fclose(file);
    file = nullptr;
    have_next = false;
    answering = false;
}

void sim_replay_tester(int type, uint64_t value, uint64_t now_us, uint64_t not_before_us)
{
    answering = false;
    if (file == nullptr || stopped)
        return;
    if (type == TRACE_BREAK && !see_breaks)
        return;
    // ECU bytes the tester did not wait for, and breaks that cannot be
    // seen, are passed over.
    while (have_next && (is_ecu_byte(next) || (next.type == TRACE_BREAK && !see_breaks)))
        have_next = read_next();
    if (type == TRACE_PURGE && (!have_next || next.type != TRACE_PURGE))
        return;
    trace_event asked{};
    asked.type = static_cast<trace_event_type>(type);
    asked.byte = static_cast<uint8_t>(value);
    asked.value = type == TRACE_OUT ? 0 : value;
    char what[40];
    describe(asked, what, sizeof what);
    if (!have_next) {
        stop("the tester sent %s%s, and the trace holds nothing more: the ECU falls silent", what, "");
        return;
    }
    const bool same = next.type == asked.type &&
                      (type == TRACE_OUT ? next.byte == asked.byte : type == TRACE_PURGE || next.value == asked.value);
    if (!same) {
        char held[80];
        char found[40];
        describe(next, found, sizeof found);
        snprintf(held, sizeof held, "line %zu of the trace holds %s", next_line, found);
        stop("the tester sent %s where %s: the ECU falls silent", what, held);
        return;
    }
    // The ECU's bytes after it, at the times measured from it.
    answering = true;
    anchor = next.at_us;
    answer_from = now_us;
    last_at = not_before_us;
    have_next = read_next();
}

bool sim_replay_ecu_byte(uint64_t *at_us, uint8_t *byte, trace_kind *kind)
{
    if (!answering || !have_next || !is_ecu_byte(next)) {
        answering = false;
        return false;
    }
    uint64_t at = answer_from + (next.at_us > anchor ? next.at_us - anchor : 0);
    if (at <= last_at)
        at = last_at + 1;
    last_at = at;
    *at_us = at;
    *byte = next.byte;
    *kind = next.kind;
    have_next = read_next();
    return true;
}
