// The command line: options and the port in any order. An argument that
// starts with '-' is an option ("--" ends them); the one argument that is
// none is the port, and a second one is a usage error. Help, version and
// usage errors are answered on standard output or standard error, before
// the console or any port is touched. The one place of the program's name
// in its messages, their stream and its exit statuses.
#pragma once

#include <cstddef>

#include "log/log_alarm.h"
#include "platform/handle.h"

enum run_mode {
    MODE_RUN,          // the console on the port
    MODE_CHECK,        // --check: the cable check on the port, plain lines
    MODE_HELP,         // --help: usage text on standard output
    MODE_VERSION,      // --version: version text on standard output
    MODE_USAGE_ERROR,  // the message in `error` on standard error
};

struct command_line {
    run_mode mode;
    // The port argument as given, or null when there is none.
    const char *port;
    // --log FILE: the file every pass is written to, or null for no log.
    const char *log_path;
    // --trace FILE: the file every event on the line is written to, or null.
    const char *trace_path;
    // --dtr on, --rts on: the control line held on for an interface that
    // takes its power or a pull-up from it; off without the option.
    bool dtr_on;
    bool rts_on;
    // --peaks: each value's lowest and highest beside it.
    bool peaks;
    // --rewake: the ECU woken again whenever the link is lost.
    bool rewake;
    // --units imperial: degrees F and mph on the screen.
    bool imperial;
    // --alarm NAME<VALUE or NAME>VALUE, in the order given.
    size_t alarm_count;
    log_alarm alarms[LOG_ALARMS_MAX];
    // What is wrong with the command line, without the program's name.
    char error[200];
};

// Exit statuses of the whole program.
constexpr int EXIT_OK = 0;
constexpr int EXIT_REFUSED = 1;
constexpr int EXIT_USAGE = 2;

// Reads argv[1] onward into *line. Prints nothing.
void parse_command_line(int argc, char **argv, command_line *line);

// Prints the answer to a command line whose mode is help, version or a
// usage error and returns the exit status: EXIT_OK after the help or
// version text, EXIT_REFUSED (and a line on standard error) when standard
// output cannot take it, EXIT_USAGE after a usage error. For MODE_RUN and
// MODE_CHECK, which are runs, it prints nothing and returns EXIT_USAGE.
int answer_command_line(const command_line *line);

// A run refused before the console is taken: "corvane: " and the
// formatted text as one line on standard error. Returns EXIT_REFUSED.
int refuse_run(const char *format, ...) PLATFORM_PRINTF_FORMAT(1, 2);
