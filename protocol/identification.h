// The ECU's identification frames after the handshake, each acknowledged and
// marked with a "*", until their data bytes total 30.
#pragma once

// Returns the result of the final receive.
int read_ecu_identification();
