/*
 * Reads short values out of system files into the caller's fixed buffers, and supplies the bounded
 * formatting and the text helpers that go with them; read_number builds on read_value.
 */
#include "check/system_files.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/system.h"

bool format_to(char *out, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(out, size, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text needs without its terminator, so n equal to size
    // already means that a character was lost.
    return n >= 0 && static_cast<size_t>(n) < size;
}

const char *next_name(const char *name) { return name + strlen(name) + 1; }

const char *base_name(const char *path)
{
    const char *slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

bool starts_with(const char *text, const char *start) { return strncmp(text, start, strlen(start)) == 0; }

bool read_value(const char *path, char *text, size_t size)
{
    if (!system_read_file(path, text, size))
        return false;
    text[strcspn(text, "\n")] = '\0';
    size_t length = strlen(text);
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\r'))
        text[--length] = '\0';
    return true;
}

bool read_number(const char *path, int base, unsigned long *value)
{
    char text[32];
    if (!read_value(path, text, sizeof text) || text[0] == '\0')
        return false;
    char *end = nullptr;
    *value = strtoul(text, &end, base);
    // Text left after the digits, as in "12x", gives false, though *value has been written by
    // then.
    return *end == '\0';
}
