#include "link/port_name.h"

#include <cstdio>

namespace {
// What the console opens when it is given no port.
const char DEFAULT_PORT_ARGUMENT[] = "1";
}  // namespace

bool port_name_of(const char *argument, char *name, size_t size)
{
    const int n =
        snprintf(name, size, "%s%s", PORT_NAME_PREFIX, argument != nullptr ? argument : DEFAULT_PORT_ARGUMENT);
    return n >= 0 && static_cast<size_t>(n) < size;
}
