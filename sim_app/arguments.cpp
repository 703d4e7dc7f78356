// corvane-sim's option rows, their reading and its help.
#include "sim_app/arguments.h"

#include <cstdio>
#include <cstring>

#include "sim_app/ecu_contents.h"
#include "sim_app/messages.h"

namespace {

// corvane-sim's own options; a setting's option is OPT_SETTING plus its
// index in SIM_SETTINGS.
enum option_id {
    OPT_SIM,
    OPT_STATIC,
    OPT_RAM,
    OPT_FAULTS,
    OPT_ERRORS,
    OPT_STATUS,
    OPT_DUMP,
    OPT_LINK,
    OPT_PASSES,
    OPT_ONCE,
    OPT_TIME_LIMIT,
    OPT_REPLAY,
    OPT_FAST,
    OPT_HELP,
    OPT_HELP_ALL,
    OPT_VERSION,
    OPT_HEADING,
    OPT_SETTING = 1000,
};

// The command line as it is read; the rows write into it.
sim_arguments reading;

const char USAGE[] = "Usage: corvane-sim [OPTION]...\n"
                     "Serves a simulated K-line interface and ECU on a pseudo-terminal and prints\n"
                     "the command line that reaches it (\"corvane /dev/pts/N\").\n";

// What the whole help says of the settings and the wake-up before the rows.
const char SETTINGS_AND_WAKE_UP[] = "\n"
                                    "Simulator settings. --sim and CORVANE_SIM (for \"corvane sim\") take each as\n"
                                    "NAME=VALUE, with underscores for the option's hyphens and 0 or 1 for a\n"
                                    "switch. MS is whole milliseconds, US microseconds; numbers are decimal, or\n"
                                    "hex after 0x. SPOT is KIND:FRAME:BYTE, numbers from 0 or '*' for every, KIND\n"
                                    "one of any, handshake, ident, ram, fault, ack, complement.\n"
                                    "\n"
                                    "Wake-up. A break asked for on a pseudo-terminal shows nothing here, so with\n"
                                    "--purge-wakes (on here) the address at 5 baud is taken to have ended at a\n"
                                    "purge of both queues (TCIOFLUSH, as the console ends its wake-up) or a flush\n"
                                    "of the input queue alone (TCIFLUSH) after the tester has been quiet for nine\n"
                                    "bit periods less the --tolerance (1.44 s), as it is while it sends the\n"
                                    "address as breaks. One sooner than that is no wake-up, only a purge.\n";

// Where the short help sends a reader for the rest.
const char THE_REST[] = "\n"
                        "Every setting is an option too (--gap MS, --no-echo); those, fault injection\n"
                        "and the ECU's contents: corvane-sim --help-all, or man corvane-sim.\n"
                        "\n";

const char EXIT_STATUS[] = "Exit status: 0 with no protocol error; 1 with one or more, or a log that\n"
                           "cannot be played; 2 for a usage error or when the simulator cannot start.\n";

const char VERSION_FORMAT[] = "corvane-sim %s\n"
                              "Copyright (c) 2026 the Corvane authors\n"
                              "MIT License: free to use, change and share; there is NO WARRANTY.\n";

// The settings the short help shows; the rest are in the whole help.
const char *const COMMON_SETTINGS[] = {"zero_delay", "trace"};

// The rows after the settings' own, which come first.
const option_row OWN_OPTIONS[] = {
    {OPT_SIM, "sim", 0, OPTION_TEXT, nullptr, "SETTINGS", "\"NAME=VALUE,...\" of the settings, as CORVANE_SIM",
     OPTION_REPEATABLE},
    option_heading("ECU contents:", OPTION_HIDDEN),
    {OPT_STATIC, "static", 0, OPTION_SWITCH, nullptr, nullptr, "no engine model (--no-engine)", OPTION_HIDDEN},
    {OPT_RAM, "ram", 0, OPTION_TEXT, nullptr, "ADDR=HEX..",
     "bytes into the RAM image from ADDR (hex), e.g.\n2000=3c,41; implies --static", OPTION_REPEATABLE | OPTION_HIDDEN},
    {OPT_FAULTS, "faults", 0, OPTION_TEXT, nullptr, "LIST",
     "the fault memory: CODE:STATUS:AUX1:AUX2:COUNT\n"
     "records in hex, comma-separated; a '+' after a\n"
     "record sends it in one frame with the next;\n"
     "\"none\" for none",
     OPTION_HIDDEN},
    option_heading("Replay:", OPTION_HIDDEN),
    {OPT_REPLAY, "replay", 0, OPTION_FILE, &reading.replay_path, "LOG",
     "serve a pass log (corvane --log FILE) row by row"},
    {OPT_FAST, "fast", 0, OPTION_SWITCH, &reading.replay_fast, nullptr,
     "with --replay: a new row every pass, as fast as\nthe console asks", OPTION_HIDDEN},
    option_heading("Running:", OPTION_HIDDEN),
    {OPT_ERRORS, "errors", 0, OPTION_SWITCH, &reading.print_errors, nullptr, "print every protocol error at exit"},
    {OPT_STATUS, "status", 0, OPTION_FILE, &reading.status_path, nullptr,
     "one line of counters, rewritten when they change", OPTION_HIDDEN},
    {OPT_DUMP, "dump", 0, OPTION_FILE, &reading.dump_path, nullptr,
     "the RAM image and fault memory as last served,\nat exit", OPTION_HIDDEN},
    {OPT_LINK, "link", 0, OPTION_FILE, &reading.link_path, "PATH",
     "a symbolic link to the device where nothing is,\nremoved at exit", OPTION_HIDDEN},
    {OPT_PASSES, "passes", 0, OPTION_NUMBER, &reading.pass_limit, nullptr,
     "exit once N passes (two RAM reads each) are done", 0, 1, 0},
    {OPT_ONCE, "once", 0, OPTION_SWITCH, &reading.exit_after_session, nullptr,
     "exit as the console closes the device after a session"},
    // Above a microsecond, below a billion seconds.
    {OPT_TIME_LIMIT, "time-limit", 0, OPTION_SECONDS, &reading.time_limit_us, nullptr, "exit after this long", 0, 1,
     999999999999999},
    {OPT_HELP, "help", 'h', OPTION_SWITCH, nullptr, nullptr, "print this help and exit"},
    {OPT_HELP_ALL, "help-all", 0, OPTION_SWITCH, nullptr, nullptr, "print every option and exit"},
    {OPT_VERSION, "version", 'V', OPTION_SWITCH, nullptr, nullptr, "print the version and exit"},
};
constexpr size_t OWN_OPTION_COUNT = sizeof OWN_OPTIONS / sizeof OWN_OPTIONS[0];

// Every option: a heading, one per setting, then the own ones. The
// settings' names are theirs with hyphens for underscores.
constexpr size_t OPTION_NAME_SIZE = 32;
option_row option_rows[1 + SIM_SETTING_COUNT + OWN_OPTION_COUNT];
constexpr size_t OPTION_ROW_COUNT = sizeof option_rows / sizeof option_rows[0];
static_assert(OPTION_ROW_COUNT <= OPTION_ROWS_MAX, "the reading holds every row");
char setting_option_names[SIM_SETTING_COUNT][OPTION_NAME_SIZE];

// The member a setting names in the options being read.
void *setting_member(const sim_setting &setting) { return reinterpret_cast<char *>(&reading.options) + setting.field; }

// A setting's row: the option parses what the row's kind takes and writes
// it into the options read; what it cannot (spots, files, the turn, the
// zero delay) the setting's own reading takes after.
option_row setting_row(size_t index)
{
    const sim_setting &setting = SIM_SETTINGS[index];
    option_row row{OPT_SETTING + static_cast<int>(index),
                   setting_option_names[index],
                   0,
                   OPTION_TEXT,
                   nullptr,
                   nullptr,
                   setting.help,
                   OPTION_HIDDEN,
                   0,
                   0};
    for (const char *common : COMMON_SETTINGS)
        if (strcmp(common, setting.name) == 0)
            row.flags = 0;
    switch (setting.unit) {
    case SIM_UNIT_MS: row.kind = OPTION_MS; break;
    case SIM_UNIT_US: row.kind = OPTION_US; break;
    case SIM_UNIT_PER_CENT:
        row.kind = OPTION_NUMBER;
        row.value_name = "PER_CENT";
        break;
    case SIM_UNIT_NUMBER: row.kind = OPTION_NUMBER; break;
    case SIM_UNIT_BYTE: row.kind = OPTION_BYTE; break;
    case SIM_UNIT_SWITCH:
        row.kind = OPTION_SWITCH;
        row.flags |= OPTION_NEGATABLE;
        break;
    case SIM_UNIT_ZERO_DELAY: row.kind = OPTION_SWITCH; return row;
    case SIM_UNIT_PATH: row.kind = OPTION_FILE; return row;
    case SIM_UNIT_SPOT: row.value_name = "SPOT"; return row;
    case SIM_UNIT_SPOT_LENGTH: row.value_name = "KIND:FRAME:LENGTH"; return row;
    case SIM_UNIT_TURN: row.value_name = "WHO"; return row;
    }
    row.to = setting_member(setting);
    return row;
}

void build_option_rows()
{
    option_rows[0] = option_heading("Simulator settings:", OPTION_HIDDEN);
    for (size_t i = 0; i < SIM_SETTING_COUNT; i++) {
        char *name = setting_option_names[i];
        snprintf(name, OPTION_NAME_SIZE, "%s", SIM_SETTINGS[i].name);
        for (char *c = name; *c; c++)
            if (*c == '_')
                *c = '-';
        option_rows[1 + i] = setting_row(i);
    }
    for (size_t i = 0; i < OWN_OPTION_COUNT; i++)
        option_rows[1 + SIM_SETTING_COUNT + i] = OWN_OPTIONS[i];
}

void set_usage_error(const char *format, const char *text)
{
    reading.mode = SIM_USAGE_ERROR;
    snprintf(reading.error, sizeof reading.error, format, text);
}

// What a setting's row left to the setting's own reading: a spot, a file,
// the turn after an ACK, the zero delay. False with the usage error set.
bool apply_setting_option(option_found *found)
{
    const sim_setting &setting = SIM_SETTINGS[found->row->id - OPT_SETTING];
    if (found->row->to != nullptr)
        return true;
    const char *value = found->value != nullptr ? found->value : "1";
    char why[100];
    if (sim_apply_setting(&setting, value, strlen(value), &reading.options, why, sizeof why))
        return true;
    option_refuse_value(found, why);
    set_usage_error("%s", found->error);
    return false;
}

// One of the program's own options that its row does not write whole.
// False with the usage error set, or the mode of an answer.
bool apply_own_option(option_found *found)
{
    char why[160];
    switch (static_cast<option_id>(found->row->id)) {
    case OPT_SIM:
        if (!sim_parse_options(found->value, &reading.options, why, sizeof why)) {
            set_usage_error("--sim: %s", why);
            return false;
        }
        return true;
    case OPT_STATIC: reading.options.engine_model = false; return true;
    case OPT_RAM:
        // The engine would overwrite the bytes.
        reading.options.engine_model = false;
        if (ecu_contents_add_ram(found->value, why, sizeof why))
            return true;
        option_refuse_value(found, why);
        set_usage_error("%s", found->error);
        return false;
    case OPT_FAULTS:
        if (ecu_contents_set_faults(found->value, why, sizeof why))
            return true;
        option_refuse_value(found, why);
        set_usage_error("%s", found->error);
        return false;
    case OPT_HELP: reading.mode = SIM_HELP; return false;
    case OPT_HELP_ALL: reading.mode = SIM_HELP_ALL; return false;
    case OPT_VERSION: reading.mode = SIM_VERSION; return false;
    case OPT_ERRORS:
    case OPT_STATUS:
    case OPT_DUMP:
    case OPT_LINK:
    case OPT_PASSES:
    case OPT_ONCE:
    case OPT_TIME_LIMIT:
    case OPT_REPLAY:
    case OPT_FAST:
    case OPT_HEADING:
    case OPT_SETTING: break;
    }
    return true;
}

void read_options(int argc, char **argv)
{
    const char *operand = nullptr;
    option_reader reader;
    option_reader_start(&reader, argc, argv);
    option_found found;
    for (;;) {
        const option_step step = option_next(&reader, option_rows, OPTION_ROW_COUNT, &found);
        if (step == ARG_END)
            break;
        if (step == ARG_WRONG) {
            set_usage_error("%s", found.error);
            return;
        }
        // corvane-sim takes no argument but options; one is said once the
        // options are read, so that an error or a help among them comes
        // first.
        if (step == ARG_OPERAND) {
            if (operand == nullptr)
                operand = found.value;
            continue;
        }
        const bool go_on = found.row->id >= OPT_SETTING ? apply_setting_option(&found) : apply_own_option(&found);
        if (!go_on)
            return;
    }
    if (operand != nullptr) {
        char quoted[OPTION_QUOTED_SIZE];
        option_quote(operand, strlen(operand), quoted, sizeof quoted);
        set_usage_error("unexpected argument '%s'", quoted);
        return;
    }
    if (reading.replay_fast && reading.replay_path == nullptr) {
        set_usage_error("%s", "--fast goes with --replay");
        return;
    }
    if (reading.replay_path != nullptr && (ecu_contents_ram_given() || ecu_contents_faults_given())) {
        set_usage_error("--replay takes the RAM bytes and faults from the log: no --%s with it",
                        ecu_contents_ram_given() ? "ram" : "faults");
        return;
    }
    // The log's bytes go into the image as they are, with no engine to
    // move them.
    if (reading.replay_path != nullptr)
        reading.options.engine_model = false;
}

// Appends text to the zero-ended to; false when it does not fit.
bool append(char *to, size_t size, const char *text)
{
    const size_t used = strlen(to);
    const size_t length = strlen(text);
    if (used + length >= size)
        return false;
    memcpy(to + used, text, length + 1);
    return true;
}

}  // namespace

