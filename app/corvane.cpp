#include "app/corvane.h"

// Filled in with start-up, loop and shut-down.
int corvane_main(int, char **) { return 0; }
