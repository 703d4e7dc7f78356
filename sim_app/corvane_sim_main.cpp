// corvane-sim: the simulated K-line interface and ECU served in real time on
// a pseudo-terminal, for the console built for a real serial port:
//
//     $ corvane-sim --trace run.trace
//     corvane /dev/pts/7
//
// The console's open of the device, the settings it applies and the purge
// that ends its wake-up are what the far side sees of it; the purge (or an
// input flush after the quiet of an address sent as breaks) stands for the
// address sent at 5 baud, and the ECU's sync byte follows it as on the car.
// With --replay LOG the ECU serves a pass log of the console back to it,
// row after row (sim_app/replay.h). Exit status: 0 with no protocol
// error, 1 with one or more (or a help that cannot be written, or a log or
// a trace to play that cannot be read or is malformed, as corvane-report
// says of a log), 2 for a bad option or when the simulator could not
// start.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "options/options.h"
#include "platform/clock.h"
#include "platform/handle.h"
#include "platform/serial.h"
#include "platform/trace.h"
#include "sim/sim.h"
#include "sim/trace_replay.h"
#include "sim_app/pty_link.h"
#include "sim_app/replay.h"

namespace {

// Exit statuses of the program.
constexpr int EXIT_CLEAN = 0;
constexpr int EXIT_PROTOCOL_ERRORS = 1;
constexpr int EXIT_UNWRITTEN = 1;  // the help or version could not be written
constexpr int EXIT_BAD_LOG = 1;    // the log or trace to play cannot be read or is malformed
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_SETUP = 2;

const char PROGRAM[] = "corvane-sim";

constexpr size_t MAX_KEPT_ERRORS = 64;
constexpr size_t ERROR_TEXT_SIZE = 256;
constexpr int EVENT_BATCH = 256;

sim_options options;
char device_path[128];
const char *link_path;
const char *status_path;
const char *dump_path;
bool print_errors;
bool exit_after_session;
uint32_t pass_limit;
uint64_t time_limit_us;
const char *replay_path;
bool replay_fast;
FILE *replay_file;

volatile sig_atomic_t stop_signal;

// Protocol errors as they were recorded: the ECU's objections and those of
// the line (settings the console should not have applied).
char kept_errors[MAX_KEPT_ERRORS][ERROR_TEXT_SIZE];
size_t kept_error_count;
uint32_t line_errors;
uint32_t sim_errors_seen;

// What the status file last said, so it is written only on a change.
char last_status[512];

void on_stop_signal(int signal_number) { stop_signal = signal_number; }

// One line on standard error after the program's name, and the line
// after it when there is one.
void say_on_stderr(const char *after, const char *format, va_list args)
{
    char message[1024];
    vsnprintf(message, sizeof message, format, args);
    fprintf(stderr, "%s: %s\n%s", PROGRAM, message, after);
}

void complain(const char *format, ...) PLATFORM_PRINTF_FORMAT(1, 2);
void complain(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    say_on_stderr("", format, args);
    va_end(args);
}

// A command line that cannot be run: what is wrong, and where to read on.
int usage_error(const char *format, ...) PLATFORM_PRINTF_FORMAT(1, 2);
int usage_error(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    say_on_stderr("Try 'corvane-sim --help'.\n", format, args);
    va_end(args);
    return EXIT_USAGE;
}

// The help or the version on standard output, or a line on standard error
// that says it could not be written there.
int answer_text(const char *text, const char *what)
{
    fputs(text, stdout);
    if (fflush(stdout) != 0 || ferror(stdout)) {
        complain("the %s cannot be written to standard output: %s", what, strerror(errno));
        return EXIT_UNWRITTEN;
    }
    return EXIT_CLEAN;
}

bool parse_number(const char *text, int base, uint64_t max, uint64_t *value)
{
    if (text == nullptr || *text == '\0')
        return false;
    errno = 0;
    char *end = nullptr;
    unsigned long long n = strtoull(text, &end, base);
    if (errno != 0 || *end != '\0' || n > max || text[0] == '-')
        return false;
    *value = n;
    return true;
}

bool parse_u32(const char *text, uint32_t *value)
{
    uint64_t n = 0;
    if (!parse_number(text, 10, UINT32_MAX, &n))
        return false;
    *value = static_cast<uint32_t>(n);
    return true;
}

bool parse_hex_byte(const char *text, uint8_t *value)
{
    uint64_t n = 0;
    if (strncmp(text, "0x", 2) == 0 || strncmp(text, "0X", 2) == 0)
        text += 2;
    if (!parse_number(text, 16, 0xFF, &n))
        return false;
    *value = static_cast<uint8_t>(n);
    return true;
}

// "ADDR=HEX,HEX,..." poked into the image from ADDR.
bool parse_ram(const char *text)
{
    const char *equals = strchr(text, '=');
    char address_text[16];
    if (equals == nullptr || equals - text >= static_cast<long>(sizeof address_text))
        return false;
    snprintf(address_text, sizeof address_text, "%.*s", static_cast<int>(equals - text), text);
    uint64_t address = 0;
    const char *digits = strncmp(address_text, "0x", 2) == 0 ? address_text + 2 : address_text;
    if (!parse_number(digits, 16, 0xFFFF, &address))
        return false;
    const char *at = equals + 1;
    do {
        char byte_text[8];
        size_t length = strcspn(at, ",");
        if (length == 0 || length >= sizeof byte_text)
            return false;
        snprintf(byte_text, sizeof byte_text, "%.*s", static_cast<int>(length), at);
        uint8_t value = 0;
        if (!parse_hex_byte(byte_text, &value) || !sim_ram_poke(static_cast<uint16_t>(address), value))
            return false;
        address++;
        at += length;
    } while (*at++ == ',');
    return true;
}

// "CODE:STATUS:AUX1:AUX2:COUNT[+],..." or "none".
bool parse_faults(const char *text)
{
    static sim_fault records[SIM_MAX_FAULTS];
    size_t count = 0;
    if (strcmp(text, "none") != 0) {
        const char *at = text;
        do {
            if (count == SIM_MAX_FAULTS)
                return false;
            char record[40];
            size_t length = strcspn(at, ",");
            if (length == 0 || length >= sizeof record)
                return false;
            snprintf(record, sizeof record, "%.*s", static_cast<int>(length), at);
            sim_fault fault{};
            if (record[length - 1] == '+') {
                fault.with_next = true;
                record[length - 1] = '\0';
            }
            uint8_t *fields[5] = {&fault.code, &fault.status, &fault.aux1, &fault.aux2, &fault.count};
            char *field = record;
            for (int i = 0; i < 5; i++) {
                char *colon = strchr(field, ':');
                if ((colon == nullptr) != (i == 4))
                    return false;
                if (colon)
                    *colon = '\0';
                if (!parse_hex_byte(field, fields[i]))
                    return false;
                field = colon ? colon + 1 : field;
            }
            records[count++] = fault;
            at += length;
        } while (*at++ == ',');
    }
    sim_set_faults(records, count);
    return true;
}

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
    OPT_VERSION,
    OPT_HEADING,
    OPT_SETTING = 1000,
};

