// The ECU (10): the console's own wake-up, handshake and identification,
// then one live-data pass and the fault memory, with the console's drawing
// muted; each result printed as the check's lines.
#pragma once

// True when the ECU answered the wake-up.
bool check_ecu();
