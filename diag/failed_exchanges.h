// Requests and acknowledgements of the diagnostic exchanges (both RAM
// reads, the fault memory's reads and acknowledgements, the clear request)
// that the ECU did not acknowledge, counted as they happen. The passes
// themselves never read it; whoever keeps passes resets it when it takes one.
#pragma once

#include <cstdint>

inline uint32_t failed_exchanges = 0;
