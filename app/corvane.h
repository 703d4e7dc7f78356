// The whole run: the command line, start-up, the diagnostic loop and
// shut-down. Returns the process exit status: 0 after "q" (or the help or
// version text), 1 when the port cannot be opened or the argument is
// refused, 2 for a usage error.
#pragma once

int corvane_main(int argc, char **argv);