const char HELP_BEFORE_OPTIONS[] = "Usage: corvane-sim [options]\n"
                                   "Serves a simulated K-line interface and ECU on a pseudo-terminal and prints\n"
                                   "the command line that reaches it (\"corvane /dev/pts/N\").\n"
                                   "\n"
                                   "Simulator settings. --sim and CORVANE_SIM (for \"corvane sim\") take each as\n"
                                   "NAME=VALUE, with underscores for the option's hyphens and 0 or 1 for a\n"
                                   "switch. MS is whole milliseconds, US microseconds; numbers are decimal, or\n"
                                   "hex after 0x. SPOT is KIND:FRAME:BYTE, numbers from 0 or '*' for every, KIND\n"
                                   "one of any, handshake, ident, ram, fault, ack, complement.\n"
                                   "\n"
                                   "Wake-up. A break asked for on a pseudo-terminal shows nothing here, so with\n"
                                   "--purge-wakes (on here) the address at 5 baud is taken to have ended at\n"
                                   "either of: a purge of both queues (TCIOFLUSH, as the console ends its\n"
                                   "wake-up); a flush of the input queue alone (TCIFLUSH) after the tester has\n"
                                   "been quiet for nine bit periods less the --tolerance (1.44 s), as it is\n"
                                   "while it sends the address as breaks. One sooner than that is no wake-up.\n";

