// The ECU's identification frames after the handshake, each acknowledged and
// marked with a "*", until their data bytes total 30; then the ECU's answer
// to the last acknowledgement, after which the line is the system's.
#pragma once

// At most this many identification frames are taken in; an ECU that keeps
// sending empty frames would otherwise hold the start-up for ever. Their
// stars and the notice after them still fit the "ECU ID: " row.
constexpr int IDENTIFICATION_MAX_FRAMES = 36;

// Returns the result of the final receive.
int read_ecu_identification();
