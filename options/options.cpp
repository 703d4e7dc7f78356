// The reading of a command line against option rows, and the Options
// section of the help made from them.
#include "options/options.h"

#include <cstdio>
#include <cstring>

#include "platform/number.h"
#include "platform/printable.h"

namespace {

// The help's column: after the widest option, or after this many
// characters, so that a help line of 54 still ends before column 80; an
// option wider than that has its help on the next line.
constexpr size_t MAX_OPTION_WIDTH = 21;
// Has to equal the blanks spelled out at the start of the "  %-*s" format in option_help, or the
// help texts no longer line up.
constexpr size_t INDENT = 2;
constexpr size_t GAP = 2;

// A null long_name marks a heading, while "" is the row for "--". Callers test this before they
// pass long_name to strlen or read its first character.
bool is_heading(const option_row &row) { return row.long_name == nullptr; }

bool takes_value(const option_row &row) { return row.kind != OPTION_SWITCH; }

bool shown(const option_row &row, option_help_rows which)
{
    return which == OPTION_HELP_ALL || (row.flags & OPTION_HIDDEN) == 0;
}

// The name of a row's value in the help.
const char *value_name(const option_row &row)
{
    if (row.value_name != nullptr)
        return row.value_name;
    switch (row.kind) {
    case OPTION_SWITCH: return nullptr;
    case OPTION_FILE: return "FILE";
    case OPTION_NUMBER: return "N";
    case OPTION_MS: return "MS";
    case OPTION_US: return "US";
    case OPTION_SECONDS: return "SECS";
    case OPTION_BYTE: return "BYTE";
    case OPTION_TEXT: return "VALUE";
    }
    return "VALUE";
}

const option_row *find_long(const option_row *rows, size_t count, const char *name, size_t length, bool negated)
{
    if (length == 0)
        return nullptr;
    for (size_t i = 0; i < count; ++i) {
        const option_row &row = rows[i];
        if (is_heading(row) || (negated && (row.flags & OPTION_NEGATABLE) == 0))
            continue;
        if (strlen(row.long_name) == length && strncmp(row.long_name, name, length) == 0)
            return &row;
    }
    return nullptr;
}

const option_row *find_short(const option_row *rows, size_t count, char name)
{
    // A lone "-" arrives here as '\0', which would otherwise match the first row that has no short
    // name.
    if (name == '\0')
        return nullptr;
    for (size_t i = 0; i < count; ++i)
        if (!is_heading(rows[i]) && rows[i].short_name == name)
            return &rows[i];
    return nullptr;
}

// Returns ARG_WRONG so that a caller can report and leave in one statement. The format must hold
// exactly one %s.
option_step wrong(option_found *found, const char *format, const char *quoted)
{
    snprintf(found->error, sizeof found->error, format, quoted);
    return ARG_WRONG;
}

option_step unknown(option_found *found, const char *argument)
{
    char quoted[OPTION_QUOTED_SIZE];
    option_quote(argument, strlen(argument), quoted, sizeof quoted);
    return wrong(found, "unknown option '%s'", quoted);
}

// "--name", "--no-name", "--name=VALUE" or "--name VALUE".
option_step read_long(option_reader *reader, const option_row *rows, size_t count, const char *argument,
                      option_found *found)
{
    const char *name = argument + 2;
    const char *equals = strchr(name, '=');
    const size_t length = equals != nullptr ? static_cast<size_t>(equals - name) : strlen(name);
    option_quote(argument, length + 2, found->name, sizeof found->name);
    const option_row *row = find_long(rows, count, name, length, false);
    if (row == nullptr && length > 3 && strncmp(name, "no-", 3) == 0) {
        row = find_long(rows, count, name + 3, length - 3, true);
        found->negated = row != nullptr;
    }
    if (row == nullptr)
        return unknown(found, argument);
    found->row = row;
    const bool with_value = takes_value(*row) && !found->negated;
    if (equals != nullptr) {
        if (!with_value)
            return wrong(found, "option '%s' takes no value", found->name);
        found->value = equals + 1;
    } else if (with_value) {
        if (reader->next == reader->argc)
            return wrong(found, "option '%s' needs a value", found->name);
        found->value = reader->argv[reader->next++];
    }
    return ARG_OPTION;
}

// "-n", "-nVALUE" or "-n VALUE".
option_step read_short(option_reader *reader, const option_row *rows, size_t count, const char *argument,
                       option_found *found)
{
    const option_row *row = find_short(rows, count, argument[1]);
    if (row == nullptr || (!takes_value(*row) && argument[2] != '\0'))
        return unknown(found, argument);
    option_quote(argument, 2, found->name, sizeof found->name);
    found->row = row;
    if (!takes_value(*row))
        return ARG_OPTION;
    if (argument[2] == '=') {
        // "-o=FILE" is no form of ours: taken as written it would name a
        // file "=FILE".
        if (row->long_name[0] == '\0')
            return wrong(found, "option '%s' takes its value without '='", found->name);
        // A short option's name is two bytes; the bounds tell the compiler.
        snprintf(found->error, sizeof found->error,
                 "option '%.8s' takes its value without '=': %.8s VALUE or --%.40s=VALUE", found->name, found->name,
                 row->long_name);
        return ARG_WRONG;
    }
    if (argument[2] != '\0') {
        found->value = argument + 2;
    } else {
        if (reader->next == reader->argc)
            return wrong(found, "option '%s' needs a value", found->name);
        found->value = reader->argv[reader->next++];
    }
    return ARG_OPTION;
}

// The range a number of the row's kind is read in.
number_rule number_rule_of(const option_row &row)
{
    number_rule rule{NUMBER_DECIMAL_OR_HEX, row.min, row.max, 0, nullptr};
    switch (row.kind) {
    case OPTION_NUMBER:
        if (rule.max == 0)
            rule.max = UINT32_MAX;
        break;
    case OPTION_MS:
        if (rule.max == 0)
            rule.max = UINT32_MAX / 1000;
        rule.unit = "ms";
        break;
    case OPTION_US:
        if (rule.max == 0)
            rule.max = UINT32_MAX;
        rule.unit = "us";
        break;
    case OPTION_SECONDS:
        rule.base = NUMBER_DECIMAL;
        rule.decimals = 6;
        if (rule.max == 0)
            rule.max = UINT64_MAX;
        rule.unit = "s";
        break;
    case OPTION_BYTE:
        if (rule.max == 0 || rule.max > 0xFF)
            rule.max = 0xFF;
        break;
    case OPTION_SWITCH:
    case OPTION_FILE:
    case OPTION_TEXT: break;
    }
    return rule;
}

// The option found is the row's: refused when it is given again, else its
// value checked and written where the row says.
option_step take_option(option_reader *reader, const option_row *rows, option_found *found)
{
    const option_row &row = *found->row;
    const size_t index = static_cast<size_t>(&row - rows);
    if (row.kind != OPTION_SWITCH && (row.flags & OPTION_REPEATABLE) == 0 && reader->seen[index])
        return wrong(found, "option '%s' is given twice", found->name);
    reader->seen[index] = true;
    switch (row.kind) {
    case OPTION_SWITCH:
        if (row.to != nullptr)
            *static_cast<bool *>(row.to) = !found->negated;
        return ARG_OPTION;
    case OPTION_FILE:
        if (found->value[0] == '\0')
            return wrong(found, "option '%s' needs a file name", found->name);
        if (row.to != nullptr)
            *static_cast<const char **>(row.to) = found->value;
        return ARG_OPTION;
    case OPTION_TEXT:
        if (row.to != nullptr)
            *static_cast<const char **>(row.to) = found->value;
        return ARG_OPTION;
    case OPTION_NUMBER:
    case OPTION_MS:
    case OPTION_US:
    case OPTION_SECONDS:
    case OPTION_BYTE: break;
    }
    char why[NUMBER_WHY_SIZE];
    uint64_t number = 0;
    if (!number_read(found->value, strlen(found->value), number_rule_of(row), &number, why, sizeof why))
        return option_refuse_value(found, why);
    if (row.kind == OPTION_MS)
        number *= 1000;
    if (row.to == nullptr)
        return ARG_OPTION;
    switch (row.kind) {
    case OPTION_SECONDS: *static_cast<uint64_t *>(row.to) = number; break;
    case OPTION_BYTE: *static_cast<uint8_t *>(row.to) = static_cast<uint8_t>(number); break;
    case OPTION_NUMBER:
    case OPTION_MS:
    case OPTION_US: *static_cast<uint32_t *>(row.to) = static_cast<uint32_t>(number); break;
    case OPTION_SWITCH:
    case OPTION_FILE:
    case OPTION_TEXT: break;
    }
    return ARG_OPTION;
}

// The option's part of its help line: "-n, --[no-]name VALUE".
void option_left(const option_row &row, char *to, size_t size)
{
    if (row.long_name[0] == '\0') {
        snprintf(to, size, "--");
        return;
    }
    char short_part[8] = "";
    if (row.short_name != '\0')
        snprintf(short_part, sizeof short_part, "-%c, ", row.short_name);
    const char *value = value_name(row);
    snprintf(to, size, "%s--%s%s%s%s", short_part, (row.flags & OPTION_NEGATABLE) != 0 ? "[no-]" : "", row.long_name,
             value != nullptr ? " " : "", value != nullptr ? value : "");
}

// Whether a row shown follows the heading at `heading` before the next.
bool heads_a_shown_row(const option_row *rows, size_t count, size_t heading, option_help_rows which)
{
    for (size_t i = heading + 1; i < count && !is_heading(rows[i]); ++i)
        if (shown(rows[i], which))
            return true;
    return false;
}

// Appends text to the zero-ended *to; false when it did not fit.
bool append(char *to, size_t size, size_t *used, const char *format, int width, const char *text)
{
    // The format must take an int and then a string: the int is the field width in "%*s" and the
    // number of bytes to copy in "%.*s".
    int n = snprintf(to + *used, size - *used, format, width, text);
    // snprintf returns the length the whole text needs. With 10 bytes left, a text of 10 writes 9
    // and the zero, returns 10 and counts as not fitting.
    if (n < 0 || static_cast<size_t>(n) >= size - *used) {
        *used = size - 1;
        return false;
    }
    *used += static_cast<size_t>(n);
    return true;
}

}  // namespace

