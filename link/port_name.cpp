#include "link/port_name.h"

#include <cstdio>
#include <cstring>

namespace {
// What the console opens when it is given no port.
const char DEFAULT_PORT_ARGUMENT[] = "1";

// "COM3" as the Device Manager names the port, in any case: the number
// after the word. Anything else as it stands.
const char *port_number_of(const char *argument)
{
    const bool com = (argument[0] == 'c' || argument[0] == 'C') && (argument[1] == 'o' || argument[1] == 'O') &&
                     (argument[2] == 'm' || argument[2] == 'M');
    if (!com || argument[3] == '\0' || strspn(argument + 3, "0123456789") != strlen(argument + 3))
        return argument;
    return argument + 3;
}
}  // namespace

bool port_name_of(const char *argument, char *name, size_t size)
{
    const int n = snprintf(name, size, "%s%s", PORT_NAME_PREFIX,
                           argument != nullptr ? port_number_of(argument) : DEFAULT_PORT_ARGUMENT);
    return n >= 0 && static_cast<size_t>(n) < size;
}
