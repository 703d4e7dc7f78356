// corvane-logger [OPTION]... PORT: the console's passes without a screen,
// for a board in the car that starts it at boot. It wakes the ECU until it
// answers (the ignition is on), writes each drive, from a wake-up the ECU
// answers to the loss of the link, to a pass log of its own in the drive
// folder, and after the loss wakes the ECU again; it never clears the
// fault memory. Events go to standard error, what it does now to the
// status file (logger/events.h); the drives' names and the disk rule are
// in logger/drive_folder.h.
//
// The run is a state machine, one step at a time: waiting for the port,
// waking, a drive, waiting for the ECU, not writing (the disk is full),
// stopped. SIGTERM or SIGINT (logger_stop) ends the step under way within
// a read's time-out or a wake-up's address, closing every file whole.
#pragma once

#include <cstdint>

#include "logger/drive_folder.h"

// Exit statuses of the program.
constexpr int LOGGER_EXIT_OK = 0;
constexpr int LOGGER_EXIT_REFUSED = 1;
constexpr int LOGGER_EXIT_USAGE = 2;

// What the logger does now.
enum logger_state {
    LOGGER_WAITING_FOR_PORT,  // the port is not there, held or not opened; or the next wake-up is due
    LOGGER_WAKING,            // the port is open: the wake-up comes next
    LOGGER_DRIVE,             // the ECU answers: a pass at each step
    LOGGER_WAITING_FOR_ECU,   // the pause after a wake-up the ECU did not answer
    LOGGER_NOT_WRITING,       // the disk is full (or the log cannot be written): waiting for room
    LOGGER_STOPPED,           // asked to stop: every file is closed
};

struct logger_settings {
    const char *port;  // as given: a device path, a /dev/serial/by-id link, or "sim"
    char folder[DRIVE_PATH_SIZE];
    bool trace;              // a line trace beside each drive's log
    uint64_t lost_after_us;  // the ECU's silence that ends a drive
    keep_free keep;
};

// For a signal handler: the run stops at the next wait that brings nothing
// or the next step. Only sets flags of type sig_atomic_t.
void logger_stop();

// --- The run, in this order (logger/main.cpp) ------------------------------

// Reads argv[1] onward into *settings. -1 to run; otherwise the exit status
// after the help or the version on standard output, or a usage error (one
// line and a hint) on standard error.
int logger_read_command_line(int argc, char **argv, logger_settings *settings);

// Starts the run: the drive folder made (with its parents), the status
// file written, the drives there counted, the start said. LOGGER_EXIT_OK,
// or LOGGER_EXIT_REFUSED after one line on standard error.
int logger_start(const logger_settings &settings);

// Does what the state asks (one look at the port and its open, one wake-up,
// one pass, one pause) and returns the state after it.
logger_state logger_step();

// The run ends, stopped: the last status (durable) and event, saying why
// (the signal's name, or "" when not known).
void logger_finish(const char *why);

// Everything as at program start (no stop asked): for runs one after
// another in one process.
void logger_reset();
