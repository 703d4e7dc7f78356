// Test controls of the fake system: a tree the test lays out like /dev,
// /sys, /proc and /etc (files, symbolic links, device nodes and empty
// directories; a directory exists as soon as something is under it), the
// COM ports and latency timers of a Windows system, and whether standard
// output takes colour.
#pragma once

#include <cstdint>

#include "platform/system.h"

// An empty tree of the given kind, no COM ports, no latency timers, no
// colour.
void fake_system_reset(int kind = SYSTEM_FILE_TREE);

// Files (owner and group 0, mode 0644), links and empty directories.
void fake_system_file(const char *path, const char *text);
void fake_system_link(const char *path, const char *target);
void fake_system_directory(const char *path);
// What is below the directory may not be read, as another user's
// /proc/PID/fd: it lists as no directory, and nothing under it reads.
void fake_system_unreadable(const char *path);
// A character device; returns its inode (every entry has one of its own,
// on the file system 0:5, as on devtmpfs).
uint64_t fake_system_device(const char *path, uint32_t major, uint32_t minor, uint32_t owner, uint32_t group,
                            uint32_t mode);

void fake_system_com_port(const char *name, const char *device);
void fake_system_latency_timer(const char *com, uint32_t ms);
// A COM port whose driver did not start, with the Device Manager's code.
void fake_system_com_port_problem(const char *com, uint32_t code);
void fake_system_set_colour(bool on);
