// corvane-sim's command line: the option rows (one per simulator setting,
// then the program's own), their reading, the help and the version.
// Nothing is made and nothing is printed while it is read: the answer
// comes after, from answer_sim_arguments.
#pragma once

#include <cstddef>
#include <cstdint>

#include "options/options.h"
#include "sim/sim.h"

enum sim_arguments_mode {
    SIM_RUN,          // serve with what was read
    SIM_HELP,         // --help: the common options
    SIM_HELP_ALL,     // --help-all: every option
    SIM_VERSION,      // --version
    SIM_USAGE_ERROR,  // the message in error
};

struct sim_arguments {
    sim_arguments_mode mode;
    // The simulator's settings: the real ECU's, on a pseudo-terminal's
    // line, with what the options and --sim changed.
    sim_options options;
    const char *status_path;  // --status FILE, or null
    const char *dump_path;    // --dump FILE, or null
    const char *link_path;    // --link PATH, or null
    const char *replay_path;  // --replay LOG, or null
    bool replay_fast;         // --fast
    bool print_errors;        // --errors
    bool exit_after_session;  // --once
    uint32_t pass_limit;      // --passes N; 0 for none
    uint64_t time_limit_us;   // --time-limit SECS; 0 for none
    // What is wrong with the command line, without the program's name.
    char error[240];
};

// Reads argv[1] onward into *arguments; the RAM bytes and faults asked for
// go to sim_app/ecu_contents.h. Prints nothing.
void read_sim_arguments(int argc, char **argv, sim_arguments *arguments);

// Prints the answer to a mode other than SIM_RUN and returns the exit
// status: EXIT_CLEAN after the help or version, EXIT_UNWRITTEN when
// standard output cannot take it, EXIT_USAGE after a usage error.
int answer_sim_arguments(const sim_arguments &arguments);

// The whole text of --help or --help-all into to; false when it does not
// fit in size.
bool sim_help_text(option_help_rows which, char *to, size_t size);
