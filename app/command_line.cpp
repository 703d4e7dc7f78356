// The command line: the option names as data, the help and version texts,
// and the answers given without the console.
#include "app/command_line.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/printable.h"

namespace {

enum option_id {
    OPTION_HELP,
    OPTION_VERSION,
    OPTION_LOG,
    OPTION_CHECK,
};

struct option_name {
    option_id id;
    const char *long_name;  // after the "--"
    char short_name;        // after the '-'; 0 for none
    bool takes_value;       // "--name VALUE" or "--name=VALUE"
};

// A new option is an id above, a row here, a case in parse_command_line
// and a line of the help (and of the manual page).
const option_name OPTIONS[] = {
    {OPTION_HELP, "help", 'h', false},
    {OPTION_VERSION, "version", 'V', false},
    {OPTION_LOG, "log", 0, true},
    {OPTION_CHECK, "check", 0, false},
};

const char HELP_TEXT[] = "Usage: corvane [OPTION]... [PORT]\n"
                         "Shows the live engine values and the fault memory of a Bosch M2.10.4 ECU on\n"
                         "one screen, read through a K-line interface on a serial port.\n"
                         "\n"
                         "PORT: N          COM port N (COMN on Windows, /dev/ttyS<N-1> on Linux)\n"
                         "      /PATH      a serial device on Linux, such as /dev/ttyUSB0\n"
                         "      sim        the built-in simulated interface and ECU, no cable needed\n"
                         "      (none)     COM1, /dev/ttyS0 on Linux\n"
                         "\n"
                         "Options:\n"
                         "  -h, --help     print this help and exit\n"
                         "  -V, --version  print the version and exit\n"
                         "  --log FILE     write every pass as a row of CSV to FILE, which must not exist\n"
                         "  --check        check the cable, port and ECU: what is wrong, how to fix it\n"
                         "  --             end of the options: the next argument is the port\n"
                         "\n"
                         "Keys: q or Q quits, d or D clears the ECU's fault memory.\n"
                         "Exit status: 0 after q; 1 when the port cannot be opened or the run is\n"
                         "refused (a log FILE that exists or cannot be made among them); 2 for a usage\n"
                         "error (an unknown option, a missing option value); --check: 0 if all works.\n"
                         "\n"
                         "Report bugs as the README says under \"Reporting a bug\" (README.md in\n"
                         "/usr/share/doc/corvane; README.txt beside corvane.exe on Windows).\n";

// The version comes from the build: the project's VERSION in CMakeLists.txt.
const char VERSION_FORMAT[] = "corvane %s\n"
                              "Copyright (c) 2026 the Corvane authors\n"
                              "MIT License: free to use, change and share; there is NO WARRANTY.\n";
const char VERSION[] = CORVANE_VERSION;

// An option's spelling as the user gave it, quoted in a message: at most
// this many characters, each byte as it is shown.
constexpr size_t MAX_QUOTED = 60;

void quote_argument(const char *argument, size_t length, char *to, size_t size)
{
    const size_t n = copy_shown(to, size, argument, length < MAX_QUOTED ? length : MAX_QUOTED);
    if (length > MAX_QUOTED)
        snprintf(to + n, size - n, "...");
}

void usage_error(command_line *line, const char *format, const char *argument, size_t length)
{
    char quoted[MAX_QUOTED + 4];
    quote_argument(argument, length, quoted, sizeof quoted);
    line->mode = MODE_USAGE_ERROR;
    snprintf(line->error, sizeof line->error, format, quoted);
}

// The option an argument names: "--name", "--name=VALUE" or "-n". *value
// is what follows the '=', or null.
const option_name *find_option(const char *argument, size_t *name_length, const char **value)
{
    *value = nullptr;
    *name_length = strlen(argument);
    if (argument[1] == '-') {
        const char *equals = strchr(argument, '=');
        if (equals != nullptr) {
            *name_length = static_cast<size_t>(equals - argument);
            *value = equals + 1;
        }
        const char *name = argument + 2;
        size_t length = *name_length - 2;
        for (const option_name &option : OPTIONS)
            if (strlen(option.long_name) == length && strncmp(option.long_name, name, length) == 0)
                return &option;
        return nullptr;
    }
    if (*name_length == 2)
        for (const option_name &option : OPTIONS)
            if (option.short_name != 0 && option.short_name == argument[1])
                return &option;
    return nullptr;
}

}  // namespace

void parse_command_line(int argc, char **argv, command_line *line)
{
    line->mode = MODE_RUN;
    line->port = nullptr;
    line->log_path = nullptr;
    line->error[0] = '\0';

    int next = 1;
    while (next < argc && argv[next][0] == '-') {
        const char *argument = argv[next++];
        if (strcmp(argument, "--") == 0)
            break;
        size_t name_length = 0;
        const char *value = nullptr;
        const option_name *option = find_option(argument, &name_length, &value);
        if (option == nullptr) {
            usage_error(line, "unknown option '%s'", argument, strlen(argument));
            return;
        }
        if (option->takes_value && value == nullptr) {
            if (next == argc) {
                usage_error(line, "option '%s' needs a value", argument, name_length);
                return;
            }
            value = argv[next++];
        } else if (!option->takes_value && value != nullptr) {
            usage_error(line, "option '%s' takes no value", argument, name_length);
            return;
        }
        // The first of help and version ends the reading: what follows is
        // not looked at, as with any program that prints and exits.
        switch (option->id) {
        case OPTION_HELP: line->mode = MODE_HELP; return;
        case OPTION_VERSION: line->mode = MODE_VERSION; return;
        case OPTION_CHECK: line->mode = MODE_CHECK; break;
        case OPTION_LOG:
            // One log a run: a second one is more likely a slip than a wish.
            if (line->log_path != nullptr) {
                usage_error(line, "option '%s' is given twice", argument, name_length);
                return;
            }
            if (value[0] == '\0') {
                usage_error(line, "option '%s' needs a file name", argument, name_length);
                return;
            }
            line->log_path = value;
            break;
        }
    }
    // The check logs nothing: a log asked of it is a slip.
    if (line->mode == MODE_CHECK && line->log_path != nullptr) {
        line->mode = MODE_USAGE_ERROR;
        snprintf(line->error, sizeof line->error, "option '--log' does not go with '--check'");
        return;
    }
    if (next < argc)
        line->port = argv[next];
}

int answer_command_line(const command_line *line)
{
    char text[sizeof VERSION_FORMAT + sizeof VERSION + sizeof line->error + 32];
    switch (line->mode) {
    case MODE_HELP: return plain_write(PLAIN_OUT, HELP_TEXT) ? EXIT_OK : EXIT_REFUSED;
    case MODE_VERSION:
        snprintf(text, sizeof text, VERSION_FORMAT, VERSION);
        return plain_write(PLAIN_OUT, text) ? EXIT_OK : EXIT_REFUSED;
    case MODE_USAGE_ERROR:
        snprintf(text, sizeof text, "corvane: %s\nTry 'corvane --help'.\n", line->error);
        plain_write(PLAIN_ERR, text);
        return EXIT_USAGE;
    case MODE_RUN:
    case MODE_CHECK: break;
    }
    return EXIT_USAGE;
}
