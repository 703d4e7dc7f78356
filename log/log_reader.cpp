#include "log/log_reader.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <initializer_list>

#include "platform/handle.h"
#include "platform/printable.h"

namespace {

// Whole numbers of up to 18 digits fit int64_t; far beyond any run.
constexpr size_t MAX_DIGITS = 18;
// A live value's digits before its decimal point; the screen's stay
// within 7.
constexpr size_t MAX_VALUE_DIGITS = 9;
// How much of a bad field a message quotes, and of a column's name.
constexpr size_t MAX_QUOTED = 40;
constexpr size_t MAX_QUOTED_NAME = 32;
// The room the columns not read take of the warning: the rest is kept for
// a note of the log's end.
constexpr size_t COLUMNS_NOTE_ROOM = 160;
// A column of the header that holds no field the reader knows.
constexpr int NOT_READ = -1;
// A line's text takes a byte at most for each byte of the line (its line
// end and separators the fields' ends), and the header's names are kept as
// its line was taken.
static_assert(sizeof(log_reader::text) >= LOG_MAX_LINE && sizeof(log_reader::names) == sizeof(log_reader::text),
              "room for a line's text");
static_assert(sizeof(log_reader::field_at) == (LOG_MAX_COLUMNS + 1) * sizeof(size_t) &&
                  sizeof(log_reader::name_at) == sizeof(log_reader::field_at),
              "room for the ends of every field");
constexpr size_t TIME_LENGTH = 29;      // 2026-12-21T14:03:07.123+01:00
constexpr size_t UTC_TIME_LENGTH = 24;  // 2026-12-21T13:03:07.123Z
constexpr int MAX_FAULT_COUNT = 255;

enum line_result {
    LINE_WHOLE,  // the fields up to a line end
    LINE_CUT,    // the input ended inside the line; the fields before the cut
    LINE_NONE,   // the input ended where a line would begin
    LINE_BAD,    // message set
};

// Where the scanner stands within a line.
enum scan_state {
    // The one state in which a quote opens a quoted field; after a plain byte a quote is a fault.
    AT_FIELD_START,
    IN_PLAIN,
    IN_QUOTED,
    QUOTE_IN_QUOTED,  // a quote inside a quoted field: doubled or the end
    AFTER_CR,
};

void fail(log_reader *r, const char *format, ...) PLATFORM_PRINTF_FORMAT(2, 3);
void warn(log_reader *r, const char *format, ...) PLATFORM_PRINTF_FORMAT(2, 3);

// Only records the message and the flag; the caller must still return its own failure value. The
// flag stays set until the reader is opened again.
void fail(log_reader *r, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    (void)vsnprintf(r->message, sizeof r->message, format, args);
    va_end(args);
    r->failed = true;
}

// Adds a note to the warning, after those before it.
void warn(log_reader *r, const char *format, ...)
{
    size_t n = strlen(r->warning);
    if (n > 0 && n + 3 < sizeof r->warning) {
        memcpy(r->warning + n, "; ", 3);
        n += 2;
    }
    va_list args;
    va_start(args, format);
    (void)vsnprintf(r->warning + n, sizeof r->warning - n, format, args);
    va_end(args);
}

// The next byte of the input, -1 at its end; a failed read sets the message
// and gives -2.
int next_byte(log_reader *r)
{
    // Memory input is one chunk that is already full, so using it up is the end of the input. A
    // file refills the chunk here.
    if (r->chunk_at == r->chunk_size) {
        if (r->at_end || r->file == nullptr) {
            r->at_end = true;
            return -1;
        }
        // Reset before the read, so that at the end of a file both chunk_at and chunk_size are 0
        // and log_read_row sees the input as used up.
        r->chunk_at = 0;
        r->chunk_size = fread(r->chunk, 1, sizeof r->chunk, r->file);
        // A short read is still used; only a read of no bytes ends the input, and ferror then
        // tells a failure from the plain end.
        if (r->chunk_size == 0) {
            r->at_end = true;
            if (ferror(r->file) != 0) {
                fail(r, "cannot read line %ld: %s", r->line, strerror(errno));
                return -2;
            }
            return -1;
        }
    }
    // The bytes are unsigned, so 0xFF comes back as 255 and cannot be mistaken for the -1 of the
    // end.
    const uint8_t *bytes = r->file == nullptr ? r->data : r->chunk;
    return bytes[r->chunk_at++];
}

// Text as a message quotes it, between the quotes that wrap it: cut after
// `most` bytes, each byte as it is shown, a quote doubled as the log writes
// it.
void quote_text(const char *text, size_t length, size_t most, char *to, size_t size)
{
    size_t n = 0;
    for (size_t i = 0; i < length && i < most && n + 2 < size; ++i) {
        if (text[i] == '"')
            to[n++] = '"';
        to[n++] = shown_byte(text[i]);
    }
    to[n] = '\0';
    if (length > most && n + 4 < size)
        memcpy(to + n, "...", 4);
}

const char *column_name(const log_reader *r, size_t column) { return r->names + r->name_at[column]; }

size_t column_name_length(const log_reader *r, size_t column)
{
    return r->name_at[column + 1] - r->name_at[column] - 1;
}

// The field being taken is the one after the fields ended so far.
void fail_open_quote(log_reader *r)
{
    if (r->fields >= (r->header_read ? r->columns : LOG_MAX_COLUMNS)) {
        fail(r, "line %ld: a quoted field has no closing quote on its line", r->line);
        return;
    }
    char name[MAX_QUOTED_NAME + 4] = "of the header";
    if (r->header_read)
        quote_text(column_name(r, r->fields), column_name_length(r, r->fields), MAX_QUOTED_NAME, name, sizeof name);
    fail(r, "line %ld: the quoted field %zu (%s) has no closing quote on its line", r->line, r->fields + 1,
         name[0] == '\0' ? "no name" : name);
}

// Ends the field being taken; false past the most a header may have. A
// row's count of fields is held to its header's once the row is taken.
bool end_field(log_reader *r, size_t *length)
{
    if (r->fields == LOG_MAX_COLUMNS) {
        fail(r, "line %ld has more than %zu fields", r->line, LOG_MAX_COLUMNS);
        return false;
    }
    r->text[(*length)++] = '\0';
    r->fields += 1;
    r->field_at[r->fields] = *length;
    return true;
}

// Takes one line apart into r->text and r->field_at; r->line is its line.
line_result take_line(log_reader *r)
{
    // Each line overwrites the one before, so field texts are good only until the next call.
    r->fields = 0;
    r->field_at[0] = 0;
    size_t length = 0;  // of r->text
    size_t raw = 0;     // bytes of the input taken
    scan_state state = AT_FIELD_START;
    for (;;) {
        int ch = next_byte(r);
        // fail has already been called in next_byte, with the cause of the read error.
        if (ch == -2)
            return LINE_BAD;
        if (ch == -1 && state == IN_QUOTED) {
            fail_open_quote(r);
            return LINE_BAD;
        }
        // The field the input ended in is not closed, so r->fields counts only those before the
        // cut. A line that ends in a lone carriage return is also cut, but with its last field
        // closed.
        if (ch == -1)
            return raw == 0 ? LINE_NONE : LINE_CUT;
        // Counts the line end too. An input byte adds at most one byte to r->text, so this limit
        // also bounds what is written there.
        if (++raw > LOG_MAX_LINE) {
            fail(r, "line %ld is longer than %zu bytes", r->line, LOG_MAX_LINE);
            return LINE_BAD;
        }
        switch (state) {
        case AT_FIELD_START:
        case IN_PLAIN:
        case QUOTE_IN_QUOTED:
            if (ch == ',' || ch == '\r' || ch == '\n') {
                // A line end closes a field even when nothing came before it, so an empty line
                // yields one field of length 0. Callers recognise it by that.
                if (!end_field(r, &length))
                    return LINE_BAD;
                // A bare line feed is accepted as a line end, as well as CRLF.
                if (ch == '\n')
                    return LINE_WHOLE;
                state = ch == ',' ? AT_FIELD_START : AFTER_CR;
            } else if (state == QUOTE_IN_QUOTED && ch == '"') {
                // A doubled quote stands for one: the input "a""b" gives a, then this quote on the
                // second of the pair, then b.
                r->text[length++] = '"';
                state = IN_QUOTED;
            } else if (state == QUOTE_IN_QUOTED) {
                fail(r, "line %ld: a closing quote followed by something other than a comma or the line end", r->line);
                return LINE_BAD;
            } else if (ch == '"') {
                if (state == IN_PLAIN) {
                    fail(r, "line %ld: a quote inside a field that does not begin with one", r->line);
                    return LINE_BAD;
                }
                state = IN_QUOTED;
            } else {
                r->text[length++] = static_cast<char>(ch);
                state = IN_PLAIN;
            }
            break;
        case IN_QUOTED:
            // No field of a pass log holds a line end: a quote left open
            // ends at its line, not at the end of the file.
            if (ch == '"') {
                state = QUOTE_IN_QUOTED;
            } else if (ch == '\r' || ch == '\n') {
                fail_open_quote(r);
                return LINE_BAD;
            } else {
                r->text[length++] = static_cast<char>(ch);
            }
            break;
        case AFTER_CR:
            if (ch != '\n') {
                fail(r, "line %ld: a carriage return not followed by a line feed", r->line);
                return LINE_BAD;
            }
            return LINE_WHOLE;
        }
    }
}

const char *field_text(const log_reader *r, size_t field) { return r->text + r->field_at[field]; }

// The difference of two starts includes the zero byte, hence the - 1. For time,ms the starts are
// 0, 5 and 8, so the lengths are 5 - 0 - 1 = 4 and 8 - 5 - 1 = 2. The field must have been closed
// by end_field.
size_t field_length(const log_reader *r, size_t field) { return r->field_at[field + 1] - r->field_at[field] - 1; }

// The field of the current line in `column`, as a message quotes it.
void quote_field(const log_reader *r, size_t column, char *to, size_t size)
{
    quote_text(field_text(r, column), field_length(r, column), MAX_QUOTED, to, size);
}

void fail_field(log_reader *r, size_t column, int field, const char *expected)
{
    char quoted[2 * MAX_QUOTED + 4];
    quote_field(r, column, quoted, sizeof quoted);
    fail(r, "line %ld: %s is \"%s\", not %s", r->line, log_field_names[field], quoted, expected);
}

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

// A number in the form of its column (a sign where negative_too, the
// column's decimals) but with more whole digits than the column's numbers
// have: too large, not malformed.
bool too_many_digits(const char *text, size_t length, bool negative_too, int decimals, size_t max_digits)
{
    size_t at = negative_too && length > 0 && text[0] == '-' ? 1 : 0;
    const size_t first = at;
    while (at < length && is_digit(text[at]))
        ++at;
    const size_t digits = at - first;
    if (decimals > 0) {
        if (at == length || text[at] != '.')
            return false;
        ++at;
        for (int i = 0; i < decimals; ++i, ++at)
            if (at == length || !is_digit(text[at]))
                return false;
    }
    return at == length && digits > max_digits;
}

// A field whose number is too large for its column.
void fail_too_large(log_reader *r, size_t column, int field, size_t max_digits)
{
    char quoted[2 * MAX_QUOTED + 4];
    quote_field(r, column, quoted, sizeof quoted);
    fail(r, "line %ld: %s is \"%s\": too large (at most %zu digits)", r->line, log_field_names[field], quoted,
         max_digits);
}

// Digits only, 1 to max_digits of them.
bool parse_digits(const char *text, size_t length, size_t max_digits, int64_t *value)
{
    // The length is checked before any arithmetic, so the sum cannot overflow: eighteen nines stay
    // below the int64_t limit of about 9.2 * 10^18. An empty text is refused, and the value is
    // written only on success.
    if (length == 0 || length > max_digits)
        return false;
    int64_t v = 0;
    for (size_t i = 0; i < length; ++i) {
        if (!is_digit(text[i]))
            return false;
        v = v * 10 + (text[i] - '0');
    }
    *value = v;
    return true;
}

// Lower-case letters give -1 like any other byte, so the log has one spelling for each byte.
int hex_digit(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

// Exactly 2 * count upper-case hex digits.
bool parse_hex(const char *text, size_t length, uint8_t *bytes, size_t count)
{
    if (length != 2 * count)
        return false;
    for (size_t i = 0; i < count; ++i) {
        int high = hex_digit(text[2 * i]);
        int low = hex_digit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        // For 4B this is 4 * 16 + 11 = 75. Bytes ahead of a bad digit have been stored by then, so
        // the output counts only when the result is true.
        bytes[i] = static_cast<uint8_t>(high * 16 + low);
    }
    return true;
}

// Up to count pairs of upper-case hex digits, one space between pairs
// (none: an empty field), into bytes with zeros after them; *got says how
// many.
bool parse_spaced_hex(const char *text, size_t length, uint8_t *bytes, size_t count, size_t *got)
{
    memset(bytes, 0, count);
    *got = 0;
    if (length == 0)
        return true;
    if (length % 3 != 2 || length > 3 * count - 1)
        return false;
    const size_t pairs = (length + 1) / 3;
    for (size_t i = 0; i < pairs; ++i) {
        if (i > 0 && text[3 * i - 1] != ' ')
            return false;
        if (!parse_hex(text + 3 * i, 2, &bytes[i], 1))
            return false;
    }
    *got = pairs;
    return true;
}

// The first form always holds every byte; the second the bytes that came.
bool parse_ram(const log_reader *r, const char *text, size_t length, uint8_t *bytes, size_t count, size_t *got)
{
    if (r->form == LOG_FORM_1) {
        *got = count;
        return parse_hex(text, length, bytes, count);
    }
    return parse_spaced_hex(text, length, bytes, count, got);
}

// The decimals each value is printed with, as the screen prints them.
int value_decimals(int id)
{
    // The -1 in the first entry marks the table as not yet filled. The first call fills all of it
    // by formatting a zero for each value and counting the characters after the point, so 0.00
    // gives 2. The reader thus follows a change in format_live_value by itself.
    static int decimals[LIVE_VALUES] = {-1};
    if (decimals[0] < 0) {
        for (int i = 0; i < LIVE_VALUES; ++i) {
            char text[32];
            format_live_value(i, 0.0f, text, sizeof text);
            const char *point = strchr(text, '.');
            decimals[i] = point == nullptr ? 0 : static_cast<int>(strlen(point + 1));
        }
    }
    return decimals[id];
}

// "-12", or with decimals "14.1": a sign, digits, and exactly that many
// decimals.
bool parse_value(const char *text, size_t length, int decimals, double *value)
{
    size_t at = 0;
    bool negative = length > 0 && text[0] == '-';
    if (negative)
        at = 1;
    size_t whole_digits = 0;
    while (at + whole_digits < length && is_digit(text[at + whole_digits]))
        ++whole_digits;
    int64_t whole = 0;
    // At least one digit must stand before the point, so .5 and a lone minus are refused.
    if (!parse_digits(text + at, whole_digits, MAX_VALUE_DIGITS, &whole))
        return false;
    at += whole_digits;
    int64_t fraction = 0;
    int64_t scale = 1;
    if (decimals > 0) {
        if (at == length || text[at] != '.')
            return false;
        at += 1;
        // The rest of the text must be the decimals and nothing more. With one decimal, 14.1
        // leaves one character after the point and passes, while 14.10 leaves two and is refused.
        if (length - at != static_cast<size_t>(decimals) ||
            !parse_digits(text + at, static_cast<size_t>(decimals), MAX_DIGITS, &fraction))
            return false;
        for (int i = 0; i < decimals; ++i)
            scale *= 10;
        at = length;
    }
    // For a value without decimals this refuses whatever follows the digits, a point included.
    if (at != length)
        return false;
    // For 14.1 this is (14 * 10 + 1) / 10. Dividing whole numbers once rounds once, so the result
    // is the double nearest to the written decimal.
    double v = static_cast<double>(whole * scale + fraction) / static_cast<double>(scale);
    *value = negative ? -v : v;
    return true;
}

bool is_leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, because it indexes the table; parse_time tests that first.
int days_in_month(int year, int month)
{
    static const int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : DAYS[month - 1];
}

// Digits at the places of 'd' in the pattern, the other bytes as they stand
// (a '+' in the pattern is either sign).
bool parse_time(const char *text, size_t length, log_time *t)
{
    static const char PATTERN[] = "dddd-dd-ddTdd:dd:dd.ddd+dd:dd";
    static_assert(sizeof PATTERN == TIME_LENGTH + 1, "the time's length");
    // UTC with Z, where the offset was not one of whole minutes within a day.
    const bool utc = length == UTC_TIME_LENGTH && text[UTC_TIME_LENGTH - 1] == 'Z';
    if (length != TIME_LENGTH && !utc)
        return false;
    // With UTC the first 23 bytes are held against the pattern and the Z, already checked, is left
    // out.
    for (size_t i = 0; i < length - (utc ? 1 : 0); ++i) {
        char p = PATTERN[i];
        char ch = text[i];
        if ((p == 'd' && !is_digit(ch)) || (p == '+' && ch != '+' && ch != '-') || (p != 'd' && p != '+' && ch != p))
            return false;
    }
    // Needs no checks of its own, since the loop above has found a digit at each place read here.
    auto number = [text](size_t at, size_t digits) {
        int v = 0;
        for (size_t i = 0; i < digits; ++i)
            v = v * 10 + (text[at + i] - '0');
        return v;
    };
    t->year = number(0, 4);
    t->month = number(5, 2);
    t->day = number(8, 2);
    t->hour = number(11, 2);
    t->minute = number(14, 2);
    t->second = number(17, 2);
    t->millisecond = number(20, 3);
    int offset_hours = utc ? 0 : number(24, 2);
    int offset_minutes = utc ? 0 : number(27, 2);
    // The order matters: the month is known to be in range before days_in_month uses it. A second
    // of 60 is let through, as a leap second is written that way.
    if (t->month < 1 || t->month > 12 || t->day < 1 || t->day > days_in_month(t->year, t->month) || t->hour > 23 ||
        t->minute > 59 || t->second > 60 || offset_hours > 23 || offset_minutes > 59)
        return false;
    // The sign is read from its character and covers hours and minutes together: -03:30 gives -(3
    // * 60 + 30) = -210, and -00:30 keeps its sign although its hours are 0.
    t->offset_minutes = (offset_hours * 60 + offset_minutes) * (!utc && text[23] == '-' ? -1 : 1);
    return true;
}

// One record: CODE:STATUS:AUX1:AUX2:COUNT, or CODE:STATUS:COUNT in the
// first form (its aux bytes were not kept).
bool parse_record(const log_reader *r, const char *text, size_t length, error_record *record)
{
    const size_t hex_fields = r->form == LOG_FORM_1 ? 2 : 4;
    uint8_t bytes[4] = {};
    // Each hex field takes three characters, two digits and a colon. In 1C:04:00:00:3 the four
    // fields fill 0 to 11 and the count starts at 12. The length test comes first, so the colon
    // looked at lies inside the text.
    for (size_t i = 0; i < hex_fields; ++i)
        if (length < 3 * i + 3 || text[3 * i + 2] != ':' || !parse_hex(text + 3 * i, 2, &bytes[i], 1))
            return false;
    const size_t at = 3 * hex_fields;
    int64_t count = 0;
    // The first test also keeps length - at from wrapping when the text ends at the last colon.
    if (length <= at || !parse_digits(text + at, length - at, 3, &count) || count > MAX_FAULT_COUNT)
        return false;
    // The aux bytes of a first-form record are set to 0, so r->form is needed to tell them from
    // zeros that were logged.
    if (r->form == LOG_FORM_1)
        *record = error_record{bytes[0], bytes[1], 0, 0, static_cast<uint8_t>(count)};
    else
        *record = error_record{bytes[0], bytes[1], bytes[2], bytes[3], static_cast<uint8_t>(count)};
    return true;
}

// Empty, or LOG_ECU_TEXTS texts of printable ASCII, 12 bytes at most each,
// between separators.
bool parse_ecu_id(const char *text, size_t length, log_row *row)
{
    // Relies on row->ecu_id having been zeroed, as check_fields does: an empty text, as between
    // two separators in a row, gets no zero byte written here.
    size_t which = 0;
    size_t n = 0;
    for (size_t i = 0; i < length; ++i) {
        const char ch = text[i];
        if (ch == LOG_ECU_ID_SEPARATOR) {
            if (++which == LOG_ECU_TEXTS)
                return false;
            n = 0;
        } else if (ch < 0x20 || ch > 0x7E || n + 1 == LOG_ECU_TEXT_SIZE) {
            // Refusing at this length keeps the last byte of the array for the closing zero.
            return false;
        } else {
            row->ecu_id[which][n++] = ch;
            row->ecu_id[which][n] = '\0';
        }
    }
    // The number of separators must be exact, so a field with too few texts is refused unless it
    // is empty.
    return length == 0 || which == LOG_ECU_TEXTS - 1;
}

bool parse_source(const char *text, size_t length, log_source *source)
{
    // The names come from log_source_name, so a new source needs an entry in this list as well as
    // a name there.
    for (log_source s : {LOG_SOURCE_NOT_SAID, LOG_SOURCE_PORT, LOG_SOURCE_SIMULATOR, LOG_SOURCE_REPLAY}) {
        const char *name = log_source_name(s);
        if (length == strlen(name) && memcmp(text, name, length) == 0) {
            *source = s;
            return true;
        }
    }
    return false;
}

bool check_faults(log_reader *r, size_t column, log_row *row)
{
    const char *text = field_text(r, column);
    size_t length = field_length(r, column);
    row->fault_count = 0;
    if (length == 0) {
        row->faults_kind = LOG_FAULTS_NOT_READ;
        return true;
    }
    if (length == 4 && memcmp(text, "none", 4) == 0) {
        row->faults_kind = LOG_FAULTS_EMPTY;
        return true;
    }
    row->faults_kind = LOG_FAULTS_READ;
    size_t start = 0;
    for (;;) {
        const char *space = static_cast<const char *>(memchr(text + start, ' ', length - start));
        size_t end = space == nullptr ? length : static_cast<size_t>(space - text);
        if (row->fault_count == LOG_MAX_FAULTS) {
            fail(r, "line %ld: faults holds more than %zu records", r->line, LOG_MAX_FAULTS);
            return false;
        }
        if (!parse_record(r, text + start, end - start, &row->faults[row->fault_count])) {
            fail_field(r, column, LOG_FAULTS,
                       r->form == LOG_FORM_1 ? "empty, none or records such as 1C:04:3 05:00:70"
                                             : "empty, none or records such as 1C:04:00:00:3 05:00:12:34:70");
            return false;
        }
        row->fault_count += 1;
        if (space == nullptr)
            return true;
        start = end + 1;
    }
}

// Checks and takes the first `fields` fields of the current line, each by
// its column's name; the fields of columns not read are left as they are.
bool check_fields(log_reader *r, log_row *row, size_t fields)
{
    memset(row->ecu_id, 0, sizeof row->ecu_id);
    row->source = LOG_SOURCE_NOT_SAID;
    row->alarm_count = 0;
    for (size_t column = 0; column < fields; ++column) {
        const int f = r->column_field[column];
        if (f == NOT_READ)
            continue;
        const char *text = field_text(r, column);
        size_t length = field_length(r, column);
        bool ok = true;
        const char *expected = "a whole number";
        if (f == LOG_TIME) {
            ok = parse_time(text, length, &row->time);
            if (ok)
                memcpy(row->time_text, text, length + 1);
            expected = "a time such as 2026-12-21T14:03:07.123+01:00";
        } else if (f == LOG_MS) {
            ok = parse_digits(text, length, MAX_DIGITS, &row->ms);
        } else if (f == LOG_PASS) {
            ok = parse_digits(text, length, MAX_DIGITS, &row->pass);
        } else if (f < LOG_RAM_2000) {
            int id = f - LOG_FIRST_VALUE;
            int decimals = value_decimals(id);
            // Empty: the pass's reply for the value's area did not come whole.
            if (length == 0)
                row->values[id] = std::nan("");
            else
                ok = parse_value(text, length, decimals, &row->values[id]);
            expected = decimals == 0   ? "a whole number"
                       : decimals == 1 ? "a number with one decimal"
                                       : "a number with two decimals";
        } else if (f == LOG_RAM_2000) {
            ok = parse_ram(r, text, length, row->ram_2000, sizeof row->ram_2000, &row->ram_2000_received);
            expected = r->form == LOG_FORM_1 ? "20 upper-case hex digits"
                                             : "10 bytes or fewer such as 06 16 4B 00 00 00 00 00 00 00";
        } else if (f == LOG_RAM_2010) {
            ok = parse_ram(r, text, length, row->ram_2010, sizeof row->ram_2010, &row->ram_2010_received);
            expected =
                r->form == LOG_FORM_1 ? "14 upper-case hex digits" : "7 bytes or fewer such as 00 80 00 00 00 00 00";
        } else if (f == LOG_FAILED) {
            ok = parse_digits(text, length, MAX_DIGITS, &row->failed);
        } else if (f == LOG_FAULTS) {
            if (!check_faults(r, column, row))
                return false;
        } else if (f == LOG_CLEARED) {
            ok = length == 1 && (text[0] == '0' || text[0] == '1');
            row->cleared = ok && text[0] == '1';
            expected = "0 or 1";
        } else if (f == LOG_ECU_ID) {
            ok = parse_ecu_id(text, length, row);
            expected = "empty or three texts between | such as 0261204947|1267357092|V4.2 R1002";
        } else if (f == LOG_ALARM) {
            char why[LOG_MESSAGE_SIZE];
            const int count = log_alarm_field_parse(text, length, row->alarms, LOG_ALARMS_MAX, why, sizeof why);
            ok = count >= 0;
            row->alarm_count = ok ? static_cast<size_t>(count) : 0;
            expected = "empty or alarms such as water_temp_c>105 battery_v<12";
        } else {
            ok = parse_source(text, length, &row->source);
            expected = "empty, port, simulator or replay";
        }
        const bool counted = f == LOG_MS || f == LOG_PASS || f == LOG_FAILED;
        const bool a_value = f >= LOG_FIRST_VALUE && f < LOG_RAM_2000;
        const size_t most = counted ? MAX_DIGITS : MAX_VALUE_DIGITS;
        const int decimals = a_value ? value_decimals(f - LOG_FIRST_VALUE) : 0;
        if (!ok && (counted || a_value) && too_many_digits(text, length, a_value, decimals, most)) {
            fail_too_large(r, column, f, most);
            return false;
        }
        if (!ok) {
            fail_field(r, column, f, expected);
            return false;
        }
    }
    return true;
}

// The log_field a header names, or NOT_READ.
int field_named(const char *name, size_t length)
{
    for (int f = 0; f < LOG_KNOWN_FIELDS; ++f)
        if (length == strlen(log_field_names[f]) && memcmp(name, log_field_names[f], length) == 0)
            return f;
    return NOT_READ;
}

bool same_name(const log_reader *r, size_t a, size_t b)
{
    const size_t length = column_name_length(r, a);
    return length == column_name_length(r, b) && memcmp(column_name(r, a), column_name(r, b), length) == 0;
}

// An earlier column of the same name as `column`, or `column` itself when
// there is none; a column without a name shares it with none.
size_t earlier_of_name(const log_reader *r, size_t column)
{
    if (column_name_length(r, column) == 0)
        return column;
    for (size_t c = 0; c < column; ++c)
        if (same_name(r, c, column))
            return c;
    return column;
}

// Names the columns not read, once, in the warning: each by its name, or
// by its place where the header gives none; as many as the room takes.
void note_columns_not_read(log_reader *r)
{
    size_t count = 0;
    for (size_t c = 0; c < r->columns; ++c)
        count += r->column_field[c] == NOT_READ ? 1 : 0;
    if (count == 0)
        return;
    char list[COLUMNS_NOTE_ROOM];
    size_t n = 0;
    size_t listed = 0;
    for (size_t c = 0; c < r->columns; ++c) {
        if (r->column_field[c] != NOT_READ)
            continue;
        char item[2 * MAX_QUOTED_NAME + 8];
        if (column_name_length(r, c) == 0) {
            (void)snprintf(item, sizeof item, "%zu (no name)", c + 1);
        } else {
            char quoted[2 * MAX_QUOTED_NAME + 4];
            quote_text(column_name(r, c), column_name_length(r, c), MAX_QUOTED_NAME, quoted, sizeof quoted);
            (void)snprintf(item, sizeof item, "'%s'", quoted);
        }
        const char *between = listed == 0 ? "" : listed + 1 == count ? " and " : ", ";
        // Room for this one and for the count of those left after it.
        if (n + strlen(between) + strlen(item) + 24 > sizeof list)
            break;
        n += static_cast<size_t>(snprintf(list + n, sizeof list - n, "%s%s", between, item));
        listed += 1;
    }
    if (listed < count)
        (void)snprintf(list + n, sizeof list - n, " and %zu more", count - listed);
    warn(r, "line 1: column%s %s %s not read", count == 1 ? "" : "s", list, count == 1 ? "is" : "are");
}

// The header: each column is the field it names, in whatever order. A name
// the reader does not know is a column not read, and so is one without a
// name; a name given twice is refused. With ecu_id and source the log is of
// today's form, with neither of Corvane 1.0.0's, and a header without a
// column of its form is refused, naming it.
bool check_header(log_reader *r)
{
    line_result taken = take_line(r);
    if (taken == LINE_BAD)
        return false;
    if (taken == LINE_NONE) {
        fail(r, "line 1: no header: the log is empty");
        return false;
    }
    if (r->fields > 0 && field_length(r, 0) >= 3 && memcmp(field_text(r, 0), "\xEF\xBB\xBF", 3) == 0) {
        fail(r, "line 1 begins with a byte-order mark; a pass log has none");
        return false;
    }
    r->columns = r->fields;
    memcpy(r->names, r->text, r->field_at[r->fields]);
    memcpy(r->name_at, r->field_at, (r->fields + 1) * sizeof r->field_at[0]);
    int column_of[LOG_KNOWN_FIELDS];
    for (int &c : column_of)
        c = -1;
    bool known = false;  // a column holds a field of the log
    size_t twice = 0;    // the second column of a name given twice, or 0
    for (size_t c = 0; c < r->columns; ++c) {
        const int f = field_named(column_name(r, c), column_name_length(r, c));
        r->column_field[c] = f;
        if (twice == 0 && earlier_of_name(r, c) != c)
            twice = c;
        if (f != NOT_READ && column_of[f] < 0) {
            column_of[f] = static_cast<int>(c);
            known = true;
        }
    }
    if (!known && r->columns > 0) {
        char quoted[MAX_QUOTED + 4];
        quote_field(r, 0, quoted, sizeof quoted);
        fail(r, "line 1 is not the header of a pass log: field 1 is \"%s\", not \"%s\"", quoted, log_field_names[0]);
        return false;
    }
    if (twice != 0) {
        char quoted[2 * MAX_QUOTED_NAME + 4];
        quote_text(column_name(r, twice), column_name_length(r, twice), MAX_QUOTED_NAME, quoted, sizeof quoted);
        fail(r, "line 1 names the column '%s' twice: fields %zu and %zu", quoted, earlier_of_name(r, twice) + 1,
             twice + 1);
        return false;
    }
    if (taken == LINE_CUT) {
        fail(r, "line 1, the header, is cut short (no line end)");
        return false;
    }
    r->form = column_of[LOG_ECU_ID] >= 0 || column_of[LOG_SOURCE] >= 0 ? LOG_FORM_2 : LOG_FORM_1;
    r->alarm_column = column_of[LOG_ALARM] >= 0;
    const int needed = r->form == LOG_FORM_2 ? LOG_FIELDS : LOG_FIRST_FORM_FIELDS;
    int first_missing = NOT_READ;
    size_t missing = 0;
    for (int f = 0; f < needed; ++f)
        if (column_of[f] < 0 && missing++ == 0)
            first_missing = f;
    if (missing > 0) {
        char others[48] = "";
        if (missing > 1)
            (void)snprintf(others, sizeof others, " and %zu other%s", missing - 1, missing > 2 ? "s" : "");
        fail(r, "line 1 is not the header of a pass log: it has no column '%s'%s", log_field_names[first_missing],
             others);
        return false;
    }
    note_columns_not_read(r);
    r->line += 1;
    return true;
}

// An empty line: the end of the log, with a warning, when only empty lines
// follow it (an editor's last line end); otherwise a fault.
log_result end_at_empty_line(log_reader *r)
{
    const long first = r->line;
    for (;;) {
        r->line += 1;
        line_result taken = take_line(r);
        if (taken == LINE_BAD)
            return LOG_ERROR;
        if (taken == LINE_NONE)
            break;
        if (taken == LINE_CUT || r->fields != 1 || field_length(r, 0) != 0) {
            r->line = first;
            fail(r, "line %ld is empty", first);
            return LOG_ERROR;
        }
    }
    if (r->line - first == 1)
        warn(r, "line %ld, the last, is empty: skipped", first);
    else
        warn(r, "line %ld and the %ld after it, the last, are empty: skipped", first, r->line - 1 - first);
    return LOG_END;
}

}  // namespace

const char *log_source_name(log_source source)
{
    switch (source) {
    case LOG_SOURCE_NOT_SAID: return "";
    case LOG_SOURCE_PORT: return "port";
    case LOG_SOURCE_SIMULATOR: return "simulator";
    case LOG_SOURCE_REPLAY: return "replay";
    }
    // Reached only by a value that is none of the enumerators.
    return "";
}

// Clears everything, so a reader that failed can be used again. The file is read from where it
// stands, and reading to the end does not close it.
void log_reader_open_file(log_reader *reader, FILE *file)
{
    memset(reader, 0, sizeof *reader);
    reader->file = file;
    reader->line = 1;
}

void log_reader_open_memory(log_reader *reader, const void *data, size_t size)
{
    memset(reader, 0, sizeof *reader);
    // Only the pointer is kept, so the data must stay in place and unchanged until the last row is
    // read.
    reader->data = static_cast<const uint8_t *>(data);
    reader->chunk_size = size;
    reader->line = 1;
}

log_result log_read_row(log_reader *r, log_row *row)
{
    if (r->failed)
        return LOG_ERROR;
    if (!r->header_read) {
        if (!check_header(r))
            return LOG_ERROR;
        r->header_read = true;
    }
    if (r->at_end && r->chunk_at == r->chunk_size)
        return LOG_END;
    line_result taken = take_line(r);
    if (taken == LINE_BAD)
        return LOG_ERROR;
    if (taken == LINE_NONE)
        return LOG_END;
    row->line = r->line;
    if (taken == LINE_CUT) {
        // What stands before the cut must still be sound.
        if (r->fields > r->columns) {
            fail(r, "line %ld has more than %zu fields", r->line, r->columns);
            return LOG_ERROR;
        }
        if (!check_fields(r, row, r->fields))
            return LOG_ERROR;
        warn(r, "line %ld is cut short (no line end): skipped", r->line);
        r->line += 1;
        return LOG_END;
    }
    if (r->fields == 1 && field_length(r, 0) == 0)
        return end_at_empty_line(r);
    if (r->fields != r->columns) {
        fail(r, "line %ld has %zu fields, not %zu", r->line, r->fields, r->columns);
        return LOG_ERROR;
    }
    if (!check_fields(r, row, r->fields))
        return LOG_ERROR;
    if (r->have_previous && row->ms < r->previous_ms) {
        fail(r, "line %ld: ms %lld is less than %lld on the line before", r->line, static_cast<long long>(row->ms),
             static_cast<long long>(r->previous_ms));
        return LOG_ERROR;
    }
    if (r->have_previous && row->pass <= r->previous_pass) {
        fail(r, "line %ld: pass %lld does not follow pass %lld on the line before", r->line,
             static_cast<long long>(row->pass), static_cast<long long>(r->previous_pass));
        return LOG_ERROR;
    }
    r->have_previous = true;
    r->previous_ms = row->ms;
    r->previous_pass = row->pass;
    r->line += 1;
    return LOG_ROW;
}
