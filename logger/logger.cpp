// The logger's run: the command line, then a state machine over the link
// and the drive folder. Every wait is cut into short sleeps that look for a
// stop, and the port is closed whenever no wake-up or drive is under way.
#include "logger/logger.h"

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "check/device_facts.h"
#include "check/port_holders.h"
#include "diag/error_memory.h"
#include "diag/live_data.h"
#include "diag/pass.h"
#include "diag/rewake.h"
#include "link/line.h"
#include "link/port_name.h"
#include "link/quit_watch.h"
#include "link/serial_port.h"
#include "log/pass_log.h"
#include "logger/events.h"
#include "options/options.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/file_name.h"
#include "platform/number.h"
#include "platform/printable.h"
#include "platform/screen.h"
#include "platform/serial.h"
#include "platform/trace.h"
#include "platform/wall_clock.h"

namespace {

const char PROGRAM[] = "corvane-logger";
const char VERSION[] = CORVANE_VERSION;

// --- The command line -------------------------------------------------------

enum option_id {
    OPTION_DIR,
    OPTION_TRACE,
    OPTION_LOST_AFTER,
    OPTION_KEEP_FREE,
    OPTION_HELP,
    OPTION_VERSION,
    OPTION_END,
};

// Where the rows write what they read; the rest is checked and taken by
// hand.
const char *folder_read;
bool trace_read;
uint64_t lost_after_read;
const char *keep_free_read;

constexpr uint64_t SHORTEST_LOST_AFTER_US = 1000000;
constexpr uint64_t LONGEST_LOST_AFTER_US = 3600000000;

const option_row OPTIONS[] = {
    {OPTION_DIR, "dir", 'd', OPTION_FILE, &folder_read, "DIR",
     "the folder of the drives, made if need be (default:\n"
     "$STATE_DIRECTORY/drives under systemd, else\n"
     "/var/lib/corvane/drives)"},
    {OPTION_TRACE, "trace", 0, OPTION_SWITCH, &trace_read, nullptr, "a line trace beside each drive's log"},
    {OPTION_LOST_AFTER, "lost-after", 0, OPTION_SECONDS, &lost_after_read, "SECONDS",
     "the link is lost once the ECU has answered nothing\n"
     "for this long, 1 to 3600, decimals allowed (default 5)",
     0, SHORTEST_LOST_AFTER_US, LONGEST_LOST_AFTER_US},
    {OPTION_KEEP_FREE, "keep-free", 0, OPTION_TEXT, &keep_free_read, "SIZE",
     "keep this much of the disk free by removing the\n"
     "oldest drives: bytes, or with K, M or G (1000,\n"
     "1000^2, 1000^3), or N% of the file system (default:\n"
     "5% or 200M, whichever is less)"},
    {OPTION_HELP, "help", 'h', OPTION_SWITCH, nullptr, nullptr, "print this help and exit"},
    {OPTION_VERSION, "version", 'V', OPTION_SWITCH, nullptr, nullptr, "print the version and exit"},
    {OPTION_END, "", 0, OPTION_SWITCH, nullptr, nullptr, "end of the options: the next argument is the PORT"},
};
constexpr size_t OPTION_COUNT = sizeof OPTIONS / sizeof OPTIONS[0];
static_assert(OPTION_COUNT <= OPTION_ROWS_MAX, "the reading holds every row");

const char HELP_BEFORE_OPTIONS[] = "Usage: corvane-logger [OPTION]... PORT\n"
                                   "Logs the Bosch M2.10.4 ECU's live values and faults without a screen, for a\n"
                                   "board in the car: it wakes the ECU until it answers (the ignition is on),\n"
                                   "writes each drive to a new pass log named by its start in UTC\n"
                                   "(2027-01-04T081502Z.csv, as 'corvane --log' writes one), and wakes the ECU\n"
                                   "again when the link is lost. It never clears the fault memory.\n"
                                   "\n"
                                   "PORT is the K-line interface's device (/dev/ttyUSB0, or a link in\n"
                                   "/dev/serial/by-id/), looked up again at every wake-up; 'sim' is the\n"
                                   "built-in simulated ECU.\n"
                                   "\n"
                                   "Options:\n";

const char HELP_AFTER_OPTIONS[] = "\n"
                                  "Events go to standard error, one line each; DIR/status says in one line what\n"
                                  "it does now. SIGTERM or SIGINT ends it with every file whole.\n"
                                  "Exit status: 0 after a stop, the help or the version; 1 when the drive folder\n"
                                  "cannot be made or written; 2 for a usage error.\n";

const char VERSION_FORMAT[] = "corvane-logger %s\n"
                              "Copyright (c) 2026 the Corvane authors\n"
                              "MIT License: free to use, change and share; there is NO WARRANTY.\n";

const char DEFAULT_FOLDER[] = "/var/lib/corvane/drives";
const char STATE_FOLDER_DRIVES[] = "drives";

// One line on standard error after the program's name, each byte as it is
// shown; with the hint at the help under it for a usage error.
void say_refusal(bool hint, const char *format, va_list args)
{
    char message[EVENT_LINE_SIZE];
    vsnprintf(message, sizeof message, format, args);
    make_shown(message);
    char line[EVENT_LINE_SIZE + 64];
    if (hint)
        snprintf(line, sizeof line, "%s: %s\nTry '%s --help'.\n", PROGRAM, message, PROGRAM);
    else
        snprintf(line, sizeof line, "%s: %s\n", PROGRAM, message);
    plain_write(PLAIN_ERR, line);
}

int say_error(const char *format, ...) PLATFORM_PRINTF_FORMAT(1, 2);
int say_error(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    say_refusal(false, format, args);
    va_end(args);
    return LOGGER_EXIT_REFUSED;
}

int usage_error(const char *format, ...) PLATFORM_PRINTF_FORMAT(1, 2);
int usage_error(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    say_refusal(true, format, args);
    va_end(args);
    return LOGGER_EXIT_USAGE;
}

int answer(const char *text, const char *what)
{
    if (!plain_write(PLAIN_OUT, text))
        return say_error("the %s cannot be written to standard output", what);
    return LOGGER_EXIT_OK;
}

int answer_help()
{
    static char text[4096];
    snprintf(text, sizeof text, "%s", HELP_BEFORE_OPTIONS);
    if (!option_help(OPTIONS, OPTION_COUNT, OPTION_HELP_ALL, text, sizeof text) ||
        strlen(text) + sizeof HELP_AFTER_OPTIONS > sizeof text)
        return say_error("the help does not fit its buffer");
    strcat(text, HELP_AFTER_OPTIONS);
    return answer(text, "help");
}

// "200M", "2G", "500000": bytes; "5%", "2.5%": a share of the disk in
// hundredths of a per cent. False for anything else.
bool read_keep_free(const char *text, keep_free *keep)
{
    size_t length = strlen(text);
    *keep = keep_free{};
    char why[NUMBER_WHY_SIZE];
    if (length > 0 && text[length - 1] == '%') {
        keep->share = true;
        return number_read(text, length - 1, number_rule{NUMBER_DECIMAL, 0, 10000, 2, nullptr}, &keep->value, why,
                           sizeof why);
    }
    uint64_t unit = 1;
    if (length > 0) {
        switch (text[length - 1]) {
        case 'K':
        case 'k': unit = 1000; break;
        case 'M': unit = 1000000; break;
        case 'G': unit = 1000000000; break;
        default: break;
        }
    }
    if (unit > 1)
        --length;
    uint64_t count = 0;
    if (!number_read(text, length, number_rule{NUMBER_DECIMAL, 0, UINT64_MAX / unit, 0, nullptr}, &count, why,
                     sizeof why))
        return false;
    keep->value = count * unit;
    return true;
}

// The drive folder when --dir does not name one.
void default_folder(char *folder)
{
    const char *state = getenv("STATE_DIRECTORY");
    if (state == nullptr || state[0] == '\0') {
        snprintf(folder, DRIVE_PATH_SIZE, "%s", DEFAULT_FOLDER);
        return;
    }
    // systemd lists several state folders with ':' between them: the first.
    const char *colon = strchr(state, ':');
    const int length = colon != nullptr ? static_cast<int>(colon - state) : static_cast<int>(strlen(state));
    snprintf(folder, DRIVE_PATH_SIZE, "%.*s/%s", length, state, STATE_FOLDER_DRIVES);
}

// --- The run's state -------------------------------------------------------

// The drive's faults as seen at its reads of the fault memory: each code
// and status once, with its latest record.
constexpr size_t FAULTS_KEPT = 16;

// A wait is slept in pieces this long, each followed by a look for a stop.
constexpr uint32_t REST_SLICE_MS = 250;
// The port is opened and left to settle before the wake-up, as the
// console does.
constexpr uint32_t PORT_SETTLE_MS = 2000;
// How often a port that is not there is looked for.
constexpr uint32_t PORT_LOOK_MS = 1000;
// What the status says of a drive, and the room on the disk, at most this
// often during a drive.
constexpr uint64_t DRIVE_STATUS_EVERY_US = 5000000;
constexpr uint64_t ROOM_LOOK_EVERY_US = 10000000;
// How long the logger waits for room on a full disk before it looks again.
constexpr uint32_t NOT_WRITING_LOOK_MS = 60000;
// The last suffix tried for a drive's name before the start is given up.
constexpr unsigned LAST_SUFFIX = 999;

volatile std::sig_atomic_t stop_asked;

logger_settings settings;
logger_state state;
char port_name[PORT_NAME_SIZE];
char shown_port[PORT_NAME_SIZE];
// The drive folder as the events name it.
char shown_folder[FILE_NAME_SHOWN + 1];
char tmp[LINE_BUFFER_SIZE];

unsigned next_drive;
unsigned drives_done;
// Wake-ups in a row the ECU did not answer, and refusals in a row of the
// port: each makes the next pause longer.
unsigned unanswered;
unsigned port_refusals;
uint32_t pause_ms;
char not_writing_reason[EVENT_LINE_SIZE];

char last_status[EVENT_LINE_SIZE];

// The drive under way (or about to be, from the wake-up on): the wall
// clock at the wake-up's start, which names it.
wall_time stem_time;
char stem[DRIVE_STEM_SIZE];
char log_path[DRIVE_PATH_SIZE];
char trace_path[DRIVE_PATH_SIZE];
bool tracing;
// Whether the drive's trace has said that it stopped (a full disk).
bool trace_stop_said;
unsigned drive_number;
uint64_t drive_passes;
uint64_t last_drive_status_us;
uint64_t last_room_look_us;
bool faults_read;
size_t fault_count;
error_record faults[FAULTS_KEPT];
ecu_identification identification;
pass_record record;

bool stopping() { return stop_asked != 0; }

// Sleeps ms in pieces; false when a stop cut it short.
bool rest(uint32_t ms)
{
    while (ms > 0 && !stopping()) {
        const uint32_t slice = ms < REST_SLICE_MS ? ms : REST_SLICE_MS;
        clock_sleep_ms(slice);
        ms -= slice;
    }
    return !stopping();
}

void set_status(const char *format, ...) PLATFORM_PRINTF_FORMAT(1, 2);
void set_status(const char *format, ...)
{
    char line[EVENT_LINE_SIZE];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // An unchanged line is not written again: a wait writes nothing.
    if (strcmp(line, last_status) == 0)
        return;
    memcpy(last_status, line, sizeof last_status);
    char why[sizeof file_error::reason];
    static bool failure_said;
    if (!status_set(false, why, "%s", line)) {
        if (!failure_said)
            event_say("the status file cannot be written: %s", why);
        failure_said = true;
    } else {
        failure_said = false;
    }
}

// "150.2 MB"
void format_bytes(uint64_t bytes, char *text, size_t size)
{
    if (bytes < 1000000)
        snprintf(text, size, "%llu kB", static_cast<unsigned long long>(bytes / 1000));
    else
        snprintf(text, size, "%llu.%llu MB", static_cast<unsigned long long>(bytes / 1000000),
                 static_cast<unsigned long long>(bytes / 100000 % 10));
}

void format_keep_free(char *text, size_t size)
{
    const keep_free &keep = settings.keep;
    if (keep.by_default) {
        snprintf(text, size, "the less of 5%% of the disk and 200 MB");
    } else if (keep.share) {
        snprintf(text, size, "%llu.%02llu%% of the disk", static_cast<unsigned long long>(keep.value / 100),
                 static_cast<unsigned long long>(keep.value % 100));
    } else {
        format_bytes(keep.value, text, size);
    }
}

// --- The disk --------------------------------------------------------------

// Room on the disk for the drive under way (current) or a new one; false
// when even removing the older drives leaves too little (the reason in
// not_writing_reason).
bool room_for_drives(const char *current)
{
    room_report report{};
    const room_outcome outcome = drive_make_room(settings.folder, settings.keep, current, &report);
    char free_now[32];
    char kept[32];
    format_bytes(report.free_bytes, free_now, sizeof free_now);
    format_bytes(report.keep_bytes, kept, sizeof kept);
    if (report.removed == 1)
        event_say("disk nearly full: removed the oldest drive, %s, to keep %s free; %s free now", report.first_removed,
                  kept, free_now);
    else if (report.removed > 1)
        event_say("disk nearly full: removed the %u oldest drives, %s to %s, to keep %s free; %s free now",
                  report.removed, report.first_removed, report.last_removed, kept, free_now);
    switch (outcome) {
    case ROOM_ENOUGH:
    case ROOM_MADE: return true;
    case ROOM_NONE:
        if (report.error.reason[0] != '\0')
            snprintf(not_writing_reason, sizeof not_writing_reason,
                     "the disk is full: %s free of the %s kept free, and %s", free_now, kept, report.error.reason);
        else
            snprintf(not_writing_reason, sizeof not_writing_reason,
                     "the disk is full: %s free of the %s kept free, and no older drive is left to remove", free_now,
                     kept);
        return false;
    case ROOM_NOT_KNOWN:
        // Not knowing the room is no reason to stop logging.
        event_while_waiting("the free space of %s cannot be read: %s", shown_folder, report.error.reason);
        return true;
    }
    return true;
}

// --- The drive's files ------------------------------------------------------

// The drive's name from the start of its wake-up: the first stem whose log
// and trace names are both free.
void choose_stem()
{
    wall_clock_now(&stem_time);
    for (unsigned suffix = 1; suffix <= LAST_SUFFIX; ++suffix) {
        drive_stem_of(stem_time, suffix, stem);
        drive_path_of(settings.folder, stem, DRIVE_LOG_EXTENSION, log_path);
        drive_path_of(settings.folder, stem, DRIVE_TRACE_EXTENSION, trace_path);
        file_error error{};
        if (file_kind_of(log_path, &error) == FILE_KIND_NONE && file_kind_of(trace_path, &error) == FILE_KIND_NONE)
            return;
    }
}

// The trace of the wake-up to come, made before the port's open so that it
// holds the whole line from the open on; removed again when no drive comes
// of it.
void begin_trace()
{
    tracing = false;
    if (!settings.trace)
        return;
    char message[320];
    tracing = trace_create(LINE_TRACE, trace_path, message, sizeof message);
    if (!tracing)
        event_while_waiting("no trace: %s", message);
}

void discard_trace()
{
    if (!tracing)
        return;
    trace_close(LINE_TRACE);
    file_remove(trace_path);
    tracing = false;
}

void close_port()
{
    if (port_handle != nullptr)
        line_close(port_handle);
    port_handle = nullptr;
}

// No drive came of the wake-up: the port closed, the trace gone.
void give_up_wake_up()
{
    close_port();
    discard_trace();
}

// --- What a drive saw ---------------------------------------------------------

void note_faults(const pass_record &pass)
{
    if (!pass.faults_read)
        return;
    faults_read = true;
    for (size_t i = 0; i < pass.fault_count; ++i) {
        const error_record &r = pass.faults[i];
        size_t k = 0;
        while (k < fault_count && (faults[k].code != r.code || faults[k].status != r.status))
            ++k;
        if (k == fault_count) {
            if (fault_count == FAULTS_KEPT)
                continue;
            ++fault_count;
        }
        faults[k] = r;
    }
}

// Appends text to line (EVENT_LINE_SIZE), as much as fits.
void append(char *line, const char *text)
{
    const size_t used = strlen(line);
    snprintf(line + used, EVENT_LINE_SIZE - used, "%s", text);
}

// The faults as the screen words them, "; " between them.
void format_faults(char *line)
{
    line[0] = '\0';
    if (!faults_read) {
        append(line, "the fault memory was not read");
        return;
    }
    if (fault_count == 0) {
        append(line, "no faults");
        return;
    }
    char count[48];
    snprintf(count, sizeof count, "%zu fault%s: ", fault_count, fault_count == 1 ? "" : "s");
    append(line, count);
    for (size_t i = 0; i < fault_count; ++i) {
        char text[LINE_BUFFER_SIZE];
        format_fault_line(text, faults[i]);
        size_t length = strlen(text);
        while (length > 0 && text[length - 1] == ' ')
            text[--length] = '\0';
        if (length == 0)
            snprintf(text, sizeof text, "(%u) fault code %02X, status %02X", static_cast<unsigned>(faults[i].count),
                     static_cast<unsigned>(faults[i].code), static_cast<unsigned>(faults[i].status));
        if (i > 0)
            append(line, "; ");
        append(line, text);
    }
}

// The identification frames' texts, as the console shows them, " / "
// between them.
void format_identification(char *line, size_t size)
{
    size_t used = 0;
    line[0] = '\0';
    for (int i = 0; i < identification.frame_count && i < 3; ++i) {
        const identification_frame &frame = identification.frames[i];
        if (!frame.whole)
            continue;
        const int data = frame.bytes[0] > 3 ? frame.bytes[0] - 3 : 0;
        char text[FRAME_BUFFER_SIZE + 1];
        size_t n = 0;
        for (int k = 0; k < data && 3 + k < static_cast<int>(FRAME_BUFFER_SIZE); ++k)
            text[n++] = shown_byte(static_cast<char>(frame.bytes[3 + k]));
        while (n > 0 && text[n - 1] == ' ')
            --n;
        text[n] = '\0';
        const int wrote = snprintf(line + used, size - used, "%s%s", used > 0 ? " / " : "", text);
        if (wrote < 0 || static_cast<size_t>(wrote) >= size - used)
            return;
        used += static_cast<size_t>(wrote);
    }
    if (used == 0)
        snprintf(line, size, "no identification text");
}

const char *file_name_of(const char *path)
{
    const char *slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// The drive begins: its log made (a name taken meanwhile gets the next
// suffix) and on the disk with the folder's entry, the passes counted from
// here. False when the log cannot be made (the reason in
// not_writing_reason).
bool begin_drive()
{
    char message[320];
    bool created = false;
    drive_name taken{};
    unsigned suffix = drive_file_of(file_name_of(log_path), &taken) == DRIVE_FILE_LOG ? taken.suffix : 1;
    for (;;) {
        created = pass_log_create(log_path, message, sizeof message);
        file_error error{};
        if (created || suffix >= LAST_SUFFIX || file_kind_of(log_path, &error) == FILE_KIND_NONE)
            break;
        // Taken since the wake-up began: the stamp stays, the suffix moves on.
        drive_stem_of(stem_time, ++suffix, stem);
        drive_path_of(settings.folder, stem, DRIVE_LOG_EXTENSION, log_path);
    }
    if (!created) {
        snprintf(not_writing_reason, sizeof not_writing_reason, "%s", message);
        return false;
    }
    file_error error{};
    if (!file_sync_folder_of(log_path, &error))
        event_say("the drive folder cannot be synced: %s", error.reason);
    pass_loop_begin();
    pass_log_begin(pass_log_source_of(port_handle), identification);
    live_data_begin();
    drive_number = next_drive++;
    drive_passes = 0;
    trace_stop_said = false;
    faults_read = false;
    fault_count = 0;
    last_drive_status_us = clock_now_us();
    last_room_look_us = last_drive_status_us;
    unanswered = 0;
    port_refusals = 0;
    event_wait_over();
    char ecu[160];
    format_identification(ecu, sizeof ecu);
    event_say("drive %u started: %s%s; ECU %s", drive_number, file_name_of(log_path), tracing ? " with its trace" : "",
              ecu);
    set_status("drive %u at pass 0: %s", drive_number, file_name_of(log_path));
    return true;
}

// The drive's trace that stopped (a full disk) said once, with the passes
// whose lines it holds.
void say_trace_stop(uint64_t passes)
{
    if (!tracing || trace_stop_said || trace_stop_reason(LINE_TRACE)[0] == '\0')
        return;
    trace_stop_said = true;
    char line[EVENT_LINE_SIZE];
    file_stopped_line("its trace", passes, trace_stop_reason(LINE_TRACE), file_name_of(trace_path), line,
                      sizeof line - 1);
    event_say("drive %u: %s", drive_number, line);
}

// The drive ends: the port closed, its trace and log closed whole, what it
// saw said.
void end_drive(const char *why)
{
    close_port();
    if (tracing) {
        trace_close(LINE_TRACE);
        say_trace_stop(drive_passes);
    }
    tracing = false;
    pass_log_close(nullptr);
    if (pass_log_stop_reason()[0] != '\0')
        event_say("drive %u: its log could not be closed whole: %s", drive_number, pass_log_stop_reason());
    char seen[EVENT_LINE_SIZE];
    format_faults(seen);
    ++drives_done;
    event_say("drive %u ended after %llu pass%s (%s); %s", drive_number, static_cast<unsigned long long>(drive_passes),
              drive_passes == 1 ? "" : "es", why, seen);
}

// --- The steps ---------------------------------------------------------------

// Why the port must not be opened, into why: another program holds it, a
// login is on it, it is the kernel's console. False when it may be.
bool port_held(const device_facts &device, char *why, size_t size)
{
    static port_holders found;
    find_port_holders(device, &found);
    if (!port_is_held(found))
        return false;
    port_held_reason(found, why, size);
    return true;
}

// The port is not there or may not be opened: said, and the next look
// after a pause.
logger_state wait_for_port(const char *why, uint32_t ms)
{
    set_status("waiting for the port %s: %s", shown_port, why);
    event_while_waiting("waiting for the port %s: %s", shown_port, why);
    rest(ms);
    return stopping() ? LOGGER_STOPPED : LOGGER_WAITING_FOR_PORT;
}

logger_state step_waiting_for_port()
{
    if (stopping())
        return LOGGER_STOPPED;
    if (!room_for_drives(nullptr)) {
        event_while_waiting("stopped writing: %s; looking again every minute", not_writing_reason);
        return LOGGER_NOT_WRITING;
    }
    // The name is looked up anew at every open: a cable plugged into
    // another socket is found under its /dev/serial/by-id link.
    if (!line_names_simulated(port_name)) {
        static device_facts device;
        examine_device(port_name, &device);
        if (!device.exists)
            return wait_for_port("no such device", PORT_LOOK_MS);
        char why[PROCESS_NAME_SIZE + 64];
        if (port_held(device, why, sizeof why)) {
            ++port_refusals;
            char refused[sizeof why + 16];
            snprintf(refused, sizeof refused, "refused, %s", why);
            return wait_for_port(refused, rewake_pause_ms(port_refusals));
        }
    }
    choose_stem();
    begin_trace();
    if (open_serial_port(LINE_BAUD, port_name) == nullptr) {
        uint32_t code = 0;
        const line_open_reason failure = line_open_failure(&code);
        char why[80];
        format_open_failure(failure, code, why, sizeof why);
        discard_trace();
        ++port_refusals;
        char refused[sizeof why + 16];
        snprintf(refused, sizeof refused, "cannot open it: %s", why);
        return wait_for_port(refused, failure == LINE_NO_DEVICE ? PORT_LOOK_MS : rewake_pause_ms(port_refusals));
    }
    set_status("waking the ECU on %s", shown_port);
    if (!rest(PORT_SETTLE_MS)) {
        give_up_wake_up();
        return LOGGER_STOPPED;
    }
    return LOGGER_WAKING;
}

logger_state step_waking()
{
    const wake_outcome outcome = rewake_wake(nullptr, tmp, false, settings.lost_after_us, &identification);
    switch (outcome) {
    case WAKE_ANSWERED:
        if (!begin_drive()) {
            give_up_wake_up();
            event_say("stopped writing: %s; looking again every minute", not_writing_reason);
            return LOGGER_NOT_WRITING;
        }
        return LOGGER_DRIVE;
    case WAKE_NO_ANSWER:
        give_up_wake_up();
        ++unanswered;
        pause_ms = rewake_pause_ms(unanswered);
        set_status("waiting for the ECU on %s: no answer to %u wake-up%s; the next in %u s", shown_port, unanswered,
                   unanswered == 1 ? "" : "s", pause_ms / 1000);
        event_while_waiting("no answer from the ECU on %s (is the ignition on?): %u wake-up%s unanswered, the "
                            "next in %u s",
                            shown_port, unanswered, unanswered == 1 ? "" : "s", pause_ms / 1000);
        return LOGGER_WAITING_FOR_ECU;
    case WAKE_PORT_FAILED:
        give_up_wake_up();
        event_while_waiting("the port %s failed in the wake-up: the interface is gone", shown_port);
        return LOGGER_WAITING_FOR_PORT;
    case WAKE_STOPPED: give_up_wake_up(); return LOGGER_STOPPED;
    }
    return LOGGER_STOPPED;
}

logger_state step_drive()
{
    if (stopping()) {
        end_drive("asked to stop");
        return LOGGER_STOPPED;
    }
    if (!pass_full(nullptr, tmp, &record)) {
        const wake_outcome how = rewake_lost_how();
        if (how == WAKE_STOPPED) {
            end_drive("asked to stop");
            return LOGGER_STOPPED;
        }
        char why[96];
        rewake_lost_reason(how, settings.lost_after_us, why, sizeof why);
        // The system's own words for a port that failed, where it has them.
        const char *system_said = how == WAKE_PORT_FAILED && !line_is_simulated(port_handle) ? serial_io_failure() : "";
        if (system_said[0] != '\0')
            event_say("link lost: %s (%s)", why, system_said);
        else
            event_say("link lost: %s", why);
        end_drive(how == WAKE_PORT_FAILED ? "the interface is gone" : "the ECU fell silent");
        if (how == WAKE_PORT_FAILED)
            return LOGGER_WAITING_FOR_PORT;
        event_say("waking the ECU again");
        return LOGGER_WAITING_FOR_PORT;
    }
    pass_log_pass(nullptr, record);
    if (tracing) {
        trace_flush(LINE_TRACE);
        say_trace_stop(drive_passes);
    }
    if (!pass_log_active()) {
        snprintf(not_writing_reason, sizeof not_writing_reason, "the log cannot be written: %s",
                 pass_log_stop_reason());
        end_drive("its log cannot be written");
        event_say("stopped writing: %s; looking again every minute", not_writing_reason);
        return LOGGER_NOT_WRITING;
    }
    ++drive_passes;
    note_faults(record);
    const uint64_t now = clock_now_us();
    if (now - last_room_look_us >= ROOM_LOOK_EVERY_US) {
        last_room_look_us = now;
        if (!room_for_drives(stem)) {
            end_drive("the disk is full");
            event_say("stopped writing: %s; looking again every minute", not_writing_reason);
            return LOGGER_NOT_WRITING;
        }
    }
    if (now - last_drive_status_us >= DRIVE_STATUS_EVERY_US) {
        last_drive_status_us = now;
        set_status("drive %u at pass %llu: %s", drive_number, static_cast<unsigned long long>(drive_passes),
                   file_name_of(log_path));
    }
    return LOGGER_DRIVE;
}

logger_state step_waiting_for_ecu()
{
    rest(pause_ms);
    return stopping() ? LOGGER_STOPPED : LOGGER_WAITING_FOR_PORT;
}

logger_state step_not_writing()
{
    set_status("stopped writing: %s; looking again every minute", not_writing_reason);
    rest(NOT_WRITING_LOOK_MS);
    return stopping() ? LOGGER_STOPPED : LOGGER_WAITING_FOR_PORT;
}

// The folder and its parents, one level at a time.
bool make_folders(const char *folder, file_error *error)
{
    char part[DRIVE_PATH_SIZE];
    const size_t length = strlen(folder);
    for (size_t i = 1; i <= length; ++i) {
        if (folder[i] != '/' && folder[i] != '\0')
            continue;
        if (folder[i - 1] == '/')
            continue;
        memcpy(part, folder, i);
        part[i] = '\0';
        if (!file_make_folder(part, error))
            return false;
    }
    return true;
}

}  // namespace

int logger_read_command_line(int argc, char **argv, logger_settings *read)
{
    *read = logger_settings{};
    folder_read = nullptr;
    trace_read = false;
    lost_after_read = REWAKE_LOST_AFTER_US;
    keep_free_read = nullptr;
    const char *second_port = nullptr;
    option_reader reader;
    option_reader_start(&reader, argc, argv);
    option_found found;
    for (;;) {
        const option_step step = option_next(&reader, OPTIONS, OPTION_COUNT, &found);
        if (step == ARG_END)
            break;
        if (step == ARG_WRONG)
            return usage_error("%s", found.error);
        // A second PORT is said once the options are read, so that an
        // error or a help among them comes first.
        if (step == ARG_OPERAND) {
            if (read->port == nullptr)
                read->port = found.value;
            else if (second_port == nullptr)
                second_port = found.value;
            continue;
        }
        switch (static_cast<option_id>(found.row->id)) {
        case OPTION_DIR:
            if (strlen(found.value) > DRIVE_FOLDER_MAX) {
                char why[64];
                snprintf(why, sizeof why, "longer than %zu characters", DRIVE_FOLDER_MAX);
                option_refuse_value(&found, why);
                return usage_error("%s", found.error);
            }
            break;
        case OPTION_KEEP_FREE:
            if (!read_keep_free(found.value, &read->keep)) {
                option_refuse_value(&found, "bytes, such as 200M, 2G or 500000, or a share of the disk up to "
                                            "100%, such as 5%");
                return usage_error("%s", found.error);
            }
            break;
        case OPTION_HELP: return answer_help();
        case OPTION_VERSION: {
            char text[256];
            snprintf(text, sizeof text, VERSION_FORMAT, VERSION);
            return answer(text, "version");
        }
        case OPTION_TRACE:
        case OPTION_LOST_AFTER:
        case OPTION_END: break;
        }
    }
    if (second_port != nullptr) {
        char message[sizeof found.error + OPTION_QUOTED_SIZE];
        option_refuse_operand("PORT", second_port, message, sizeof message);
        return usage_error("%s", message);
    }
    if (read->port == nullptr)
        return usage_error("no PORT given: the K-line interface's device, such as /dev/ttyUSB0");
    if (read->port[0] == '\0')
        return usage_error("an empty PORT");
    if (strlen(read->port) > MAX_PORT_ARGUMENT)
        return usage_error("the PORT is longer than %zu characters", MAX_PORT_ARGUMENT);
    read->trace = trace_read;
    read->lost_after_us = lost_after_read;
    if (keep_free_read == nullptr)
        read->keep.by_default = true;
    if (folder_read != nullptr)
        snprintf(read->folder, sizeof read->folder, "%s", folder_read);
    else
        default_folder(read->folder);
    return -1;
}

int logger_start(const logger_settings &given)
{
    settings = given;
    port_name_of(settings.port, port_name, sizeof port_name);
    snprintf(shown_port, sizeof shown_port, "%s", settings.port);
    make_shown(shown_port);
    file_name_shown(settings.folder, shown_folder, FILE_NAME_SHOWN);
    events_begin(settings.folder);

    file_error error{};
    if (!make_folders(settings.folder, &error))
        return say_error("cannot make the drive folder %s: %s", shown_folder, error.reason);
    char why[sizeof file_error::reason];
    if (!status_set(true, why, "starting"))
        return say_error("cannot write in the drive folder %s: %s", shown_folder, why);
    unsigned there = 0;
    if (!drive_logs_count(settings.folder, &there, &error))
        return say_error("cannot read the drive folder %s: %s", shown_folder, error.reason);

    // The passes draw as the console's do; nothing of it reaches a terminal.
    console_mute(true);
    pass_log_sync_each_row(true);
    next_drive = there + 1;
    drives_done = 0;
    unanswered = 0;
    port_refusals = 0;
    tracing = false;
    last_status[0] = '\0';
    state = LOGGER_WAITING_FOR_PORT;

    char kept[64];
    format_keep_free(kept, sizeof kept);
    char lost[96];
    rewake_lost_reason(WAKE_NO_ANSWER, settings.lost_after_us, lost, sizeof lost);
    event_say("corvane-logger %s started on %s: drives go to %s (%u there, the next is drive %u); a drive ends "
              "when %s; keeping %s free%s",
              VERSION, shown_port, shown_folder, there, next_drive, lost, kept,
              settings.trace ? "; with line traces" : "");
    return LOGGER_EXIT_OK;
}

logger_state logger_step()
{
    switch (state) {
    case LOGGER_WAITING_FOR_PORT: state = step_waiting_for_port(); break;
    case LOGGER_WAKING: state = step_waking(); break;
    case LOGGER_DRIVE: state = step_drive(); break;
    case LOGGER_WAITING_FOR_ECU: state = step_waiting_for_ecu(); break;
    case LOGGER_NOT_WRITING: state = step_not_writing(); break;
    case LOGGER_STOPPED: break;
    }
    return state;
}

void logger_finish(const char *why)
{
    if (state == LOGGER_DRIVE)
        end_drive("asked to stop");
    give_up_wake_up();
    state = LOGGER_STOPPED;
    char line[96];
    if (why != nullptr && why[0] != '\0')
        snprintf(line, sizeof line, "asked to stop by %s", why);
    else
        snprintf(line, sizeof line, "asked to stop");
    char failure[sizeof file_error::reason];
    if (!status_set(true, failure, "stopped: %s", line))
        event_say("the status file cannot be written: %s", failure);
    event_say("stopped: %s, after %u drive%s", line, drives_done, drives_done == 1 ? "" : "s");
}

void logger_stop()
{
    stop_asked = 1;
    quit_watch_stop();
}

void logger_reset()
{
    stop_asked = 0;
    state = LOGGER_STOPPED;
    tracing = false;
    quit_watch_reset();
    pass_log_sync_each_row(false);
    console_mute(false);
}
