/*
 * Turns the events of a serial line into lines of text in a file, and such lines back into events.
 * trace_create opens a writer, trace_add passes an event through trace_format to put_line, and
 * write_held hands the collected lines to the file when the next one does not fit, at a flush and
 * at the close. The writers array is the only state kept between calls; a null file there means
 * the trace is off, which is also how a refused write ends one. Reading keeps no state:
 * trace_check splits a text into lines and trace_parse takes each apart word by word.
 */
#include "platform/trace.h"

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/file.h"
#include "platform/file_name.h"

const char TRACE_HEADER[] = "# corvane trace 1: time in microseconds, event, byte, what it is";

namespace {

// Room for a few passes' lines: a pass is some 150 events.
constexpr size_t BUFFER_SIZE = 32768;

// One trace being written: whole lines only in the buffer, as the handler
// of an ending signal writes them.
struct writer {
    os_handle file;
    char buffer[BUFFER_SIZE];
    // Bytes of buffer in use. The file layer gets a pointer to it in trace_create, so its value
    // must count whole lines at every moment a signal may come; volatile keeps each store a real
    // one.
    volatile size_t held;
    // Why the file refused the lines, or "" while it takes them.
    char stop_reason[sizeof file_error::reason];
};
writer writers[TRACE_WRITERS];

// Indexed by trace_kind, for writing and for reading: the order must stay that of the enum. The
// two tables below are indexed the same way by parity and stop_bits.
const char *const KIND_NAMES[] = {"byte", "sent", "echo", "ecu", "complement", "end"};
constexpr size_t KIND_COUNT = sizeof KIND_NAMES / sizeof KIND_NAMES[0];
const char PARITY_LETTERS[] = "NOEMS";
const char *const STOP_NAMES[] = {"1", "1.5", "2"};

// The file's hold on the buffer is withdrawn before the close, so that a signal arriving in
// between has no closed file to write to. The null file then marks the trace as off.
void forget_file(writer *w)
{
    file_write_at_signal(w->file, nullptr, nullptr);
    file_error error{};
    file_close(w->file, &error);
    w->file = nullptr;
}

// True also when nothing is held or the trace is off. A refusal therefore gives false only once,
// to the call that met it; put_line and trace_close drop that result, and then only
// trace_stop_reason tells of it.
bool write_held(writer *w)
{
    if (w->file == nullptr || w->held == 0)
        return true;
    file_error error{};
    // held is not set back here: put_line relies on this call having emptied the buffer when it
    // succeeds, since it appends at held without checking the room again.
    if (file_write_kept(w->file, &error))
        return true;
    snprintf(w->stop_reason, sizeof w->stop_reason, "%s", error.reason);
    forget_file(w);
    return false;
}

void put_line(writer *w, const char *text, size_t length)
{
    // The 1 is for the newline. With 32760 bytes held, a line of 10 needs 32771, more than 32768,
    // so the held lines go out first.
    if (w->held + length + 1 > BUFFER_SIZE)
        write_held(w);
    // Checked after the write, not before it: a refused write has just closed the file, and the
    // line is dropped.
    if (w->file == nullptr)
        return;
    const size_t at = w->held;
    memcpy(w->buffer + at, text, length);
    w->buffer[at + length] = '\n';
    // The line is whole before the handler of a signal may count it.
    std::atomic_signal_fence(std::memory_order_release);
    w->held = at + length + 1;
}

// --- Reading ----------------------------------------------------------------

struct cursor {
    const char *at;
    const char *end;
};

// Gives the next run of characters between spaces and moves the cursor past it. At the end of the
// line it returns false with length 0 and start still a valid pointer, so callers may pass both on
// to too_many_digits.
bool word(cursor *c, const char **start, size_t *length)
{
    while (c->at < c->end && *c->at == ' ')
        ++c->at;
    *start = c->at;
    while (c->at < c->end && *c->at != ' ')
        ++c->at;
    *length = static_cast<size_t>(c->at - *start);
    return *length != 0;
}

bool is(const char *start, size_t length, const char *want)
{
    return strlen(want) == length && memcmp(start, want, length) == 0;
}

// Digits only, more of them than a count here holds: a number too large.
bool too_many_digits(const char *start, size_t length)
{
    if (length <= 19)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (start[i] < '0' || start[i] > '9')
            return false;
    return true;
}

// Nineteen digits are the limit because the largest such number, 9999999999999999999, still fits
// 64 bits while some of twenty do not; the loop needs no overflow check. *value is left alone on
// failure.
bool decimal(const char *start, size_t length, uint64_t *value)
{
    if (length == 0 || length > 19)
        return false;
    uint64_t v = 0;
    for (size_t i = 0; i < length; ++i) {
        if (start[i] < '0' || start[i] > '9')
            return false;
        v = v * 10 + static_cast<uint64_t>(start[i] - '0');
    }
    *value = v;
    return true;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Exactly two digits, upper case only, as trace_format writes them: "A7" gives 10 * 16 + 7 = 167,
// while "a7" and "7" are refused.
bool hex_byte(const char *start, size_t length, uint8_t *byte)
{
    if (length != 2 || hex_digit(start[0]) < 0 || hex_digit(start[1]) < 0)
        return false;
    *byte = static_cast<uint8_t>(hex_digit(start[0]) * 16 + hex_digit(start[1]));
    return true;
}

bool fail(char *why, size_t size, const char *text)
{
    snprintf(why, size, "%s", text);
    return false;
}

bool parse_byte_event(cursor *c, trace_event *event, char *why, size_t size)
{
    const char *w = nullptr;
    size_t n = 0;
    if (!word(c, &w, &n) || !hex_byte(w, n, &event->byte))
        return fail(why, size, "no byte (two upper-case hex digits)");
    if (!word(c, &w, &n))
        return fail(why, size, "the byte does not say what it is");
    for (size_t k = 0; k < KIND_COUNT; ++k)
        if (is(w, n, KIND_NAMES[k])) {
            event->kind = static_cast<trace_kind>(k);
            return true;
        }
    return fail(why, size, "not a kind of byte (sent, echo, ecu, complement, end, byte)");
}

bool parse_settings(cursor *c, trace_event *event, char *why, size_t size)
{
    const char *w = nullptr;
    size_t n = 0;
    uint64_t v = 0;
    const bool said = word(c, &w, &n);
    // Tested before the general check below so that a number too long for decimal is reported as
    // too large, not as missing. 4000000 passes, 4000001 does not.
    if (said && (too_many_digits(w, n) || (decimal(w, n, &event->value) && event->value > 4000000)))
        return fail(why, size, "a speed too large (at most 4000000 baud)");
    if (!said || !decimal(w, n, &event->value) || event->value == 0)
        return fail(why, size, "no speed in baud");
    if (!word(c, &w, &n) || !decimal(w, n, &v) || v < 5 || v > 8)
        return fail(why, size, "no data bits (5 to 8)");
    event->byte_size = static_cast<uint8_t>(v);
    const char *letter = nullptr;
    // strchr also finds the terminating zero of the letters, which would give parity 5; hence the
    // test for '\0' before it.
    if (!word(c, &w, &n) || n != 1 || w[0] == '\0' || (letter = strchr(PARITY_LETTERS, w[0])) == nullptr)
        return fail(why, size, "no parity (N, O, E, M or S)");
    event->parity = static_cast<uint8_t>(letter - PARITY_LETTERS);
    if (!word(c, &w, &n))
        return fail(why, size, "no stop bits (1, 1.5 or 2)");
    for (uint8_t k = 0; k < 3; ++k)
        if (is(w, n, STOP_NAMES[k])) {
            event->stop_bits = k;
            return true;
        }
    return fail(why, size, "no stop bits (1, 1.5 or 2)");
}

}  // namespace

bool trace_create(int trace, const char *path, char *message, size_t size)
{
    // Ends whatever trace the slot still holds, writing its lines, even if the new file then
    // cannot be created.
    trace_close(trace);
    writer *w = &writers[trace];
    w->stop_reason[0] = '\0';
    shown_file_name name;
    const char *shown = shown_path(path, &name);
    file_error error{};
    w->file = file_create(path, &error);
    if (w->file == nullptr) {
        if (error.exists)
            snprintf(message, size, "the trace file '%s' exists already; a trace never replaces a file", shown);
        else
            snprintf(message, size, "cannot create the trace file '%s': %s", shown, error.reason);
        return false;
    }
    // Emptied before the buffer is registered, or a signal could write lines left from an earlier
    // trace into the new file.
    w->held = 0;
    file_write_at_signal(w->file, w->buffer, &w->held);
    put_line(w, TRACE_HEADER, sizeof TRACE_HEADER - 1);
    // The header is written at once, so a file that takes no data fails here and not at a later
    // flush. write_held has closed it by then, which leaves only its removal; the reason moves to
    // the message because no trace was started.
    if (!write_held(w)) {
        snprintf(message, size, "cannot write the trace file '%s': %s", shown, w->stop_reason);
        w->stop_reason[0] = '\0';
        file_remove(path);
        return false;
    }
    // Its name on the disk with the folder, as its lines will be. A folder
    // that cannot be synced (Windows) leaves it to the system's own writing.
    file_error ignored{};
    (void)file_sync_folder_of(path, &ignored);
    return true;
}

bool trace_on(int trace) { return writers[trace].file != nullptr; }

const char *trace_stop_reason(int trace) { return writers[trace].stop_reason; }

void trace_add(int trace, const trace_event &event)
{
    writer *w = &writers[trace];
    if (w->file == nullptr)
        return;
    char line[TRACE_LINE_SIZE];
    const size_t length = trace_format(event, line, sizeof line);
    put_line(w, line, length);
}

bool trace_flush(int trace) { return write_held(&writers[trace]); }

void trace_close(int trace)
{
    writer *w = &writers[trace];
    if (w->file == nullptr)
        return;
    write_held(w);
    // write_held has already closed the file if it refused the lines.
    if (w->file != nullptr)
        forget_file(w);
}

trace_event trace_settings_event(const serial_settings &settings)
{
    trace_event e{};
    e.type = TRACE_SETTINGS;
    e.value = settings.baud_rate;
    e.byte_size = settings.byte_size;
    e.parity = settings.parity;
    e.stop_bits = settings.stop_bits;
    return e;
}

const char *trace_kind_name(trace_kind kind)
{
    return static_cast<size_t>(kind) < KIND_COUNT ? KIND_NAMES[kind] : KIND_NAMES[0];
}

// The length returned is that of the text really in the buffer: at most size - 1 when cut, and 0
// when not even the time fits.
size_t trace_format(const trace_event &e, char *text, size_t size)
{
    int n = snprintf(text, size, "%" PRIu64 " ", e.at_us);
    if (n < 0 || static_cast<size_t>(n) >= size)
        return 0;
    char *p = text + n;
    const size_t left = size - static_cast<size_t>(n);
    int m = 0;
    switch (e.type) {
    case TRACE_OPEN: m = snprintf(p, left, "open"); break;
    case TRACE_CLOSE: m = snprintf(p, left, "close"); break;
    case TRACE_OUT:
    case TRACE_IN:
        m = snprintf(p, left, "%s %02X %s", e.type == TRACE_OUT ? "out" : "in", e.byte, trace_kind_name(e.kind));
        break;
    case TRACE_TIMEOUT: m = snprintf(p, left, "timeout %" PRIu64, e.value); break;
    case TRACE_BREAK: m = snprintf(p, left, "break %s", e.value != 0 ? "on" : "off"); break;
    // Masked to one byte so that there are exactly two digits, the only form trace_parse accepts:
    // 12 becomes "purge 0C".
    case TRACE_PURGE: m = snprintf(p, left, "purge %02" PRIX64, e.value & 0xFF); break;
    case TRACE_SETTINGS:
        // Values outside the tables are written as N and 1, which keeps the indexing in range.
        m = snprintf(p, left, "settings %" PRIu64 " %u %c %s", e.value, e.byte_size,
                     e.parity < 5 ? PARITY_LETTERS[e.parity] : 'N', STOP_NAMES[e.stop_bits < 3 ? e.stop_bits : 0]);
        break;
    case TRACE_NOTE: {
        // One line of printable ASCII, whatever the message held.
        m = snprintf(p, left, "note ");
        // Cut to the buffer when even the word does not fit.
        size_t k = static_cast<size_t>(m) < left ? static_cast<size_t>(m) : left - 1;
        // k + 1 < left keeps a place for the closing zero; the bound on i covers a text that has
        // none.
        for (size_t i = 0; i < TRACE_TEXT_SIZE && e.text[i] != '\0' && k + 1 < left; ++i) {
            const char c = e.text[i];
            p[k++] = c >= 0x20 && c < 0x7F ? c : '?';
        }
        p[k] = '\0';
        m = static_cast<int>(k);
        break;
    }
    }
    if (m < 0)
        return static_cast<size_t>(n);
    const size_t total = static_cast<size_t>(n) + static_cast<size_t>(m);
    return total < size ? total : size - 1;
}

bool trace_parse(const char *line, size_t length, trace_event *event, bool *is_event, char *why, size_t why_size)
{
    *event = trace_event{};
    *is_event = false;
    if (length == 0 || line[0] == '#')
        return true;
    cursor c{line, line + length};
    // Comment lines have returned already, so they may hold any bytes. Tabs are refused here,
    // which leaves the space as the only separator word has to know.
    for (size_t i = 0; i < length; ++i)
        if (static_cast<unsigned char>(line[i]) < 0x20 || static_cast<unsigned char>(line[i]) >= 0x7F)
            return fail(why, why_size, "a byte that is not printable ASCII");
    const char *w = nullptr;
    size_t n = 0;
    if (!word(&c, &w, &n) || !decimal(w, n, &event->at_us))
        return fail(why, why_size,
                    too_many_digits(w, n) ? "a time too large (at most 19 digits)" : "no time in microseconds");
    if (!word(&c, &w, &n))
        return fail(why, why_size, "no event after the time");
    bool ok = true;
    if (is(w, n, "open")) {
        event->type = TRACE_OPEN;
    } else if (is(w, n, "close")) {
        event->type = TRACE_CLOSE;
    } else if (is(w, n, "out") || is(w, n, "in")) {
        event->type = w[0] == 'o' ? TRACE_OUT : TRACE_IN;
        ok = parse_byte_event(&c, event, why, why_size);
    } else if (is(w, n, "timeout")) {
        event->type = TRACE_TIMEOUT;
        if (!word(&c, &w, &n) || !decimal(w, n, &event->value))
            return fail(why, why_size,
                        too_many_digits(w, n) ? "a time waited too large (at most 19 digits)"
                                              : "no time waited in microseconds");
    } else if (is(w, n, "break")) {
        event->type = TRACE_BREAK;
        if (!word(&c, &w, &n) || !(is(w, n, "on") || is(w, n, "off")))
            return fail(why, why_size, "a break neither on nor off");
        // Only "on" and "off" get this far, so the length tells them apart.
        event->value = n == 2 ? 1 : 0;
    } else if (is(w, n, "purge")) {
        event->type = TRACE_PURGE;
        // The byte field serves as a temporary: the flags belong in value, and byte is cleared
        // again.
        if (!word(&c, &w, &n) || !hex_byte(w, n, &event->byte))
            return fail(why, why_size, "no purge flags (two hex digits)");
        event->value = event->byte;
        event->byte = 0;
    } else if (is(w, n, "settings")) {
        event->type = TRACE_SETTINGS;
        ok = parse_settings(&c, event, why, why_size);
    } else if (is(w, n, "note")) {
        event->type = TRACE_NOTE;
        // The rest of the line is the text, inner spaces included, cut to 159 characters and a
        // zero. It returns directly because the check for surplus words below would refuse a note
        // of several words.
        while (c.at < c.end && *c.at == ' ')
            ++c.at;
        const size_t rest = static_cast<size_t>(c.end - c.at);
        const size_t kept = rest < TRACE_TEXT_SIZE - 1 ? rest : TRACE_TEXT_SIZE - 1;
        memcpy(event->text, c.at, kept);
        event->text[kept] = '\0';
        *is_event = true;
        return true;
    } else {
        return fail(why, why_size, "not an event (open, close, out, in, timeout, break, purge, settings, note)");
    }
    if (!ok)
        return false;
    // Refuses a line such as "5 open now", whose surplus word would otherwise be lost unnoticed.
    if (word(&c, &w, &n))
        return fail(why, why_size, "more after the event than it holds");
    *is_event = true;
    return true;
}

bool trace_check(const char *data, size_t size, size_t *events, char *why, size_t why_size)
{
    *events = 0;
    size_t line_number = 0;
    size_t at = 0;
    while (at < size) {
        ++line_number;
        const void *nl = memchr(data + at, '\n', size - at);
        // A last line without a newline ends at size; at then becomes size + 1 and the loop stops.
        const size_t end = nl != nullptr ? static_cast<size_t>(static_cast<const char *>(nl) - data) : size;
        const size_t length = end - at;
        char what[120];
        // 219 characters are the most trace_format can put in a buffer of TRACE_LINE_SIZE, so a
        // longer line is refused unread.
        if (length >= TRACE_LINE_SIZE) {
            snprintf(why, why_size, "line %zu: longer than %zu characters", line_number, TRACE_LINE_SIZE - 1);
            return false;
        }
        // Only the 15 characters of "# corvane trace" are compared; what follows may differ. The
        // length test comes first so that memcmp stays inside a short line. The header then passes
        // through trace_parse as a comment and is not counted.
        if (line_number == 1 && (length < 15 || memcmp(data + at, TRACE_HEADER, 15) != 0)) {
            snprintf(why, why_size, "line 1: not a trace: it does not start with '# corvane trace'");
            return false;
        }
        trace_event event;
        bool is_event = false;
        if (!trace_parse(data + at, length, &event, &is_event, what, sizeof what)) {
            snprintf(why, why_size, "line %zu: %s", line_number, what);
            return false;
        }
        if (is_event)
            ++*events;
        at = end + 1;
    }
    if (line_number == 0) {
        snprintf(why, why_size, "line 1: not a trace: the file is empty");
        return false;
    }
    return true;
}