// The rows after the settings' own, which come first.
const option_row OWN_OPTIONS[] = {
    {OPT_SIM, "sim", 0, "SETTINGS", "\"NAME=VALUE,...\" of the settings above", false},
    {OPT_HEADING, nullptr, 0, nullptr, "ECU contents:", false},
    {OPT_STATIC, "static", 0, nullptr, "no engine model (--no-engine)", false},
    {OPT_RAM, "ram", 0, "ADDR=HEX..", "bytes into the RAM image from ADDR (hex), e.g.\n2000=3c,41; implies --static",
     false},
    {OPT_FAULTS, "faults", 0, "LIST",
     "the fault memory: CODE:STATUS:AUX1:AUX2:COUNT\n"
     "records in hex, comma-separated; a '+' after a\n"
     "record sends it in one frame with the next;\n"
     "\"none\" for none",
     false},
    {OPT_HEADING, nullptr, 0, nullptr, "Replay:", false},
    {OPT_REPLAY, "replay", 0, "LOG",
     "serve the RAM bytes and fault records of a pass\n"
     "log (corvane --log FILE), a row a pass, at the\n"
     "log's own pace; after the last row it stays, and\n"
     "every wake-up starts the log again; implies\n"
     "--static",
     false},
    {OPT_FAST, "fast", 0, nullptr, "with --replay: a new row every pass, as fast as\nthe console asks", false},
    {OPT_HEADING, nullptr, 0, nullptr, "Running:", false},
    {OPT_ERRORS, "errors", 0, nullptr, "print every protocol error at exit", false},
    {OPT_STATUS, "status", 0, "FILE", "one line of counters, rewritten when they change", false},
    {OPT_DUMP, "dump", 0, "FILE", "the RAM image and fault memory as last served,\nat exit", false},
    {OPT_LINK, "link", 0, "PATH", "a symbolic link to the device, removed at exit", false},
    {OPT_PASSES, "passes", 0, "N", "exit once N passes (two RAM reads each) are done", false},
    {OPT_ONCE, "once", 0, nullptr, "exit when the console closes the device after a\nsession", false},
    {OPT_TIME_LIMIT, "time-limit", 0, "SECS", "exit after this long", false},
    {OPT_HELP, "help", 'h', nullptr, "print this help and exit", false},
    {OPT_VERSION, "version", 'V', nullptr, "print the version and exit", false},
};
constexpr size_t OWN_OPTION_COUNT = sizeof OWN_OPTIONS / sizeof OWN_OPTIONS[0];

// Every option: one per setting (a switch with its --no- form), then the
// own ones. The settings' names are theirs with hyphens for underscores.
constexpr size_t OPTION_NAME_SIZE = 32;
option_row option_rows[SIM_SETTING_COUNT + OWN_OPTION_COUNT];
constexpr size_t OPTION_ROW_COUNT = sizeof option_rows / sizeof option_rows[0];
char setting_option_names[SIM_SETTING_COUNT][OPTION_NAME_SIZE];

// The value an option of that unit takes, for the help; null for none.
const char *value_name(sim_unit unit)
{
    switch (unit) {
    case SIM_UNIT_MS: return "MS";
    case SIM_UNIT_US: return "US";
    case SIM_UNIT_PER_CENT: return "PER_CENT";
    case SIM_UNIT_NUMBER: return "N";
    case SIM_UNIT_BYTE: return "BYTE";
    case SIM_UNIT_SPOT: return "SPOT";
    case SIM_UNIT_SPOT_LENGTH: return "KIND:FRAME:LENGTH";
    case SIM_UNIT_PATH: return "FILE";
    case SIM_UNIT_TURN: return "WHO";
    case SIM_UNIT_SWITCH:
    case SIM_UNIT_ZERO_DELAY: return nullptr;
    }
    return nullptr;
}

