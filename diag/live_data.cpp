#include "diag/live_data.h"

uint8_t ram_area_2000[10];
uint8_t ram_area_2010[7];
const int32_t temperature_table[256] = {};

// Filled in with the live data.
void live_data_pass(os_handle, char *) {}
