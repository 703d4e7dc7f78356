// The whole run on the program's one thread: console and port start-up, the
// link set-up with the ECU, the diagnostic loop and shut-down.
#include "app/corvane.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/command_line.h"
#include "check/check.h"
#include "check/device_facts.h"
#include "check/device_list.h"
#include "check/port_holders.h"
#include "diag/pass.h"
#include "diag/rewake.h"
#include "link/line.h"
#include "link/port_name.h"
#include "link/quit_watch.h"
#include "link/serial_port.h"
#include "link/wakeup.h"
#include "log/log_alarm.h"
#include "log/pass_log.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file.h"
#include "platform/file_name.h"
#include "platform/printable.h"
#include "platform/screen.h"
#include "platform/serial.h"
#include "platform/trace.h"

namespace {

constexpr uint32_t PORT_SETTLE_MS = 2000;

// The screen's rows 0 to 23 and their 80 columns must fit the terminal,
// or the rows overwrite each other.
constexpr int MIN_SCREEN_COLUMNS = 80;
constexpr int MIN_SCREEN_ROWS = 24;

constexpr int8_t KEY_NONE = 0;
// A key without a character (function, arrow, editing keys) arrives as one
// of these, then its scan code on the next read.
constexpr uint8_t KEY_LEAD_FUNCTION = 0x00;
constexpr uint8_t KEY_LEAD_EXTENDED = 0xE0;

// The simulated ECU's values must not pass for a car's: a bar on a row that
// a run on a real port leaves blank, and the window title.
constexpr int SIMULATED_MARK_ROW = 11;
const char SIMULATED_MARK[] = " SIMULATED ECU: the values and faults shown come from the simulator, not a car ";
static_assert(sizeof SIMULATED_MARK - 1 == 79, "the bar stops short of column 79, as the clearing does");
const char SIMULATED_TITLE[] = "Corvane console version 1.0b - Bosch 2.10.4 - simulated ECU";

constexpr int SPINNER_COLUMN = 16;
constexpr int SPINNER_ROW = 3;
const char *const SPINNER[4] = {"\\", "|", "/", "-"};

// Blanks the start-up messages from row 2 down: the tabs clear rows 2 and 3
// and the start of row 4, the spaces the rest of it and rows 5 and 6.
const char BLANK_TABS_LINE[] = "\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t"
                               "                      \n";
const char BLANK_SPACES_LINE[] = "                                                                  \n";
static_assert(sizeof BLANK_TABS_LINE - 1 == 45, "22 tabs, 22 spaces and a newline");
static_assert(sizeof BLANK_SPACES_LINE - 1 == 67, "66 spaces and a newline");

struct console_position {
    int16_t column;
    int16_t row;
};

// The keys read during the run, between full passes: each code waiting
// costs a pass of its own, and the last one read decides whether the run
// ends once none is waiting.
struct key_reading {
    int8_t remembered_key;
    bool second_code_next;
};

enum key_outcome {
    KEYS_TOOK_ONE,  // a code was waiting and is taken: a short pass
    KEYS_QUIT,      // none waiting, and the last one was q or Q
    KEYS_NONE,      // none waiting: a full pass
};

bool is_quit_key(int8_t key) { return key == 'q' || key == 'Q'; }
bool is_clear_key(int8_t key) { return key == 'd' || key == 'D'; }
bool is_restart_key(int8_t key) { return key == 'r' || key == 'R'; }

// The options of the run that change the screen (--peaks, --units,
// --alarm): none for a run made through corvane_run alone.
command_line screen_options;
// Each alarm's value was past its limit when it last came.
bool alarm_past[LOG_ALARMS_MAX];
os_handle keys_console;

// The options into the value lines' drawing and the log.
void take_screen_options()
{
    live_draw_defaults();
    live_draw_units(screen_options.imperial ? LIVE_UNITS_IMPERIAL : LIVE_UNITS_METRIC);
    live_draw_peaks(screen_options.peaks);
    for (size_t i = 0; i < screen_options.alarm_count; ++i) {
        const log_alarm &alarm = screen_options.alarms[i];
        live_alarm_limit(alarm.value, alarm.below, alarm.limit);
        alarm_past[i] = false;
    }
    pass_log_alarms(screen_options.alarms, screen_options.alarm_count);
}

// The bell once for a pass on which a value crossed an alarm's limit: it
// was not past it when it last came (or had not come yet). A pass without
// the value changes nothing.
void ring_on_crossing(const pass_record &pass)
{
    bool crossed = false;
    for (size_t i = 0; i < screen_options.alarm_count; ++i) {
        const log_alarm &alarm = screen_options.alarms[i];
        if (!pass.value_came[alarm.value])
            continue;
        const bool past = log_alarm_past(alarm, pass.values[alarm.value]);
        crossed = crossed || (past && !alarm_past[i]);
        alarm_past[i] = past;
    }
    if (crossed)
        console_bell();
}
bool is_lead_code(int code) { return code == KEY_LEAD_FUNCTION || code == KEY_LEAD_EXTENDED; }

// A "d" reaches the ECU only while the link is up (link_up): a lost link
// has nobody to clear.
key_outcome read_keys(key_reading *keys, bool link_up)
{
    if (console_key_waiting()) {
        int code = console_read_key();
        if (keys->second_code_next) {
            // The scan code of a function or arrow key is no typed
            // letter: F10 must not clear the faults, Page Down not quit.
            keys->second_code_next = false;
            keys->remembered_key = KEY_NONE;
            return KEYS_TOOK_ONE;
        }
        keys->second_code_next = is_lead_code(code);
        keys->remembered_key = static_cast<int8_t>(static_cast<uint8_t>(code));
        // Keys that end the run on a silent line: no clear goes out first.
        if (is_clear_key(keys->remembered_key) && !quit_asked() && link_up)
            pass_clear();
        if (is_restart_key(keys->remembered_key) && screen_options.peaks)
            live_peaks_restart(keys_console);
        return KEYS_TOOK_ONE;
    }
    // A scan code waits at once behind its lead code (the key read
    // hands over both codes of a key together); a lead code with
    // nothing behind it was a key of its own.
    keys->second_code_next = false;
    if (is_quit_key(keys->remembered_key))
        return KEYS_QUIT;
    // The keys typed on a silent line did not end the run after all (one
    // came after the "q"): the exchanges run again.
    quit_watch_forget();
    return KEYS_NONE;
}

// --trace FILE of the run, made after the log.
const char *trace_path;

// A trace that stopped (a full disk) says so on a row that nothing else
// draws on, in red: after how many full passes and why. The passes whose
// lines are all in the file.
constexpr int TRACE_STOP_ROW = 12;
uint64_t traced_passes;

// The trace's stop on its row, once it has stopped, drawn anew after every
// pass as the log's row is; the cursor and the colour stay where they were,
// for the plain output that continues there.
void draw_trace_stop(os_handle console)
{
    if (trace_path == nullptr || trace_stop_reason(LINE_TRACE)[0] == '\0')
        return;
    constexpr size_t WIDTH = 79;
    char line[WIDTH + 1];
    file_stopped_line("Trace", traced_passes, trace_stop_reason(LINE_TRACE), trace_path, line, WIDTH);
    char row[WIDTH + 1];
    snprintf(row, sizeof row, "%-*s", static_cast<int>(WIDTH), line);
    int16_t column = 0;
    int16_t cursor_row = 0;
    uint16_t attribute = 0;
    const bool placed = console_get_place(console, &column, &cursor_row, &attribute);
    print_at(console, row, 0, TRACE_STOP_ROW, COLOUR_RED);
    if (placed) {
        console_set_attribute(console, attribute);
        console_set_cursor(console, column, cursor_row);
    }
}

// One full pass: the spinner turned, the live values, on every twentieth
// pass the error memory, then the log's row and the trace's lines. A pass
// that a "q" cut short writes no row.
void full_pass(os_handle console_handle, char *line_buffer, int *spinner_index)
{
    print_at(console_handle, SPINNER[*spinner_index], SPINNER_COLUMN, SPINNER_ROW, COLOUR_YELLOW);
    *spinner_index = (*spinner_index + 1) % 4;

    static pass_record pass;
    if (!pass_full(console_handle, line_buffer, &pass))
        return;
    // Last in the pass: the cursor it moves is set again before any
    // plain output that follows.
    pass_log_pass(console_handle, pass);
    ring_on_crossing(pass);
    trace_flush(LINE_TRACE);
    if (trace_on(LINE_TRACE))
        traced_passes = pass.number;
    draw_trace_stop(console_handle);
}

// A folder whose new file's name is to survive a power cut. One that
// cannot be synced (Windows, some network file systems) leaves the name to
// the system's own writing: nothing to say of it.
void sync_folder_of(const char *path)
{
    file_error ignored{};
    (void)file_sync_folder_of(path, &ignored);
}

bool create_trace(char *message, size_t size)
{
    return trace_path == nullptr || trace_create(LINE_TRACE, trace_path, message, size);
}

// Whether the trace would go where the log, just made, is: the same name,
// or the same file by another one.
bool trace_names_the_log(const char *log_path)
{
    if (trace_path == nullptr || log_path == nullptr)
        return false;
    if (strcmp(trace_path, log_path) == 0)
        return true;
    std::error_code error;
    return std::filesystem::equivalent(std::filesystem::path(trace_path), std::filesystem::path(log_path), error) &&
           !error;
}

// The checks made before the console is taken, so the terminal stays as
// the user had it and the refusal stands under the command: EXIT_OK to go
// on, else EXIT_REFUSED after one line on standard error. The log file is
// made here, last, so a refusal leaves none behind.
int refuse_before_console(const char *port_argument, const char *log_path)
{
    if (port_argument != nullptr && strlen(port_argument) > MAX_PORT_ARGUMENT)
        return refuse_run("the com port argument is longer than %u characters.",
                          static_cast<unsigned>(MAX_PORT_ARGUMENT));
    int columns = 0;
    int rows = 0;
    if (console_size(&columns, &rows) && (columns < MIN_SCREEN_COLUMNS || rows < MIN_SCREEN_ROWS))
        return refuse_run("the terminal is %dx%d characters; the screen needs at least %dx%d.", columns, rows,
                          MIN_SCREEN_COLUMNS, MIN_SCREEN_ROWS);
    // Keys from a file would never bring the "q", and a screen drawn into
    // a file is escape sequences: the console runs on a terminal only. A
    // stream that whoever started us closed is the null device by now, and
    // refused so too.
    bool input_terminal = true;
    bool output_terminal = true;
    console_streams(&input_terminal, &output_terminal);
    if (!input_terminal || !output_terminal)
        return refuse_run("%s not a terminal, and the console needs one; to record a drive without a terminal, use "
                          "corvane-logger (on Linux).",
                          input_terminal    ? "standard output is"
                          : output_terminal ? "standard input is"
                                            : "standard input and output are");
    if (log_path != nullptr) {
        char message[320];
        if (!pass_log_create(log_path, message, sizeof message))
            return refuse_run("%s", message);
    }
    if (trace_names_the_log(log_path)) {
        pass_log_discard();
        return refuse_run("the log and the trace cannot be one file");
    }
    char message[320];
    if (!create_trace(message, sizeof message)) {
        pass_log_discard();
        return refuse_run("%s", message);
    }
    // The log's name on the disk as its rows will be.
    if (log_path != nullptr)
        sync_folder_of(log_path);
    return EXIT_OK;
}

// The check that says more of the port, with the port as it was typed
// ("--" before one that looks like an option, '' for an empty one, control
// characters as '?'; 1 for none, as the console took COM1).
void format_check_command(const char *port_argument, char *to, size_t size)
{
    char port[MAX_PORT_ARGUMENT + 1] = "1";
    if (port_argument != nullptr) {
        snprintf(port, sizeof port, "%s", port_argument[0] == '\0' ? "''" : port_argument);
        make_shown(port);
    }
    snprintf(to, size, "corvane --check%s%s", port[0] == '-' ? " -- " : " ", port);
}

// The line under the refusal: the reason, and the check that says more.
void print_refusal_reason(const char *port_argument, char *reason)
{
    if (reason[0] >= 'a' && reason[0] <= 'z')
        reason[0] = static_cast<char>(reason[0] - 'a' + 'A');
    make_shown(reason);
    char command[MAX_PORT_ARGUMENT + 24];
    format_check_command(port_argument, command, sizeof command);
    console_printf("%s. Run '%s' to find out why.\n", reason, command);
}

// The system's reason for an open that failed.
void print_open_failure(const char *port_argument)
{
    uint32_t code = 0;
    const line_open_reason failure = line_open_failure(&code);
    char reason[80];
    format_open_failure(failure, code, reason, sizeof reason);
    line_trace_note(reason);
    print_refusal_reason(port_argument, reason);
}

// A port another program holds, the kernel's console or a port with a
// login on it is refused before it is opened: opening it would already
// change what its holder has set (the line settings, DTR, exclusive mode),
// and the wake-up would go into another program or the kernel's console.
// True after the refusal's lines.
bool refuse_held_port(const char *port_argument, const char *name)
{
    static device_facts device;
    static port_holders found;
    if (line_names_simulated(name))
        return false;
    examine_device(name, &device);
    find_port_holders(device, &found);
    if (!port_is_held(found))
        return false;
    console_printf("Unable to open serial port; quiting.\n");
    char reason[PROCESS_NAME_SIZE + 64];
    port_held_reason(found, reason, sizeof reason);
    // It begins the line there.
    reason[0] = static_cast<char>(toupper(static_cast<unsigned char>(reason[0])));
    line_trace_note(reason);
    print_refusal_reason(port_argument, reason);
    if (!found.kernel_console && found.login < 0)
        return true;
    char usb[DEVICE_PATH_SIZE];
    if (find_usb_serial_devices(usb, sizeof usb) > 0 && strcmp(usb, device.path) != 0 &&
        strcmp(usb, device.real) != 0) {
        make_shown(usb);
        console_printf("Name the K-line interface's port instead: corvane %s\n", usb);
    } else {
        console_printf("Plug the K-line interface in and name its port: corvane PORT\n");
    }
    return true;
}

// The row under "Bye..." for the lines that say what became of the line
// (the ECU gave no key byte, the interface is gone): nothing else writes
// there, and each line ends before the screen's last cell, so nothing
// scrolls.
constexpr int MESSAGE_ROW = 23;
constexpr size_t MESSAGE_MAX = 2 * 80 - 1;
// How much of the message rows the last line took.
size_t message_length;

// The line on the message rows in the colour, blanking what a longer line
// before it left there.
void print_message(os_handle console, const char *text, uint16_t colour)
{
    char line[MESSAGE_MAX + 1];
    const int n = snprintf(line, sizeof line, "%-*s", static_cast<int>(message_length), text);
    print_at(console, "", 0, MESSAGE_ROW, colour);
    console_printf("%s", line);
    const size_t shown = strlen(text);
    message_length = n < 0 ? 0 : shown < sizeof line ? shown : sizeof line - 1;
}

// The line with the check that says more of the port, as it was typed, or
// PORT where that would not fit in the message rows.
void format_message_with_check(const char *format, const char *reason, const char *port_argument, char *line,
                               size_t size)
{
    char command[MAX_PORT_ARGUMENT + 24];
    format_check_command(port_argument, command, sizeof command);
    int n = snprintf(line, size, format, reason, command);
    if (n < 0 || static_cast<size_t>(n) > MESSAGE_MAX)
        snprintf(line, size, format, reason, "corvane --check PORT");
}

// The ECU sent nothing after the wake-up: say so, and which check tells
// why, with the port as it was typed (as under the refused open), or PORT
// where that would not fit in the two last rows.
void print_no_answer(os_handle console, const char *port_argument)
{
    char line[2 * LINE_BUFFER_SIZE];
    format_message_with_check("No answer from the ECU%s. Run '%s' to find out why.", "", port_argument, line,
                              sizeof line);
    print_message(console, line, COLOUR_YELLOW);
    // The first sentence alone: a trace names no port.
    line_trace_note("No answer from the ECU.");
}

// A value on the screen is old once the pass has waited this long for the
// ECU: a read's whole time-out.
constexpr uint64_t OLD_VALUES_AFTER_US = 2000000;

os_handle hook_console;

// After a wait that brought nothing: once the pass has waited long enough,
// the values it has not drawn show that they are old. The cursor and the
// colour go back to where they were, for the plain output that continues
// there ("Error in ram address frame tx" after the spinner).
void show_old_values()
{
    if (live_pass_running_us() < OLD_VALUES_AFTER_US)
        return;
    int16_t column = 0;
    int16_t row = 0;
    uint16_t attribute = 0;
    const bool placed = console_get_place(hook_console, &column, &row, &attribute);
    draw_old_live_values(hook_console);
    if (placed) {
        console_set_attribute(hook_console, attribute);
        console_set_cursor(hook_console, column, row);
    }
}

// The port refused a read or a write: the interface is gone (a pulled USB
// cable, an adapter unplugged, the far side of a pseudo-terminal ended).
// Said once, on the message rows, with the system's reason; every value
// shows that it is old.
void print_interface_gone(os_handle console, const char *port_argument)
{
    char reason[120];
    const char *why = serial_io_failure();
    snprintf(reason, sizeof reason, "%s%s", why[0] != '\0' ? ": " : "", why);
    make_shown(reason);
    char line[2 * LINE_BUFFER_SIZE];
    format_message_with_check("The interface is gone%s. Hit 'q' to quit, then run '%s'.", reason, port_argument, line,
                              sizeof line);
    draw_all_live_values_old(console);
    print_message(console, line, COLOUR_RED);
    char note[sizeof reason + 32];
    snprintf(note, sizeof note, "The interface is gone%s.", reason);
    line_trace_note(note);
}

// How long the loop waits for a key at a time once the line is gone.
constexpr uint32_t GONE_KEY_WAIT_MS = 1000;

// Waking the ECU again with --rewake, once the link is lost: each try the
// wake-up as at the start (its digits on row 4, the key bytes and the
// marks on the "ECU ID: " row), the next after a pause that grows while
// the ECU does not answer (an ignition turned off), the keys read as ever
// between them.
struct rewaking {
    bool lost;
    unsigned unanswered;
    uint64_t next_try_us;
    unsigned woken;  // wake-ups the ECU answered after a loss
};

// One step of it: a try when one is due, else a wait for a key until then.
void wake_again(os_handle console, char *tmp, ecu_identification *identification, rewaking *r)
{
    if (!r->lost) {
        *r = rewaking{true, 0, clock_now_us(), r->woken};
        line_trace_note("Link lost; waking the ECU again");
    }
    const uint64_t now = clock_now_us();
    if (now < r->next_try_us) {
        const uint64_t left_ms = (r->next_try_us - now + 999) / 1000;
        console_wait_key(static_cast<uint32_t>(left_ms < GONE_KEY_WAIT_MS ? left_ms : GONE_KEY_WAIT_MS));
        return;
    }
    print_message(console, "Link lost; waking the ECU again", COLOUR_YELLOW);
    print_at(console, "", 0, 4, COLOUR_BLUE);
    const wake_outcome outcome = rewake_wake(console, tmp, true, REWAKE_LOST_AFTER_US, identification);
    char line[80];
    if (outcome == WAKE_ANSWERED) {
        r->lost = false;
        ++r->woken;
        snprintf(line, sizeof line, "Link lost and the ECU woken again (%u time%s)", r->woken,
                 r->woken == 1 ? "" : "s");
        print_message(console, line, COLOUR_YELLOW);
        return;
    }
    // A "q" or a port that is gone: the loop goes on as for those.
    if (outcome != WAKE_NO_ANSWER)
        return;
    const uint32_t pause = rewake_pause_ms(++r->unanswered);
    r->next_try_us = clock_now_us() + uint64_t{pause} * 1000;
    snprintf(line, sizeof line, "Link lost; the ECU did not answer the wake-up, the next in %lu s",
             static_cast<unsigned long>(pause / 1000));
    print_message(console, line, COLOUR_YELLOW);
}

}  // namespace

