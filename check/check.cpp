#include "check/check.h"

#include <cstring>

#include "check/device_checks.h"
#include "check/device_facts.h"
#include "check/device_list.h"
#include "check/ecu_check.h"
#include "check/line_checks.h"
#include "check/port_holders.h"
#include "check/system_files.h"
#include "check/verdict.h"
#include "link/line.h"
#include "link/port_name.h"
#include "link/serial_port.h"
#include "platform/console.h"
#include "platform/system.h"

namespace {

// Filled by check_run before the open and read by check_open_line. The simulated path leaves it
// unfilled, so check_open_line may look at it just when simulated is false.
device_facts device;
port_holders holders;

// Everything after the open; false when a check ends the run. `port` is
// the port as given, for the fixes' commands.
bool check_open_line(bool simulated, const char *port)
{
    echo_context echo{};
    echo.port = port;
    // The findings on the line and the ECU go to the trace too; the
    // driver's and the latency timer's name the computer's devices.
    if (!simulated) {
        check_driver(device);
        verdict_notes(true);
        check_settings(!device.pseudo_terminal);
        verdict_notes(false);
        check_latency(device, &echo);
    } else {
        verdict_notes(true);
        check_settings(true);
    }
    verdict_notes(true);
    const bool answered = check_echo(echo) && check_break(!simulated && device.pseudo_terminal) && check_ecu(port);
    verdict_notes(false);
    return answered;
}

}  // namespace

int check_run(const char *port_argument)
{
    static char chosen[DEVICE_PATH_SIZE];
    if (port_argument == nullptr) {
        // No port: the one USB serial device, never quietly COM1.
        const bool windows = system_kind() == SYSTEM_WINDOWS;
        if (find_usb_serial_devices(chosen, sizeof chosen) != 1) {
            plain_write(PLAIN_ERR, windows ? "corvane: --check needs a port: corvane --check N, for one of these:\n"
                                           : "corvane: --check needs a port: corvane --check PORT, one of these:\n");
            print_serial_devices_to_error();
            return CHECK_NEEDS_PORT;
        }
        char line[DEVICE_PATH_SIZE + 64];
        format_to(line, sizeof line,
                  windows ? "Checking COM%s, the one COM port Windows lists.\n"
                          : "Checking %s, the one USB serial device here.\n",
                  chosen);
        plain_write(PLAIN_OUT, line);
        port_argument = chosen;
    }
    verdict_start();
    if (port_argument != nullptr && strlen(port_argument) > MAX_PORT_ARGUMENT) {
        verdict_fail("device", "the port argument is longer than %u characters",
                     static_cast<unsigned>(MAX_PORT_ARGUMENT));
        return verdict_end(false);
    }
    char name[PORT_NAME_SIZE];
    port_name_of(port_argument, name, sizeof name);

    if (line_names_simulated(name)) {
        if (open_serial_port(LINE_BAUD, name) == nullptr) {
            uint32_t code = 0;
            char why[80];
            const line_open_reason failure = line_open_failure(&code);
            format_open_failure(failure, code, why, sizeof why);
            verdict_fail("device", "the built-in simulated interface and ECU: %s", why);
            if (failure == LINE_SIM_FILE_REFUSED)
                verdict_fix("a trace is never written over: name a new file; a trace to replay must read whole");
            else
                verdict_fix("see 'corvane-sim --help' for the settings CORVANE_SIM takes");
            return verdict_end(false);
        }
        verdict_ok("device", "the built-in simulated interface and ECU");
        verdict_on_simulator();
        const bool answered = check_open_line(true, port_argument);
        line_close(port_handle);
        return verdict_end(answered);
    }

    examine_device(name, &device);
    // Who holds it is known before the open: a port that another program
    // (or the kernel's console) has is neither opened nor touched.
    find_port_holders(device, &holders);
    const bool held = port_is_held(holders);
    // Nothing is opened where plainly nothing is.
    const bool try_open = device.named && device.exists && !device.no_uart && !held;
    const bool opened = try_open && open_serial_port(LINE_BAUD, name) != nullptr;
    uint32_t code = 0;
    const int failure = try_open ? line_open_failure(&code) : held ? LINE_BUSY : LINE_NO_DEVICE;

    bool go_on = check_device(device, opened, failure, code);
    check_usb_adapters();
    if (go_on)
        go_on = check_permission(device, opened, failure);
    if (go_on)
        go_on = check_busy(device, opened, failure, holders);
    bool answered = false;
    if (go_on && opened)
        answered = check_open_line(false, port_argument);
    if (opened)
        line_close(port_handle);
    return verdict_end(answered);
}
