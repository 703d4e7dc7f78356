#include "protocol/identification.h"

// Filled in with the identification exchange.
int read_ecu_identification() { return 1; }
