// The serial devices there are, as details under the device check, when the
// port named is not one: on a tree of device files the devices with their
// adapters, on Windows the COM ports the system lists.
#pragma once

#include <cstddef>

// Each fills `first` with the likeliest port to name instead (empty when
// there is none): a device path, or on Windows a COM number.
void list_serial_devices(char *first, size_t first_size);
void list_com_ports(char *first, size_t first_size);