void build_option_rows()
{
    for (size_t i = 0; i < SIM_SETTING_COUNT; i++) {
        const sim_setting &setting = SIM_SETTINGS[i];
        char *name = setting_option_names[i];
        snprintf(name, OPTION_NAME_SIZE, "%s", setting.name);
        for (char *c = name; *c; c++)
            if (*c == '_')
                *c = '-';
        option_rows[i] = {OPT_SETTING + static_cast<int>(i), name,         0,
                          value_name(setting.unit),          setting.help, setting.unit == SIM_UNIT_SWITCH};
    }
    for (size_t i = 0; i < OWN_OPTION_COUNT; i++)
        option_rows[SIM_SETTING_COUNT + i] = OWN_OPTIONS[i];
}

int answer_help()
{
    static char text[8192];
    snprintf(text, sizeof text, "%s", HELP_BEFORE_OPTIONS);
    if (!option_help(option_rows, OPTION_ROW_COUNT, text, sizeof text)) {
        complain("the help does not fit its buffer");
        return EXIT_UNWRITTEN;
    }
    return answer_text(text, "help");
}

// A setting's option: --NAME VALUE is NAME=VALUE, a switch's --NAME and
// --no-NAME are NAME=1 and NAME=0, --zero-delay is zero_delay=1. Returns
// -1 to go on, or the exit status.
int apply_setting_option(const option_found &found)
{
    const sim_setting &setting = SIM_SETTINGS[found.row->id - OPT_SETTING];
    const char *value = found.value != nullptr ? found.value : (found.negated ? "0" : "1");
    char why[100];
    if (sim_apply_setting(&setting, value, strlen(value), &options, why, sizeof why))
        return -1;
    return usage_error("bad value for %s: %s: %s", found.name, value, why);
}

// The RAM image and the fault memory can only be set once the simulator has
// been reset with the final options, so those arguments are kept for then.
const char *ram_arguments[16];
size_t ram_argument_count;
const char *faults_argument;

