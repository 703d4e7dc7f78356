// The ECU (10): the console's own wake-up, handshake and identification,
// then one live-data pass and the fault memory, with the console's drawing
// muted; each result printed as the check's lines.
#pragma once

#include "diag/pass.h"

// True when the ECU answered the wake-up. `port` is the port as given, for
// the fixes' commands.
bool check_ecu(const char *port);

// The live data's lines from a pass that came whole: the eleven values as
// the console shows them, and the battery judged by the engine's state the
// revs show (0 rpm off, cranking below 400, running).
void judge_live_data(const pass_record &pass);
