// The eleven live engine values: two ECU RAM reads per pass, converted and
// drawn on rows 5 to 10 (left column at 0, right column at 40) in red,
// yellow or green by range.
#pragma once

#include <cstdint>

#include "platform/handle.h"

// Bytes 0x2000..0x2009 and 0x2010..0x2016 of ECU RAM as the last pass read
// them.
extern uint8_t ram_area_2000[10];
extern uint8_t ram_area_2010[7];
// Whole degrees by raw byte, for both the water and the air temperature.
extern const int32_t temperature_table[256];

// One refresh: reads both RAM areas from the ECU, then draws the values.
// tmp is main's 128-byte line buffer and holds the last line afterwards.
void live_data_pass(os_handle console, char *tmp);

// The drawing half of a pass: converts ram_area_2000 and ram_area_2010 as
// they stand and draws the eleven lines, formatting each into tmp.
void draw_live_values(os_handle console, char *tmp);