// Returns -1 to go on, or the exit status.
int parse_arguments(int argc, char **argv)
{
    sim_default_options(&options);
    options.purge_wakes = true;
    build_option_rows();
    option_reader reader;
    option_reader_start(&reader, argc, argv);
    option_found found;
    for (;;) {
        const option_step step = option_next(&reader, option_rows, OPTION_ROW_COUNT, &found);
        if (step == ARG_END)
            break;
        if (step == ARG_WRONG)
            return usage_error("%s", found.error);
        if (step == ARG_OPERAND) {
            char quoted[OPTION_QUOTED_SIZE];
            option_quote(found.value, strlen(found.value), quoted, sizeof quoted);
            return usage_error("unexpected argument '%s'", quoted);
        }
        const int id = found.row->id;
        const char *arg = found.value;
        if (id >= OPT_SETTING) {
            const int status = apply_setting_option(found);
            if (status >= 0)
                return status;
            continue;
        }
        bool ok = true;
        switch (static_cast<option_id>(id)) {
        case OPT_SIM: {
            char err[160];
            if (!sim_parse_options(arg, &options, err, sizeof err))
                return usage_error("--sim: %s", err);
            break;
        }
        case OPT_STATIC: options.engine_model = false; break;
        case OPT_RAM:
            options.engine_model = false;  // the engine would overwrite the bytes
            ok = ram_argument_count < sizeof ram_arguments / sizeof ram_arguments[0];
            if (ok)
                ram_arguments[ram_argument_count++] = arg;
            break;
        case OPT_FAULTS: faults_argument = arg; break;
        case OPT_ERRORS: print_errors = true; break;
        case OPT_STATUS: status_path = arg; break;
        case OPT_DUMP: dump_path = arg; break;
        case OPT_LINK: link_path = arg; break;
        case OPT_PASSES: ok = parse_u32(arg, &pass_limit) && pass_limit > 0; break;
        case OPT_ONCE: exit_after_session = true; break;
        case OPT_TIME_LIMIT: {
            char *end = nullptr;
            double seconds = strtod(arg, &end);
            ok = end != arg && *end == '\0' && seconds > 0 && seconds < 1e9;
            time_limit_us = ok ? static_cast<uint64_t>(seconds * 1e6) : 0;
            break;
        }
        case OPT_REPLAY: replay_path = arg; break;
        case OPT_FAST: replay_fast = true; break;
        case OPT_HELP: return answer_help();
        case OPT_VERSION: {
            char text[256];
            snprintf(text, sizeof text,
                     "corvane-sim %s\n"
                     "Copyright (c) 2026 the Corvane authors\n"
                     "MIT License: free to use, change and share; there is NO WARRANTY.\n",
                     CORVANE_VERSION);
            return answer_text(text, "version");
        }
        case OPT_HEADING:
        case OPT_SETTING: break;
        }
        if (!ok)
            return usage_error("bad value for %s: %s", found.name, arg ? arg : "");
    }
    if (replay_fast && replay_path == nullptr)
        return usage_error("--fast goes with --replay");
    if (replay_path != nullptr && (ram_argument_count > 0 || faults_argument != nullptr))
        return usage_error("--replay takes the RAM bytes and faults from the log: no --%s with it",
                           ram_argument_count > 0 ? "ram" : "faults");
    // The log's bytes go into the image as they are, with no engine to
    // move them.
    if (replay_path != nullptr)
        options.engine_model = false;
    return -1;
}

// Sets the RAM image and fault memory asked for, after the reset. Returns
// -1 to go on, or the exit status.
int apply_ecu_contents()
{
    for (size_t i = 0; i < ram_argument_count; i++)
        if (!parse_ram(ram_arguments[i]))
            return usage_error("bad value for --ram: %s", ram_arguments[i]);
    if (faults_argument && !parse_faults(faults_argument))
        return usage_error("bad value for --faults: %s", faults_argument);
    return -1;
}

// Checks the whole log before the device is offered; false after one line
// on stderr that says why it cannot be played.
bool open_replay()
{
    if (replay_path == nullptr)
        return true;
    replay_file = fopen(replay_path, "rb");
    if (replay_file == nullptr) {
        complain("cannot open the log '%s': %s", replay_path, strerror(errno));
        return false;
    }
    char message[REPLAY_MESSAGE_SIZE];
    bool opened = replay_open_file(replay_file, replay_fast, message, sizeof message);
    if (replay_warning()[0] != '\0')
        complain("the log '%s': %s", replay_path, replay_warning());
    if (!opened) {
        complain("the log '%s': %s", replay_path, message);
        fclose(replay_file);
        replay_file = nullptr;
        return false;
    }
    return true;
}

// The replay takes in what the ECU did; a log that cannot be read on is
// told once, and its row then stays.
void poll_replay(uint64_t now_us)
{
    if (replay_file != nullptr && !replay_poll(now_us))
        complain("the log '%s': %s; row %lld stays", replay_path, replay_message(),
                 static_cast<long long>(replay_get_stats().row));
}

// What the pseudo-terminal showed of the console, into the simulator's
// trace (its times from the reset).
void trace_line(uint64_t now_us, trace_event_type type, uint64_t value = 0)
{
    trace_event e{};
    e.type = type;
    e.value = value;
    sim_trace_event(e, now_us);
}

void keep_error(const char *text)
{
    if (kept_error_count < MAX_KEPT_ERRORS)
        snprintf(kept_errors[kept_error_count++], ERROR_TEXT_SIZE, "%s", text);
}

