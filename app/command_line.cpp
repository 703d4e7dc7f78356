// The command line: the option rows with their help, the help and version
// texts, and the answers given without the console.
#include "app/command_line.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "log/log_alarm.h"
#include "log/log_fields.h"
#include "options/options.h"
#include "platform/console.h"
#include "platform/printable.h"

namespace {

enum option_id {
    OPTION_HELP,
    OPTION_VERSION,
    OPTION_LOG,
    OPTION_TRACE,
    OPTION_CHECK,
    OPTION_DTR,
    OPTION_RTS,
    OPTION_PEAKS,
    OPTION_REWAKE,
    OPTION_ALARM,
    OPTION_UNITS,
    OPTION_END,
};

// The command line as it is read; the rows write the files into it.
command_line reading;

// A new option is an id above, a row here, a case in parse_command_line
// and a paragraph of the manual page.
const option_row OPTIONS[] = {
    {OPTION_HELP, "help", 'h', OPTION_SWITCH, nullptr, nullptr, "print this help and exit"},
    {OPTION_VERSION, "version", 'V', OPTION_SWITCH, nullptr, nullptr, "print the version and exit"},
    {OPTION_LOG, "log", 0, OPTION_FILE, &reading.log_path, nullptr,
     "write every pass as a row of CSV to FILE, which must not exist"},
    {OPTION_TRACE, "trace", 0, OPTION_FILE, &reading.trace_path, nullptr,
     "write every event on the line, timed, to FILE (a new file)"},
    {OPTION_CHECK, "check", 0, OPTION_SWITCH, nullptr, nullptr,
     "check the cable, port and ECU: what is wrong, how to fix it"},
    // Shown by the check where an interface needs them, and in the manual.
    {OPTION_REWAKE, "rewake", 0, OPTION_SWITCH, &reading.rewake, nullptr,
     "wake the ECU again whenever it answers nothing for 5 s", OPTION_HIDDEN},
    {OPTION_DTR, "dtr", 0, OPTION_TEXT, nullptr, "on", "hold DTR on, for an interface powered from it", OPTION_HIDDEN},
    {OPTION_RTS, "rts", 0, OPTION_TEXT, nullptr, "on", "hold RTS on, for an interface powered from it", OPTION_HIDDEN},
    {OPTION_PEAKS, "peaks", 0, OPTION_SWITCH, &reading.peaks, nullptr,
     "show each value's lowest and highest beside it; r starts anew"},
    {OPTION_ALARM, "alarm", 0, OPTION_TEXT, nullptr, "LIMIT",
     "reverse video and a bell past LIMIT, e.g. water_temp_c>105", OPTION_REPEATABLE},
    {OPTION_UNITS, "units", 0, OPTION_TEXT, nullptr, "UNITS",
     "metric (the default) or imperial: deg F and mph on the screen"},
    {OPTION_END, "", 0, OPTION_SWITCH, nullptr, nullptr, "end of the options: the next argument is the port"},
};
constexpr size_t OPTION_COUNT = sizeof OPTIONS / sizeof OPTIONS[0];
static_assert(OPTION_COUNT <= OPTION_ROWS_MAX, "the reading holds every row");

const char PROGRAM[] = "corvane";

const char HELP_BEFORE_OPTIONS[] = "Usage: corvane [OPTION]... [PORT]\n"
                                   "Shows a Bosch M2.10.4 ECU's live values and fault memory, read over a K-line.\n"
                                   "\n"
                                   "PORT: N or COMN  COM port N, COMN in any case (/dev/ttyS<N-1> on Linux)\n"
                                   "      /PATH      a serial device on Linux, such as /dev/ttyUSB0\n"
                                   "      sim        the built-in simulated interface and ECU, no cable needed\n"
                                   "      (none)     COM1, /dev/ttyS0 on Linux\n"
                                   "\n"
                                   "Options:\n";

const char HELP_AFTER_OPTIONS[] = "\n"
                                  "Keys: q or Q quits, d or D clears the fault memory, r or R restarts the peaks.\n"
                                  "Exit status: 0 after q; 1 when the port cannot be opened or the run is refused;\n"
                                  "2 for a usage error (bad options, two ports); --check: 0 if all works.\n"
                                  "More (--rewake, --dtr, --rts): man corvane. Bugs: see README (.txt on Windows).\n";

// The version comes from the build: the project's VERSION in CMakeLists.txt.
const char VERSION_FORMAT[] = "corvane %s\n"
                              "Copyright (c) 2026 the Corvane authors\n"
                              "MIT License: free to use, change and share; there is NO WARRANTY.\n";
const char VERSION[] = CORVANE_VERSION;

constexpr size_t HELP_SIZE = 2048;

void usage_error(const char *message)
{
    reading.mode = MODE_USAGE_ERROR;
    snprintf(reading.error, sizeof reading.error, "%s", message);
}

// An alarm of --alarm into `reading`; false after the usage error of one
// that does not read, or that a value already has the same way, or whose
// limits would leave no value between them unalarmed.
bool take_alarm(option_found *found)
{
    log_alarm alarm{};
    char why[160];
    if (!log_alarm_parse(found->value, strlen(found->value), &alarm, why, sizeof why)) {
        option_refuse_value(found, why);
        usage_error(found->error);
        return false;
    }
    for (size_t i = 0; i < reading.alarm_count; ++i) {
        const log_alarm &other = reading.alarms[i];
        if (other.value != alarm.value)
            continue;
        if (other.below == alarm.below) {
            snprintf(why, sizeof why, "%s already has an alarm %s its limit (%s)",
                     log_field_names[LOG_FIRST_VALUE + alarm.value], alarm.below ? "below" : "above", other.text);
            option_refuse_value(found, why);
            usage_error(found->error);
            return false;
        }
        const double low = alarm.below ? alarm.limit : other.limit;
        const double high = alarm.below ? other.limit : alarm.limit;
        if (low > high) {
            snprintf(why, sizeof why, "with %s every value is past one of the two limits", other.text);
            option_refuse_value(found, why);
            usage_error(found->error);
            return false;
        }
    }
    reading.alarms[reading.alarm_count++] = alarm;
    return true;
}

// The arguments into `reading`: the rows write the files, the cases here
// the rest.
void read_arguments(int argc, char **argv)
{
    const char *second_port = nullptr;
    bool units_given = false;
    option_reader reader;
    option_reader_start(&reader, argc, argv);
    option_found found;
    for (;;) {
        const option_step step = option_next(&reader, OPTIONS, OPTION_COUNT, &found);
        if (step == ARG_END)
            break;
        if (step == ARG_WRONG) {
            usage_error(found.error);
            return;
        }
        // The one argument that is no option is the port, wherever it
        // stands; a second one is said once the options are read, so that
        // an error or a help among them comes first.
        if (step == ARG_OPERAND) {
            // "/?" asks for the help, as it does of Windows's own tools;
            // after "--" it is a port like any other.
            if (!reader.options_over && strcmp(found.value, "/?") == 0) {
                reading.mode = MODE_HELP;
                return;
            }
            if (reading.port == nullptr)
                reading.port = found.value;
            else if (second_port == nullptr)
                second_port = found.value;
            continue;
        }
        // The first of help and version ends the reading: what follows is
        // not looked at, as with any program that prints and exits.
        switch (static_cast<option_id>(found.row->id)) {
        case OPTION_HELP: reading.mode = MODE_HELP; return;
        case OPTION_VERSION: reading.mode = MODE_VERSION; return;
        case OPTION_CHECK: reading.mode = MODE_CHECK; break;
        case OPTION_DTR:
        case OPTION_RTS: {
            // "off" is what the line has without the option.
            const bool on = strcmp(found.value, "on") == 0;
            if (!on && strcmp(found.value, "off") != 0) {
                option_refuse_value(&found, "not on or off");
                usage_error(found.error);
                return;
            }
            (found.row->id == OPTION_DTR ? reading.dtr_on : reading.rts_on) = on;
            break;
        }
        case OPTION_ALARM:
            if (!take_alarm(&found))
                return;
            break;
        case OPTION_UNITS:
            if (strcmp(found.value, "imperial") == 0 || strcmp(found.value, "metric") == 0) {
                reading.imperial = found.value[0] == 'i';
                units_given = true;
                break;
            }
            option_refuse_value(&found, "not metric or imperial");
            usage_error(found.error);
            return;
        case OPTION_LOG:
        case OPTION_TRACE:
        case OPTION_REWAKE:
        case OPTION_PEAKS:
        case OPTION_END: break;
        }
    }
    if (second_port != nullptr) {
        char message[sizeof reading.error];
        option_refuse_operand("PORT", second_port, message, sizeof message);
        usage_error(message);
        return;
    }
    // The check logs nothing: a log asked of it is a slip.
    if (reading.mode == MODE_CHECK && reading.log_path != nullptr)
        usage_error("option '--log' does not go with '--check'");
    // It wakes the ECU once, as its verdict needs.
    else if (reading.mode == MODE_CHECK && reading.rewake)
        usage_error("option '--rewake' does not go with '--check'");
    // Nor does it draw the screen that these change.
    else if (reading.mode == MODE_CHECK && (reading.peaks || reading.alarm_count > 0 || units_given))
        usage_error(reading.peaks             ? "option '--peaks' does not go with '--check'"
                    : reading.alarm_count > 0 ? "option '--alarm' does not go with '--check'"
                                              : "option '--units' does not go with '--check'");
}

// Help and version in one write each; what cannot be written is said on
// standard error.
int answer_text(const char *text, const char *what)
{
    if (plain_write(PLAIN_OUT, text))
        return EXIT_OK;
    return refuse_run("the %s cannot be written to standard output", what);
}

}  // namespace

