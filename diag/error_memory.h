// The ECU's fault memory: read every twentieth pass and shown in plain
// English on rows 13 to 19, and cleared on request.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/handle.h"

struct error_record {
    uint8_t code;  // 0: an empty record
    uint8_t status;
    uint8_t aux1;
    uint8_t aux2;
    uint8_t count;
};

constexpr size_t ERROR_RECORDS = 10;
extern error_record error_records[ERROR_RECORDS];

// Reads the fault memory into error_records and draws the first seven.
void error_memory_pass(os_handle console, char *tmp);

// Asks the ECU to clear its fault memory; draws nothing.
void clear_error_memory();