// The simulator keeps a count and the latest text: take each new one in.
void collect_sim_errors()
{
    uint32_t now_count = sim_protocol_errors();
    if (now_count != sim_errors_seen) {
        if (now_count > sim_errors_seen)
            keep_error(sim_last_protocol_error());
        sim_errors_seen = now_count;
    }
}

uint32_t protocol_error_total() { return sim_errors_seen + line_errors; }

// A pass is two RAM reads; it is over once the second reply has gone out
// whole, which shows as a further frame sent after the read was counted.
bool pass_limit_reached()
{
    static bool counting_last_reply;
    static uint32_t frames_at_last_read;
    if (pass_limit == 0)
        return false;
    sim_stats s = sim_get_stats();
    if (!counting_last_reply) {
        if (s.ram_reads < 2 * static_cast<uint64_t>(pass_limit))
            return false;
        counting_last_reply = true;
        frames_at_last_read = s.frames_sent;
    }
    uint64_t at = 0;
    uint8_t byte = 0;
    return s.frames_sent != frames_at_last_read && !sim_next_byte(&at, &byte);
}

const char *state_name(sim_ecu_state state)
{
    switch (state) {
    case SIM_ASLEEP: return "asleep";
    case SIM_HANDSHAKE: return "handshake";
    case SIM_SESSION: return "session";
    case SIM_GAVE_UP: return "gave-up";
    }
    return "?";
}

// Rewritten whole (by rename) so a reader never sees half a line.
void write_status()
{
    if (status_path == nullptr)
        return;
    sim_stats s = sim_get_stats();
    char replaying[64] = "";
    if (replay_file != nullptr) {
        replay_stats r = replay_get_stats();
        snprintf(replaying, sizeof replaying, " replay=%lld/%lld", static_cast<long long>(r.row),
                 static_cast<long long>(r.rows));
    }
    char line[sizeof last_status];
    snprintf(line, sizeof line,
             "device=%s open=%d state=%s wakeups=%" PRIu32 " passes=%" PRIu32 " ram_reads=%" PRIu32
             " fault_reads=%" PRIu32 " clears=%" PRIu32 " errors=%" PRIu32 "%s\n",
             device_path, pty_link_device_open() ? 1 : 0, state_name(s.state), s.wakeups, s.ram_reads / 2, s.ram_reads,
             s.fault_reads, s.clears, protocol_error_total(), replaying);
    if (strcmp(line, last_status) == 0)
        return;
    snprintf(last_status, sizeof last_status, "%s", line);
    char temp[1024];
    snprintf(temp, sizeof temp, "%s.part", status_path);
    FILE *f = fopen(temp, "w");
    if (f == nullptr)
        return;
    fputs(line, f);
    if (fclose(f) == 0)
        rename(temp, status_path);
}

void write_dump()
{
    if (dump_path == nullptr)
        return;
    FILE *f = fopen(dump_path, "w");
    if (f == nullptr) {
        complain("cannot write %s: %s", dump_path, strerror(errno));
        return;
    }
    const uint8_t *ram = sim_ram();
    for (size_t row = 0; row < 2; row++) {
        fprintf(f, "ram %04zx", SIM_RAM_BASE + row * 16);
        for (size_t i = 0; i < 16; i++)
            fprintf(f, " %02x", ram[row * 16 + i]);
        fputc('\n', f);
    }
    const sim_fault *faults = nullptr;
    size_t count = sim_faults(&faults);
    for (size_t i = 0; i < count; i++)
        fprintf(f, "fault %02x %02x %02x %02x %02x%s\n", faults[i].code, faults[i].status, faults[i].aux1,
                faults[i].aux2, faults[i].count, faults[i].with_next ? " +" : "");
    fclose(f);
}

// The settings a wake-up found on the line, one protocol error when they
// are not those of the K-line.
void check_wakeup_settings(uint64_t now_us)
{
    char why[200];
    if (pty_link_settings_ok(why, sizeof why))
        return;
    char text[ERROR_TEXT_SIZE];
    snprintf(text, sizeof text, "line settings at the wake-up: %s", why);
    line_errors++;
    keep_error(text);
    char note[ERROR_TEXT_SIZE + 20];
    snprintf(note, sizeof note, "protocol error: %s", text);
    sim_trace_note(now_us, note);
}

