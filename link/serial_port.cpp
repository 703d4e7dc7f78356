#include "link/serial_port.h"

#include "link/line.h"

os_handle port_handle;
serial_settings port_settings;
serial_timeouts port_timeouts;
uint32_t bytes_read;
uint32_t bytes_written;
bool port_dtr_on;
bool port_rts_on;

namespace {
constexpr uint32_t READ_TOTAL_MS = 2000;
// A byte handed to a working port is gone within milliseconds, even through
// a USB adapter's latency timer; a line that has not taken it in two
// seconds is stuck, and the write gives up instead of hanging the run.
constexpr uint32_t WRITE_TOTAL_MS = 2000;
}  // namespace

os_handle open_serial_port(uint32_t baud, const char *name)
{
    port_handle = line_open(name);
    if (port_handle == nullptr)
        return nullptr;
    configure_serial_port(port_handle, baud);
    return port_handle;
}

void configure_serial_port(os_handle port, uint32_t baud)
{
    line_get_settings(port, &port_settings);
    port_settings.baud_rate = baud;
    port_settings.binary = true;
    port_settings.parity_check = false;
    port_settings.outx_cts_flow = false;
    port_settings.outx_dsr_flow = false;
    port_settings.dtr_control = port_dtr_on ? SERIAL_DTR_CONTROL_ENABLE : SERIAL_DTR_CONTROL_DISABLE;
    port_settings.dsr_sensitivity = false;
    port_settings.tx_continue_on_xoff = true;
    port_settings.out_x = false;
    port_settings.in_x = false;
    port_settings.error_char = false;
    port_settings.null_strip = false;
    port_settings.rts_control = port_rts_on ? SERIAL_RTS_CONTROL_ENABLE : SERIAL_RTS_CONTROL_DISABLE;
    port_settings.abort_on_error = false;
    port_settings.byte_size = 8;
    port_settings.parity = SERIAL_NOPARITY;
    port_settings.stop_bits = SERIAL_ONESTOPBIT;
    line_set_settings(port, &port_settings);

    // Every read waits for its whole count or the total time-out, whatever
    // another program left: an interval or per-byte time-out would end the
    // six-byte key read after its first byte, or stretch it past two seconds.
    line_get_timeouts(port, &port_timeouts);
    port_timeouts.read_interval = 0;
    port_timeouts.read_total_multiplier = 0;
    port_timeouts.read_total_constant = READ_TOTAL_MS;
    port_timeouts.write_total_multiplier = 0;
    port_timeouts.write_total_constant = WRITE_TOTAL_MS;
    line_set_timeouts(port, &port_timeouts);
}
