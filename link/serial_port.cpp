#include "link/serial_port.h"

#include "link/line.h"

os_handle port_handle;
serial_settings port_settings;
serial_timeouts port_timeouts;
uint32_t bytes_read;
uint32_t bytes_written;

os_handle open_serial_port(uint32_t baud, const char *name)
{
    port_handle = line_open(name);
    if (port_handle == nullptr)
        return nullptr;

    line_get_settings(port_handle, &port_settings);
    port_settings.baud_rate = baud;
    port_settings.binary = true;
    port_settings.parity_check = false;
    port_settings.outx_cts_flow = false;
    port_settings.outx_dsr_flow = false;
    port_settings.dtr_control = SERIAL_DTR_CONTROL_DISABLE;
    port_settings.dsr_sensitivity = false;
    port_settings.tx_continue_on_xoff = true;
    port_settings.out_x = false;
    port_settings.in_x = false;
    port_settings.error_char = false;
    port_settings.null_strip = false;
    port_settings.rts_control = SERIAL_RTS_CONTROL_DISABLE;
    port_settings.abort_on_error = false;
    port_settings.byte_size = 8;
    port_settings.parity = SERIAL_NOPARITY;
    port_settings.stop_bits = SERIAL_ONESTOPBIT;
    line_set_settings(port_handle, &port_settings);

    line_get_timeouts(port_handle, &port_timeouts);
    port_timeouts.read_total_constant = 2000;
    line_set_timeouts(port_handle, &port_timeouts);
    return port_handle;
}
