// Placeholder until the terminal console lands.
#include <cstdarg>
#include <cstdio>

#include "platform/console.h"

namespace {
int console_token;
}

os_handle console_open() { return &console_token; }
void console_set_title(const char *) {}
bool console_set_attribute(os_handle, uint16_t) { return true; }
bool console_set_cursor(os_handle, int16_t, int16_t) { return true; }
int console_printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int n = vprintf(format, args);
    va_end(args);
    fflush(stdout);
    return n;
}
bool console_key_waiting() { return false; }
int console_read_key() { return 0; }
bool console_close(os_handle) { return true; }