int corvane_main(int argc, char **argv)
{
    file_fill_standard_streams();
    command_line line;
    parse_command_line(argc, argv, &line);
    // The control lines an interface takes its power from, for every open.
    port_dtr_on = line.dtr_on;
    port_rts_on = line.rts_on;
    // The cable check, in place of the console: plain lines, no screen.
    trace_path = line.trace_path;
    if (line.mode == MODE_CHECK) {
        char message[320];
        if (!create_trace(message, sizeof message)) {
            trace_path = nullptr;
            return refuse_run("%s", message);
        }
        const int status = check_run(line.port);
        trace_close(LINE_TRACE);
        if (trace_path != nullptr && trace_stop_reason(LINE_TRACE)[0] != '\0') {
            shown_file_name shown;
            refuse_run("the trace stopped: %s (%s)", trace_stop_reason(LINE_TRACE), shown_path(trace_path, &shown));
        }
        trace_path = nullptr;
        return status;
    }
    if (line.mode != MODE_RUN) {
        trace_path = nullptr;
        return answer_command_line(&line);
    }
    screen_options = line;
    const int status = corvane_run(line.port, line.log_path);
    screen_options = command_line{};
    trace_close(LINE_TRACE);
    // The name is the command line's, which ends with the run.
    trace_path = nullptr;
    return status;
}

