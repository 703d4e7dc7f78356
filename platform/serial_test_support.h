// For the tests of the serial ports that open one and ask nothing of a
// refusal but that it gave no port.
#pragma once

#include <cstdint>

#include "platform/serial.h"

// serial_open with the reason of a refusal thrown away.
inline os_handle serial_open_named(const char *name)
{
    serial_open_reason why = SERIAL_OPENED;
    uint32_t code = 0;
    return serial_open(name, &why, &code);
}
