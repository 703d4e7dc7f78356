#include "check/check.h"

#include <cstdio>
#include <cstring>

#include "check/device.h"
#include "check/ecu_check.h"
#include "check/line_checks.h"
#include "check/report.h"
#include "link/line.h"
#include "link/serial_port.h"
#include "platform/screen.h"

namespace {

constexpr uint32_t LINE_BAUD = 4800;
// "\\.\com" and the argument fit the console's line buffer.
constexpr size_t PORT_PREFIX_LENGTH = 7;
constexpr size_t MAX_PORT_ARGUMENT = LINE_BUFFER_SIZE - PORT_PREFIX_LENGTH - 1;

device_facts device;

// Everything after the open; false when a check ends the run.
bool check_open_line(bool simulated)
{
    if (!simulated) {
        report_driver(device);
        report_settings(!device.pseudo_terminal);
        report_latency(device);
    } else {
        report_settings(true);
    }
    if (!report_echo())
        return false;
    if (!report_break(!simulated && device.pseudo_terminal))
        return false;
    return report_ecu();
}

}  // namespace

int check_run(const char *port_argument)
{
    report_start();
    if (port_argument != nullptr && strlen(port_argument) > MAX_PORT_ARGUMENT) {
        report_fail("device", "the port argument is longer than %u characters",
                    static_cast<unsigned>(MAX_PORT_ARGUMENT));
        return report_end(false);
    }
    char name[LINE_BUFFER_SIZE];
    snprintf(name, sizeof name, "\\\\.\\com%s", port_argument != nullptr ? port_argument : "1");

    if (line_names_simulated(name)) {
        if (open_serial_port(LINE_BAUD, name) == nullptr) {
            uint32_t code = 0;
            char why[80];
            format_open_failure(line_open_failure(&code), code, why, sizeof why);
            report_fail("device", "the built-in simulated interface and ECU: %s", why);
            report_fix("see 'corvane-sim --help' for the settings CORVANE_SIM takes");
            return report_end(false);
        }
        report_ok("device", "the built-in simulated interface and ECU");
        const bool answered = check_open_line(true);
        line_close(port_handle);
        return report_end(answered);
    }

    examine_device(name, &device);
    // Nothing is opened where plainly nothing is.
    const bool try_open = device.named && device.exists && !device.no_uart;
    const bool opened = try_open && open_serial_port(LINE_BAUD, name) != nullptr;
    uint32_t code = 0;
    const int failure = try_open ? line_open_failure(&code) : SERIAL_NO_DEVICE;

    bool go_on = report_device(device, opened, failure, code);
    report_usb_adapters();
    if (go_on)
        go_on = report_permission(device, opened, failure);
    if (go_on)
        go_on = report_busy(device, opened, failure);
    bool answered = false;
    if (go_on && opened)
        answered = check_open_line(false);
    if (opened)
        line_close(port_handle);
    return report_end(answered);
}
