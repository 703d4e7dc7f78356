// What the system's own files say, as the device checks read them: a sysfs
// value or number, the names of a directory listing, and bounded formatting
// into the fixed buffers they are kept in.
#pragma once

#include <cstddef>

#include "platform/handle.h"

// Room for the names of one directory listing.
constexpr size_t NAMES_SIZE = 16384;

// Formats into out, always zero-terminated; false when it did not all fit
// (a path cut short names nothing, and a text cut short still reads).
bool format_to(char *out, size_t size, const char *format, ...) PLATFORM_PRINTF_FORMAT(3, 4);

// The name after `name` in a listing of zero-terminated names.
const char *next_name(const char *name);
// What follows the last '/' of a path.
const char *base_name(const char *path);
bool starts_with(const char *text, const char *start);

// A sysfs value: its first line, trailing blanks cut. False when the file
// cannot be read.
bool read_value(const char *path, char *text, size_t size);
// A value that is a whole number in that base; false for anything else.
bool read_number(const char *path, int base, unsigned long *value);