void option_reader_start(option_reader *reader, int argc, char **argv)
{
    reader->argc = argc;
    reader->argv = argv;
    reader->next = 1;
    reader->options_over = false;
    for (bool &seen : reader->seen)
        seen = false;
}

option_step option_next(option_reader *reader, const option_row *rows, size_t count, option_found *found)
{
    found->row = nullptr;
    found->value = nullptr;
    found->negated = false;
    found->name[0] = '\0';
    found->error[0] = '\0';
    if (reader->next >= reader->argc)
        return ARG_END;
    const char *argument = reader->argv[reader->next++];
    if (!reader->options_over && strcmp(argument, "--") == 0) {
        reader->options_over = true;
        if (reader->next >= reader->argc)
            return ARG_END;
        argument = reader->argv[reader->next++];
    }
    if (reader->options_over || argument[0] != '-') {
        found->value = argument;
        return ARG_OPERAND;
    }
    if (count > OPTION_ROWS_MAX)
        return wrong(found, "%s", "the program has more option rows than the reading holds");
    const option_step step = argument[1] == '-' ? read_long(reader, rows, count, argument, found)
                                                : read_short(reader, rows, count, argument, found);
    return step == ARG_OPTION ? take_option(reader, rows, found) : step;
}

option_step option_refuse_value(option_found *found, const char *why)
{
    char quoted[OPTION_QUOTED_SIZE];
    const char *value = found->value != nullptr ? found->value : "";
    option_quote(value, strlen(value), quoted, sizeof quoted);
    snprintf(found->error, sizeof found->error, "bad value for '%s': '%s': %s", found->name, quoted, why);
    return ARG_WRONG;
}

