// What the diagnostic exchanges (both RAM reads, the fault memory's reads
// and acknowledgements, the clear request) saw go wrong, counted as it
// happens and never reset: the ECU's failures to acknowledge, and the
// failures shown on the screen by kind. diag/ alone reads them: the pass
// record (diag/pass.h) hands each pass's share up.
#pragma once

#include <cstdint>

struct diag_failure_counts {
    uint32_t exchanges;     // requests and acknowledgements not acknowledged
    uint32_t ram_requests;  // "Error in ram address frame tx" shown
    uint32_t fault_acks;    // "Error in error memory frame internal ack" shown
};

inline diag_failure_counts diag_failures;
