// The port name for the command line's port argument: the argument after
// "\\.\com", Windows's name for a COM port's device, on every system. "3"
// is "\\.\com3", and so are "COM3" and "com3" (the Device Manager's name,
// in any case); "/dev/ttyUSB0" is "\\.\com/dev/ttyUSB0", none is COM1;
// where devices are files the platform maps the name to its device.
// "sim" is no exception and becomes "\\.\comsim": the simulated port is
// reached by that name on both systems, so that nothing but the name
// decides which line a run talks to.
#pragma once

#include <cstddef>

#include "platform/port_name.h"
#include "platform/screen.h"

// Room for a port name with its zero: the console shows it on one line.
constexpr size_t PORT_NAME_SIZE = LINE_BUFFER_SIZE;
// The longest port argument whose name fits.
constexpr size_t MAX_PORT_ARGUMENT = PORT_NAME_SIZE - PORT_NAME_PREFIX_LENGTH - 1;

// The port name for the argument (null for none) into name. False when it
// does not fit in size bytes; name then holds as much as fits.
bool port_name_of(const char *argument, char *name, size_t size);