void parse_command_line(int argc, char **argv, command_line *line)
{
    reading = command_line{};
    reading.mode = MODE_RUN;
    read_arguments(argc, argv);
    *line = reading;
}

int answer_command_line(const command_line *line)
{
    char text[HELP_SIZE];
    switch (line->mode) {
    case MODE_HELP:
        snprintf(text, sizeof text, "%s", HELP_BEFORE_OPTIONS);
        if (!option_help(OPTIONS, OPTION_COUNT, OPTION_HELP_SHORT, text, sizeof text) ||
            strlen(text) + sizeof HELP_AFTER_OPTIONS > sizeof text)
            return refuse_run("the help does not fit its buffer");
        strcat(text, HELP_AFTER_OPTIONS);
        return answer_text(text, "help");
    case MODE_VERSION: snprintf(text, sizeof text, VERSION_FORMAT, VERSION); return answer_text(text, "version");
    case MODE_USAGE_ERROR:
        snprintf(text, sizeof text, "%s: %s\nTry '%s --help'.\n", PROGRAM, line->error, PROGRAM);
        plain_write(PLAIN_ERR, text);
        return EXIT_USAGE;
    case MODE_RUN:
    case MODE_CHECK: break;
    }
    return EXIT_USAGE;
}

int refuse_run(const char *format, ...)
{
    char message[400];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof message, format, args);
    va_end(args);
    char text[sizeof message + sizeof PROGRAM + 8];
    snprintf(text, sizeof text, "%s: %s\n", PROGRAM, message);
    plain_write(PLAIN_ERR, text);
    return EXIT_REFUSED;
}
