// The port's device as the system sees it, before it is opened: on a tree
// of device files (Linux) its node, the adapter and driver behind it from
// sysfs; on Windows the COM name. Also the USB serial chips plugged in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/system.h"

constexpr size_t DEVICE_PATH_SIZE = 256;
constexpr size_t DEVICE_TEXT_SIZE = 128;

struct device_facts {
    bool tree;                    // the system answers with files
    char path[DEVICE_PATH_SIZE];  // the device the name opens; on Windows the COM name
    bool named;                   // the port name names a device at all
    bool exists;                  // the path leads to something
    system_node node;             // what it leads to
    char real[DEVICE_PATH_SIZE];  // the path with its links followed
    char kernel_name[64];         // "ttyUSB0"
    bool pseudo_terminal;
    bool no_uart;     // a /dev/ttyS* with no UART behind it
    char driver[64];  // "ftdi_sio"; empty when sysfs names none
    bool usb;         // on a USB device, whose ids follow
    uint16_t vendor;
    uint16_t product;
    char product_name[DEVICE_TEXT_SIZE];
};

// What the port name ("\\.\com3", "\\.\com/dev/ttyUSB0") leads to, before
// the port is opened.
void examine_device(const char *port_name, device_facts *device);
// The same for a device path ("/dev/ttyUSB0") on a tree of device files.
void examine_device_path(const char *path, device_facts *device);

// How a device reads in a list: its adapter, or the computer's UART.
void describe_device(const device_facts &device, char *text, size_t size);
// True when /dev/<kernel_name> ("ttyS0") has a UART behind it, whose type
// number goes into *type.
bool has_uart(const char *kernel_name, unsigned long *type);

// The name of a USB serial chip K-line interfaces are built on ("CH340"),
// or null for any other device.
const char *usb_serial_chip_name(uint16_t vendor, uint16_t product);
// The USB serial chips plugged in: returns how many (-1 when the system
// lists no USB devices), and the first with no tty on any of its
// interfaces, as "CH340 (USB 1a86:7523)", into orphan (empty when each has
// its tty).
int find_usb_serial_chips(char *orphan, size_t size);
