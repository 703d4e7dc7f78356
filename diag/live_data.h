// The eleven live engine values: two ECU RAM reads per pass, converted and
// drawn on rows 5 to 10 with their colour rules.
#pragma once

#include <cstdint>

#include "platform/handle.h"

extern uint8_t ram_area_2000[10];
extern uint8_t ram_area_2010[7];
// Whole degrees by raw byte.
extern const int32_t temperature_table[256];

// One refresh of the live values; tmp is main's 128-byte line buffer.
void live_data_pass(os_handle console, char *tmp);
