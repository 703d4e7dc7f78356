// The checks of the port's device (on a tree of device files, Linux, its
// node, adapter and driver, who may open it and who holds it; on Windows
// the COM ports the system lists), each printing its check's lines.
#pragma once

#include <cstdint>

#include "check/device_facts.h"
#include "check/line_checks.h"
#include "check/port_holders.h"

// The device line (1). With `opened` false, `failure` is the open's
// reason; nothing was tried when the device is plainly not there.
// Returns false when the checks after it mean nothing.
bool check_device(const device_facts &device, bool opened, int failure, uint32_t code);
// A USB serial chip with no device, and brltty taking it (2, Linux).
void check_usb_adapters();
// Who may open the device (3), and who holds it (4), as found before the
// open: a holder, a login or the kernel's console keep it from being
// opened at all. False when the open failed, or must not be tried, for
// that reason.
bool check_permission(const device_facts &device, bool opened, int failure);
bool check_busy(const device_facts &device, bool opened, int failure, const port_holders &found);
// The chip and its driver (5), the latency timer after the open (7); what
// the chip does with received bytes goes into *echo, for the echo's advice.
void check_driver(const device_facts &device);
void check_latency(const device_facts &device, echo_context *echo);
