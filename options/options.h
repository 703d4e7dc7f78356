// Command lines read against a table of option rows: each row names an
// option, says what its value is and where it goes, and carries its help
// line; the reading checks the value, writes it and says in one line what
// is wrong, and the Options section of --help is made from the same rows.
// The standard library and the platform's printable and number rules only,
// so every program can take it.
//
// The forms read: "--name", "--name=VALUE", "--name VALUE", "-n",
// "-nVALUE", "-n VALUE", "--no-name" for a row that may be negated, and
// "--" ending the options. No abbreviations, no bundled short options: an
// argument names one option whole or is refused. "-n=VALUE" is refused
// too: a value that begins with '=' follows "-n" as an argument of its own.
// Options and operands may stand in any order.
#pragma once

#include <cstddef>
#include <cstdint>

// What an option's value is, and what its destination (the row's `to`)
// must be.
enum option_kind {
    OPTION_SWITCH,   // no value; bool: true, or false for "--no-NAME"
    OPTION_FILE,     // a file name, not empty; const char *
    OPTION_NUMBER,   // a whole number from min to max, decimal or hex after 0x; uint32_t
    OPTION_MS,       // a time in whole milliseconds up to max; kept in microseconds, uint32_t
    OPTION_US,       // a time in microseconds up to max; uint32_t
    OPTION_SECONDS,  // a time in seconds to the microsecond ("0.5"), min and max in
                     // microseconds; kept in microseconds, uint64_t
    OPTION_BYTE,     // 0 to 255, decimal or hex after 0x; uint8_t
    OPTION_TEXT,     // any text, which the program checks; const char *
};

enum option_flags : unsigned {
    OPTION_NEGATABLE = 1u << 0,   // a switch also read as "--no-NAME"; shown as "--[no-]NAME"
    OPTION_REPEATABLE = 1u << 1,  // may be given more than once, each value handed back;
                                  // any other option with a value is refused the second time
    OPTION_HIDDEN = 1u << 2,      // left out of the short help: the manual page has it (a
                                  // heading too, and the rows under it stay)
};

struct option_row {
    // The program's own number for the option, handed back when it is found.
    int id;
    // After the "--". A heading row has none: its help is the heading. The
    // row for "--" itself is "" and is never found by the reading.
    const char *long_name;
    // After the '-'; 0 for none.
    char short_name;
    option_kind kind;
    // Where the value is written, of the kind's type; null when the program
    // takes it from what the reading found.
    void *to;
    // The value's name in the help ("FILE"); null for the kind's own (FILE,
    // N, MS, US, SECS, BYTE, VALUE).
    const char *value_name;
    // One line, or more with '\n' between them.
    const char *help;
    unsigned flags = 0;
    // The range of a number; a max of 0 is the kind's own (4294967295, for
    // milliseconds 4294967, for a byte 255).
    uint64_t min = 0;
    uint64_t max = 0;
};

// A heading of the help, between the rows it heads.
constexpr option_row option_heading(const char *text, unsigned flags = 0)
{
    return {0, nullptr, 0, OPTION_SWITCH, nullptr, nullptr, text, flags, 0, 0};
}

// The rows a table may have, at most.
constexpr size_t OPTION_ROWS_MAX = 96;

// How far the reading of argv has come.
struct option_reader {
    int argc;
    char **argv;
    int next;           // the next argument to read
    bool options_over;  // "--" was read: the rest are operands
    bool seen[OPTION_ROWS_MAX];
};

enum option_step {
    ARG_OPTION,   // an option of the table, its value checked and written: row, value, ...
    ARG_OPERAND,  // an argument that is no option: value
    ARG_END,      // no argument left
    ARG_WRONG,    // a usage error: error says what, without the program
};

// An argument as a message quotes it: at most this many characters, control
// bytes shown as '?', "..." after a longer one.
constexpr size_t OPTION_QUOTED_MAX = 60;
constexpr size_t OPTION_QUOTED_SIZE = OPTION_QUOTED_MAX + 4;

struct option_found {
    const option_row *row;
    // The option's value as given (null when it takes none), or the operand.
    const char *value;
    // Given as "--no-NAME".
    bool negated;
    // The option as it was typed, without its value, quoted for messages.
    char name[OPTION_QUOTED_SIZE];
    char error[200];
};

void option_reader_start(option_reader *reader, int argc, char **argv);

// Reads the next argument against rows[0..count): one option with its
// value checked and written to the row's `to`, one operand, the end, or a
// usage error ("option '--x' is given twice", "bad value for '--x': 'V':
// too large (at most 255)"). After "--" every argument is an operand. An
// option's value is taken from the next argument whatever it looks like.
// count is at most OPTION_ROWS_MAX.
option_step option_next(option_reader *reader, const option_row *rows, size_t count, option_found *found);

// The usage error of a value the program found wrong, in the reading's own
// words: "bad value for '--x': 'V': why". Returns ARG_WRONG.
option_step option_refuse_value(option_found *found, const char *why);

// The usage error of an operand beyond the one a program takes, which it
// says once every option is read: "one WHAT at a time; a second: 'X'".
void option_refuse_operand(const char *what, const char *operand, char *to, size_t size);

// argument quoted for a message into to: see OPTION_QUOTED_MAX.
void option_quote(const char *argument, size_t length, char *to, size_t size);

// Which rows the help shows.
enum option_help_rows {
    OPTION_HELP_SHORT,  // all but the hidden ones
    OPTION_HELP_ALL,
};

// Appends the Options section made from the rows to the text in to: a
// line "  -n, --name VALUE  help" per option, the help of all of them in
// one column, further lines of a help under its first; a heading row's
// text on a line of its own, when a row under it is shown. Returns false
// when it does not fit in size (to then holds what fitted).
bool option_help(const option_row *rows, size_t count, option_help_rows which, char *to, size_t size);