void option_refuse_operand(const char *what, const char *operand, char *to, size_t size)
{
    char quoted[OPTION_QUOTED_SIZE];
    option_quote(operand, strlen(operand), quoted, sizeof quoted);
    snprintf(to, size, "one %s at a time; a second: '%s'", what, quoted);
}

void option_quote(const char *argument, size_t length, char *to, size_t size)
{
    if (size == 0)
        return;
    size_t n = 0;
    // The last condition keeps a byte for the zero. The zero of argument also ends the copy, so
    // length may exceed the string.
    for (size_t i = 0; i < length && i < OPTION_QUOTED_MAX && argument[i] != '\0' && n + 1 < size; ++i) {
        to[n++] = shown_byte(argument[i]);
    }
    to[n] = '\0';
    // Dots need both a length over the limit and that many bytes really there. 60 characters,
    // "..." and the zero fill OPTION_QUOTED_SIZE exactly.
    if (length > OPTION_QUOTED_MAX && strnlen(argument, OPTION_QUOTED_MAX + 1) > OPTION_QUOTED_MAX)
        snprintf(to + n, size - n, "...");
}

bool option_help(const option_row *rows, size_t count, option_help_rows which, char *to, size_t size)
{
    if (size == 0)
        return false;
    size_t used = strnlen(to, size - 1);
    to[used] = '\0';
    char left[80];
    size_t width = 0;
    for (size_t i = 0; i < count; ++i) {
        if (is_heading(rows[i]) || !shown(rows[i], which))
            continue;
        option_left(rows[i], left, sizeof left);
        const size_t length = strlen(left);
        if (length > width)
            width = length <= MAX_OPTION_WIDTH ? length : MAX_OPTION_WIDTH;
    }
    const int column = static_cast<int>(INDENT + width + GAP);
    bool fitted = true;
    for (size_t i = 0; i < count && fitted; ++i) {
        const option_row &row = rows[i];
        if (is_heading(row)) {
            if (shown(row, which) && heads_a_shown_row(rows, count, i, which))
                fitted = append(to, size, &used, "%*s", 0, row.help) && append(to, size, &used, "%*s", 0, "\n");
            continue;
        }
        if (!shown(row, which))
            continue;
        option_left(row, left, sizeof left);
        fitted = append(to, size, &used, "  %-*s", static_cast<int>(width), left);
        if (strlen(left) > width)
            fitted = fitted && append(to, size, &used, "\n%*s", column, "");
        else
            fitted = fitted && append(to, size, &used, "%*s", static_cast<int>(GAP), "");
        // The help line by line, each further one under the first.
        const char *line = row.help;
        while (fitted) {
            const char *end = strchr(line, '\n');
            const int length = end != nullptr ? static_cast<int>(end - line) : static_cast<int>(strlen(line));
            fitted = append(to, size, &used, "%.*s\n", length, line);
            if (end == nullptr)
                break;
            line = end + 1;
            fitted = fitted && append(to, size, &used, "%*s", column, "");
        }
    }
    return fitted;
}
