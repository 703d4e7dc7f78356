// The serial devices there are, USB adapters first: as details under the
// device check when the port named is not one, as the list a check without
// a port offers; on a tree of device files the devices with their adapters,
// on Windows the COM ports the system lists.
#pragma once

#include <cstddef>

// Each fills `first` with the likeliest port to name instead (empty when
// there is none): a device path, or on Windows a COM number.
void list_serial_devices(char *first, size_t first_size);
void list_com_ports(char *first, size_t first_size);

// The USB serial devices (on Windows: the COM ports) there are: returns how
// many (-1 when the system has no answer), the first into `first`.
int find_usb_serial_devices(char *first, size_t first_size);
// The same list as list_serial_devices (or list_com_ports) gives, one
// device a line after two blanks, on standard error.
void print_serial_devices_to_error();
