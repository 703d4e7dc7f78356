// Command lines read against a table of option rows: each row names an
// option, the value it takes and its help line, and the Options section
// of --help is made from the same rows. The standard library and the
// platform's printable rule only, so every program can take it.
//
// The forms read: "--name", "--name=VALUE", "--name VALUE", "-n",
// "-nVALUE", "-n VALUE", "--no-name" for a row that may be negated, and
// "--" ending the options. No abbreviations, no bundled short options: an
// argument names one option whole or is refused. "-n=VALUE" is refused
// too: a value that begins with '=' follows "-n" as an argument of its own.
#pragma once

#include <cstddef>

struct option_row {
    // The program's own number for the option, handed back when it is found.
    int id;
    // After the "--". A heading row has none: its help is the heading. The
    // row for "--" itself is "" and is never found by the reading.
    const char *long_name;
    // After the '-'; 0 for none.
    char short_name;
    // The value's name in the help ("FILE"), or null for an option that
    // takes none.
    const char *value_name;
    // One line, or more with '\n' between them.
    const char *help;
    // Also read as "--no-NAME" (no value); shown as "--[no-]NAME".
    bool negatable;
};

// How far the reading of argv has come.
struct option_reader {
    int argc;
    char **argv;
    int next;           // the next argument to read
    bool options_over;  // "--" was read: the rest are operands
};

enum option_step {
    ARG_OPTION,   // an option of the table: row, value, negated, name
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
    // The option's value (null when it takes none), or the operand.
    const char *value;
    // Given as "--no-NAME".
    bool negated;
    // The option as it was typed, without its value, quoted for messages.
    char name[OPTION_QUOTED_SIZE];
    char error[160];
};

void option_reader_start(option_reader *reader, int argc, char **argv);

// Reads the next argument against rows[0..count): one option with its
// value, one operand, the end, or a usage error. After "--" every argument
// is an operand. An option's value is taken from the next argument
// whatever it looks like.
option_step option_next(option_reader *reader, const option_row *rows, size_t count, option_found *found);

// argument quoted for a message into to: see OPTION_QUOTED_MAX.
void option_quote(const char *argument, size_t length, char *to, size_t size);

// Appends the Options section made from the rows to the text in to: a
// line "  -n, --name VALUE  help" per option, the help of all of them in
// one column, further lines of a help under its first; a heading row's
// text on a line of its own. Returns false when it does not fit in size
// (to then holds what fitted).
bool option_help(const option_row *rows, size_t count, char *to, size_t size);