// The last thing the tester did that the pseudo-terminal shows.
uint64_t last_activity_us;

// How long the line stays quiet while an address goes out at 5 baud: its
// start bit and eight data bits at the shortest bit period accepted.
uint64_t address_quiet_us()
{
    constexpr uint64_t BIT_US = 200000;
    uint64_t tolerance = options.bit_tolerance_pct > 50 ? 50 : options.bit_tolerance_pct;
    return 9 * BIT_US * (100 - tolerance) / 100;
}

// What the console did, as the far side saw it.
void handle_event(const pty_event &event, uint64_t now_us)
{
    switch (event.kind) {
    case PTY_OPENED: trace_line(now_us, TRACE_OPEN); break;
    case PTY_CLOSED: trace_line(now_us, TRACE_CLOSE); break;
    case PTY_PURGE:
        // Both queues emptied (TCIOFLUSH).
        trace_line(now_us, TRACE_PURGE, SERIAL_PURGE_RXCLEAR | SERIAL_PURGE_TXCLEAR);
        check_wakeup_settings(now_us);
        sim_purge(now_us);
        break;
    case PTY_INPUT_FLUSH:
        trace_line(now_us, TRACE_PURGE, SERIAL_PURGE_RXCLEAR);
        // The input flush that ends an address sent with breaks, which
        // cannot be seen here but leave the line quiet that long.
        if (options.purge_wakes && now_us - last_activity_us >= address_quiet_us()) {
            check_wakeup_settings(now_us);
            sim_trace_note(now_us, "input flush after the quiet of an address: wake-up");
            sim_purge(now_us);
        }
        break;
    case PTY_DATA: sim_tester_write(event.byte, now_us); break;
    }
    last_activity_us = now_us;
    collect_sim_errors();
}

// Hands over every ECU byte that is due. Bytes due while nobody has the
// device open are gone, as on a line with no tester listening.
void deliver_due_bytes(uint64_t now_us)
{
    uint64_t at = 0;
    uint8_t byte = 0;
    while (sim_next_byte(&at, &byte) && at <= now_us) {
        if (!sim_take_byte(&byte, &at))
            break;
        collect_sim_errors();
        if (!pty_link_send(byte)) {
            char text[48];
            snprintf(text, sizeof text, "byte %02X lost: the device is not open", byte);
            sim_trace_note(now_us, text);
        }
    }
}

// Waits until a descriptor is ready, the deadline passes or a stop signal
// arrives; the signals are let through only while waiting.
void wait_until(uint64_t deadline_us, const sigset_t *wait_mask)
{
    pollfd fds[2] = {{pty_link_master_fd(), POLLIN, 0}, {pty_link_watch_fd(), POLLIN, 0}};
    timespec timeout{};
    timespec *limit = nullptr;
    if (deadline_us != UINT64_MAX) {
        uint64_t now = clock_now_us();
        uint64_t rest = deadline_us > now ? deadline_us - now : 0;
        timeout.tv_sec = static_cast<time_t>(rest / 1000000);
        timeout.tv_nsec = static_cast<long>(rest % 1000000) * 1000;
        limit = &timeout;
    }
    ppoll(fds, 2, limit, wait_mask);
}

