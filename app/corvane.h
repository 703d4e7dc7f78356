// The whole run: start-up, the diagnostic loop and shut-down. Returns the
// process exit status: 0 after "q", 1 when the port cannot be opened or the
// argument is refused.
#pragma once

int corvane_main(int argc, char **argv);
