// The one place where the system meets the simulated ECU: a port opened by
// its name goes to the simulator, every other to the platform's serial port.
#include "link/line.h"

#include "sim/sim_port.h"

namespace {
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool names_simulated_port(const char *name)
{
    const char *want = SIMULATED_PORT_NAME;
    for (; *name != '\0' && *want != '\0'; ++name, ++want)
        if (lower(*name) != lower(*want))
            return false;
    return *name == *want;
}

bool is_simulated(os_handle port) { return port != nullptr && sim_port_owns(port); }
}  // namespace

os_handle line_open(const char *name)
{
    if (name == nullptr)
        return nullptr;
    return names_simulated_port(name) ? sim_port_open() : serial_open(name);
}

bool line_is_simulated(os_handle port) { return is_simulated(port); }

bool line_get_settings(os_handle port, serial_settings *settings)
{
    return is_simulated(port) ? sim_port_get_settings(settings) : serial_get_settings(port, settings);
}

bool line_set_settings(os_handle port, const serial_settings *settings)
{
    return is_simulated(port) ? sim_port_set_settings(settings) : serial_set_settings(port, settings);
}

bool line_get_timeouts(os_handle port, serial_timeouts *timeouts)
{
    return is_simulated(port) ? sim_port_get_timeouts(timeouts) : serial_get_timeouts(port, timeouts);
}

bool line_set_timeouts(os_handle port, const serial_timeouts *timeouts)
{
    return is_simulated(port) ? sim_port_set_timeouts(timeouts) : serial_set_timeouts(port, timeouts);
}

bool line_read(os_handle port, void *dest, uint32_t count, uint32_t *got)
{
    return is_simulated(port) ? sim_port_read(dest, count, got) : serial_read(port, dest, count, got);
}

bool line_write(os_handle port, const void *src, uint32_t count, uint32_t *written)
{
    return is_simulated(port) ? sim_port_write(src, count, written) : serial_write(port, src, count, written);
}

bool line_set_break(os_handle port) { return is_simulated(port) ? sim_port_set_break() : serial_set_break(port); }

bool line_clear_break(os_handle port) { return is_simulated(port) ? sim_port_clear_break() : serial_clear_break(port); }

bool line_purge(os_handle port, uint32_t flags)
{
    return is_simulated(port) ? sim_port_purge(flags) : serial_purge(port, flags);
}

bool line_close(os_handle port) { return is_simulated(port) ? sim_port_close() : serial_close(port); }
