// Pieces of the Windows platform files that their tests reach directly: the
// mapping between serial_settings and the DCB, and the performance-counter
// conversion. Includes windows.h, so only the *-win32 files include it.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/serial.h"

// Copies the fields serial_settings names out of a DCB.
void serial_settings_from_dcb(const DCB *dcb, serial_settings *settings);

// Writes exactly the fields serial_settings names into a DCB; every other
// field, DCBlength among them, keeps its value.
void serial_settings_to_dcb(const serial_settings *settings, DCB *dcb);

// Microseconds in `ticks` of a counter running at `frequency` ticks a
// second, without overflow for any tick count a running system can reach.
inline uint64_t counter_ticks_to_us(uint64_t ticks, uint64_t frequency)
{
    if (frequency == 0) {
        return 0;
    }
    uint64_t seconds = ticks / frequency;
    uint64_t rest = ticks % frequency;
    return seconds * 1000000u + rest * 1000000u / frequency;
}
