// Port names to devices, for the termios port and for whatever asks which
// device a port name opens.
#include "platform/port_name.h"

#include <cstdio>
#include <cstring>

namespace {
// COM numbers beyond this are not ports but typing errors.
constexpr size_t MAX_PORT_DIGITS = 6;
}  // namespace

int serial_map_port_name(const char *name, char *path, size_t size)
{
    if (name == nullptr || strncmp(name, PORT_NAME_PREFIX, PORT_NAME_PREFIX_LENGTH) != 0)
        return SERIAL_NAME_REFUSED;
    const char *rest = name + PORT_NAME_PREFIX_LENGTH;
    if (rest[0] == '/') {
        size_t length = strlen(rest);
        if (length >= size)
            return SERIAL_NAME_REFUSED;
        memcpy(path, rest, length + 1);
        return SERIAL_NAME_DEVICE;
    }
    // COM1 is /dev/ttyS0. Windows knows no COM0 and no COM03.
    size_t digits = strspn(rest, "0123456789");
    if (digits == 0 || rest[digits] != '\0' || digits > MAX_PORT_DIGITS || rest[0] == '0')
        return SERIAL_NAME_REFUSED;
    unsigned long number = 0;
    for (size_t i = 0; i < digits; ++i)
        number = number * 10 + static_cast<unsigned long>(rest[i] - '0');
    int n = snprintf(path, size, "/dev/ttyS%lu", number - 1);
    return n > 0 && static_cast<size_t>(n) < size ? SERIAL_NAME_DEVICE : SERIAL_NAME_REFUSED;
}
