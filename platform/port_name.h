// How a Windows port name becomes a device on a system of device files:
// "\\.\comN" is /dev/ttyS<N-1>, "\\.\com/path" the path.
#pragma once

#include <cstddef>

// Every port name starts so: Windows's name for the device of COM port N
// is "\\.\comN".
constexpr char PORT_NAME_PREFIX[] = "\\\\.\\com";
constexpr size_t PORT_NAME_PREFIX_LENGTH = sizeof PORT_NAME_PREFIX - 1;

// What a port name names.
constexpr int SERIAL_NAME_REFUSED = 0;
constexpr int SERIAL_NAME_DEVICE = 1;

// Maps "\\.\com" + text: a number N >= 1 is /dev/ttyS<N-1>, a text that
// starts with '/' is that path. Returns one of the values above; for
// SERIAL_NAME_DEVICE the device path is in `path`.
int serial_map_port_name(const char *name, char *path, size_t size);
