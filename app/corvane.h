// The whole run: the command line, start-up, the diagnostic loop and
// shut-down. Returns the process exit status: 0 after "q" (or the help or
// version text), 1 when the port cannot be opened or the argument is
// refused, 2 for a usage error.
#pragma once

int corvane_main(int argc, char **argv);

// The run on a port argument (null: COM1), with every full pass written to
// the log file at log_path when it is not null (--log). A port argument
// too long, a terminal too small or a log file that cannot be created is
// refused with 1, one line on standard error, before the console or the
// port is touched.
int corvane_run(const char *port_argument, const char *log_path);