void read_sim_arguments(int argc, char **argv, sim_arguments *arguments)
{
    reading = sim_arguments{};
    reading.mode = SIM_RUN;
    sim_default_options(&reading.options);
    reading.options.purge_wakes = true;
    ecu_contents_reset();
    build_option_rows();
    read_options(argc, argv);
    *arguments = reading;
}

bool sim_help_text(option_help_rows which, char *to, size_t size)
{
    if (size == 0)
        return false;
    to[0] = '\0';
    build_option_rows();
    return append(to, size, USAGE) && (which == OPTION_HELP_SHORT || append(to, size, SETTINGS_AND_WAKE_UP)) &&
           append(to, size, which == OPTION_HELP_SHORT ? "\nOptions:\n" : "\n") &&
           option_help(option_rows, OPTION_ROW_COUNT, which, to, size) &&
           append(to, size, which == OPTION_HELP_SHORT ? THE_REST : "\n") && append(to, size, EXIT_STATUS);
}

int answer_sim_arguments(const sim_arguments &arguments)
{
    static char text[8192];
    switch (arguments.mode) {
    case SIM_HELP:
    case SIM_HELP_ALL:
        if (!sim_help_text(arguments.mode == SIM_HELP ? OPTION_HELP_SHORT : OPTION_HELP_ALL, text, sizeof text)) {
            complain("the help does not fit its buffer");
            return EXIT_UNWRITTEN;
        }
        return answer_text(text, "help");
    case SIM_VERSION: snprintf(text, sizeof text, VERSION_FORMAT, CORVANE_VERSION); return answer_text(text, "version");
    case SIM_USAGE_ERROR: return usage_error("%s", arguments.error);
    case SIM_RUN: break;
    }
    return EXIT_USAGE;
}
