// The port's device as the system sees it: on a tree of device files
// (Linux) its node, the adapter and driver behind it, who may open it and
// who holds it, and the serial devices there are; on Windows the COM ports
// the system lists. Each check_* function prints its check's lines.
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

// The device line (1). With `opened` false, `failure` is the open's
// reason; nothing was tried when the device is plainly not there.
// Returns false when the checks after it mean nothing.
bool check_device(const device_facts &device, bool opened, int failure, uint32_t code);
// A USB serial chip with no device, and brltty taking it (2, Linux).
void check_usb_adapters();
// Who may open the device (3), and who holds it (4); false when the open
// failed for that reason.
bool check_permission(const device_facts &device, bool opened, int failure);
bool check_busy(const device_facts &device, bool opened, int failure);
// The chip and its driver (5), the latency timer after the open (7).
void check_driver(const device_facts &device);
void check_latency(const device_facts &device);
