// Who holds a port: the process with a lock on the device or with it open,
// and the processes running, from /proc.
#pragma once

#include <cstddef>
#include <cstdint>

#include "check/device_facts.h"

// The name of process pid (its "comm"); false when there is none.
bool process_name(uint32_t pid, char *name, size_t size);
// A running process of that name; its id into *pid.
bool process_running(const char *wanted, uint32_t *pid);
// The process that holds the device: the one with a lock on it
// (/proc/locks names it whoever it is), or another with it open; its id
// into *pid.
bool holder_of(const device_facts &device, uint32_t *pid);