void serve(const sigset_t *wait_mask)
{
    uint64_t start = clock_now_us();
    uint64_t end = time_limit_us ? start + time_limit_us : UINT64_MAX;
    bool had_session = false;
    pty_event events[EVENT_BATCH];
    write_status();
    while (!stop_signal) {
        uint64_t now = clock_now_us();
        if (now >= end)
            break;
        deliver_due_bytes(now);
        // Checked before the console's next bytes are taken in, so the
        // run ends on the last reply's end byte.
        if (pass_limit_reached())
            break;
        int n = pty_link_poll(events, EVENT_BATCH);
        bool closed_after_session = false;
        for (int i = 0; i < n; i++) {
            // The replay sees every read the moment it is taken, and sets
            // the next row up before the console's next request is.
            poll_replay(now);
            handle_event(events[i], now);
            poll_replay(now);
            if (events[i].kind == PTY_PURGE)
                had_session = true;
            if (events[i].kind == PTY_CLOSED && had_session)
                closed_after_session = true;
        }
        deliver_due_bytes(now);
        collect_sim_errors();
        write_status();
        if ((exit_after_session && closed_after_session) || pass_limit_reached())
            break;
        if (n == EVENT_BATCH)
            continue;  // more may be waiting already
        uint64_t next_at = 0;
        uint8_t next_byte = 0;
        bool coming = sim_next_byte(&next_at, &next_byte);
        uint64_t deadline = coming ? next_at : UINT64_MAX;
        if (end < deadline)
            deadline = end;
        // A held input flush is due within its settling time.
        uint64_t flush_in = pty_link_due_us();
        if (flush_in != UINT64_MAX && clock_now_us() + flush_in < deadline)
            deadline = clock_now_us() + flush_in;
        if (!coming || next_at > clock_now_us()) {
            // The trace can be followed while the simulator waits.
            trace_flush(SIM_TRACE);
            wait_until(deadline, wait_mask);
        }
    }
}

}  // namespace

int main(int argc, char **argv)
{
    int status = parse_arguments(argc, argv);
    if (status >= 0)
        return status;

    if (options.trace_path[0] != '\0') {
        char message[300];
        if (!trace_create(SIM_TRACE, options.trace_path, message, sizeof message)) {
            complain("%s", message);
            return EXIT_SETUP;
        }
    }
    sim_reset(&options, clock_now_us());
    status = apply_ecu_contents();
    if (status >= 0)
        return status;
    if (!open_replay())
        return EXIT_BAD_LOG;
    if (options.replay_path[0] != '\0') {
        char err[300];
        // A pseudo-terminal carries no break: the wake-up ends at a purge.
        if (!sim_replay_open(options.replay_path, false, err, sizeof err)) {
            complain("--replay-trace %s: %s", options.replay_path, err);
            return EXIT_BAD_LOG;
        }
    }

    if (!pty_link_open(device_path, sizeof device_path)) {
        complain("no pseudo-terminal: %s", strerror(errno));
        return EXIT_SETUP;
    }
    if (link_path) {
        unlink(link_path);
        if (symlink(device_path, link_path) != 0) {
            complain("cannot link %s: %s", link_path, strerror(errno));
            pty_link_close();
            return EXIT_SETUP;
        }
    }

    // The stop signals are held back except while waiting, so a stop never
    // cuts into a byte being handed over.
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
    sigset_t stops, wait_mask;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    sigprocmask(SIG_BLOCK, &stops, &wait_mask);
    sigdelset(&wait_mask, SIGINT);
    sigdelset(&wait_mask, SIGTERM);

    printf("corvane %s\n", device_path);
    fflush(stdout);

    serve(&wait_mask);

    collect_sim_errors();
    write_status();
    write_dump();
    if (link_path)
        unlink(link_path);
    pty_link_close();
    if (replay_file != nullptr) {
        replay_close();
        fclose(replay_file);
    }

    uint32_t total = protocol_error_total();
    if (print_errors) {
        for (size_t i = 0; i < kept_error_count; i++)
            printf("protocol error: %s\n", kept_errors[i]);
        if (total > kept_error_count)
            printf("(%" PRIu32 " more not kept)\n", total - static_cast<uint32_t>(kept_error_count));
    }
    if (sim_replay_on()) {
        if (sim_replay_message()[0] != '\0')
            printf("replay: %s\n", sim_replay_message());
        sim_replay_close();
    }
    printf("protocol errors: %" PRIu32 "\n", total);
    fflush(stdout);
    trace_close(SIM_TRACE);
    return total ? EXIT_PROTOCOL_ERRORS : EXIT_CLEAN;
}
