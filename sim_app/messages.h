// corvane-sim's exit statuses and its lines on standard error: one line
// after the program's name for what stops or troubles the run, and the
// "Try" line under a usage error.
#pragma once

#include "platform/handle.h"

// Exit statuses of the program.
constexpr int EXIT_CLEAN = 0;
constexpr int EXIT_PROTOCOL_ERRORS = 1;
constexpr int EXIT_UNWRITTEN = 1;  // the help or version could not be written
constexpr int EXIT_BAD_LOG = 1;    // the log or trace to play cannot be read or is malformed
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_SETUP = 2;

// "corvane-sim: " and the formatted text, one line on standard error.
void complain(const char *format, ...) PLATFORM_PRINTF_FORMAT(1, 2);

// A command line that cannot be run: the line above and "Try 'corvane-sim
// --help'." under it. Returns EXIT_USAGE.
int usage_error(const char *format, ...) PLATFORM_PRINTF_FORMAT(1, 2);

// The help or the version on standard output. Returns EXIT_CLEAN, or
// EXIT_UNWRITTEN after a line on standard error when standard output
// cannot take it.
int answer_text(const char *text, const char *what);