int corvane_run(const char *port_argument, const char *log_path)
{
    take_screen_options();
    const int refused = refuse_before_console(port_argument, log_path);
    if (refused != EXIT_OK)
        return refused;

    char tmp[LINE_BUFFER_SIZE];
    console_position posn;

    os_handle console_handle = console_open();
    keys_console = console_handle;
    // The title's "1.0b" beside the banner's "1.01b" is deliberate: both
    // read as they always have, as users know them.
    console_set_title("Corvane console version 1.0b - Bosch 2.10.4");
    clear_screen(console_handle);

    if (port_argument == nullptr) {
        console_printf("Usage: corvane [com_number]\n");
        console_printf("You didn't specify the com port, so assuming com1\n");
    }
    console_set_attribute(console_handle, COLOUR_WHITE);
    console_printf("Corvane console version 1.01b\n");
    console_printf("K-line diagnostic console for the Bosch M2.10.4 ECU\n");

    port_name_of(port_argument, tmp, sizeof tmp);
    console_printf("Attempting to open the comms port '%s'...\n", tmp);

    if (refuse_held_port(port_argument, tmp)) {
        pass_log_discard();
        return EXIT_REFUSED;
    }
    if (open_serial_port(LINE_BAUD, tmp) == nullptr) {
        // "quiting" is the message's long-standing spelling, kept as users
        // (and their scripts) know it.
        console_printf("Unable to open serial port; quiting.\n");
        print_open_failure(port_argument);
        pass_log_discard();
        trace_close(LINE_TRACE);
        return EXIT_REFUSED;
    }
    console_printf("Successfully opened port!\n\n");

    // From here on a "q" typed while the line waits and nothing comes
    // ends the run within one wait, and so does a port that refuses a read
    // or a write: the interface is gone.
    message_length = 0;
    traced_passes = 0;
    quit_watch_limits(0, true);
    quit_watch_on(true);
    clock_sleep_ms(PORT_SETTLE_MS);
    quit_watch_look();

    posn.column = 0;
    posn.row = 2;
    console_set_cursor(console_handle, posn.column, posn.row);
    console_printf("%s", BLANK_TABS_LINE);
    console_printf("%s", BLANK_SPACES_LINE);
    console_printf("%s", BLANK_SPACES_LINE);

    print_at(console_handle, "Hit 'q' to quit", 0, 3, COLOUR_YELLOW);
    if (line_is_simulated(port_handle)) {
        console_set_title(SIMULATED_TITLE);
        print_at(console_handle, SIMULATED_MARK, 0, SIMULATED_MARK_ROW, COLOUR_WHITE_ON_BLUE);
    }
    pass_log_draw(console_handle);
    // The wake-up's progress text follows at the start of row 4 in blue.
    print_at(console_handle, "", 0, 4, COLOUR_BLUE);

    static ecu_identification identification;
    const int key_bytes = pass_wake_ecu(port_handle, console_handle, tmp);
    if (key_bytes != PASS_WAKE_SKIPPED) {
        // Said at once, not after the identification's time-outs; the
        // marks then follow the key bytes as ever.
        if (key_bytes == 0 && quit_watch_reason() != WATCH_LINE_FAILED) {
            print_no_answer(console_handle, port_argument);
            print_at(console_handle, "", KEY_BYTES_END_COLUMN, KEY_BYTES_ROW, COLOUR_GREEN);
        }
        pass_identify_ecu(&identification);
    }
    pass_loop_begin();
    pass_log_begin(pass_log_source_of(port_handle), identification);
    live_data_begin();
    hook_console = console_handle;
    quit_watch_after_wait(show_old_values);

    int spinner_index = 0;
    key_reading keys = {KEY_NONE, false};
    bool gone_said = false;
    rewaking rewake{};
    // With --rewake the ECU's silence loses the link at once, not after a
    // pass's worth of time-outs.
    if (screen_options.rewake)
        quit_watch_limits(REWAKE_LOST_AFTER_US, true);

    for (;;) {
        const key_outcome keys_read = read_keys(&keys, !rewake.lost);
        if (keys_read == KEYS_TOOK_ONE)
            continue;
        if (keys_read == KEYS_QUIT)
            break;
        // A pass on a port that is gone would take no time: the loop waits
        // for the "q" instead.
        if (quit_watch_reason() == WATCH_LINE_FAILED) {
            if (!gone_said)
                print_interface_gone(console_handle, port_argument);
            gone_said = true;
            console_wait_key(GONE_KEY_WAIT_MS);
            continue;
        }
        if (screen_options.rewake && (rewake.lost || quit_watch_reason() == WATCH_ECU_SILENT)) {
            wake_again(console_handle, tmp, &identification, &rewake);
            continue;
        }
        full_pass(console_handle, tmp, &spinner_index);
    }

    quit_watch_after_wait(nullptr);
    quit_watch_limits(0, false);
    quit_watch_on(false);
    if (port_handle != nullptr)
        line_close(port_handle);
    pass_log_close(console_handle);
    trace_close(LINE_TRACE);
    draw_trace_stop(console_handle);
    print_at(console_handle, "Bye...\n", 0, 22, COLOUR_WHITE);
    console_close(console_handle);
    return EXIT_OK;
}
