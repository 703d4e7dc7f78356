// The device line when the port names no device, or one that cannot be
// opened, with the serial devices there are listed under it: on a tree of
// device files and in Windows's COM list.
#include <gtest/gtest.h>

#include <string>

#include "check/device_test_support.h"

namespace {

// The port asked for has no node, so the run fails with status 1. ttyS1 is missing from the
// expected list because no UART is behind it, while ttyS0 has one.
TEST_F(CheckDevice, AMissingDeviceListsTheSerialDevicesThereAre)
{
    EXPECT_EQ(run("/dev/ttyUSB1"), 1);
    EXPECT_EQ(line("device"), "FAIL  device         /dev/ttyUSB1 does not exist");
    // USB adapters first: the likelier K-line interface.
    EXPECT_EQ(under("device"), "      the serial devices here:\n"
                               "        /dev/ttyUSB0: FT232R USB UART (USB 0403:6001, driver ftdi_sio), also\n"
                               "          /dev/serial/by-id/" +
                                   std::string(BY_ID) +
                                   "\n"
                                   "        /dev/ttyS0: a serial port of the computer (16550A)\n"
                                   "      fix: plug the interface in, or name one of the devices above:\n"
                                   "           corvane /dev/ttyUSB0\n");
    // Nothing was opened; the adapters are still looked at, nothing after.
    EXPECT_EQ(fake_serial_opened_name(), "");
    EXPECT_FALSE(line("USB adapter").empty());
    EXPECT_TRUE(line("permission").empty());
    // Taking the text from the last Verdict to the end also proves that nothing is printed after
    // it.
    EXPECT_EQ(report.substr(report.rfind("Verdict")), "Verdict: it does not work: /dev/ttyUSB1 does not exist.\n");
}

TEST_F(CheckDevice, NamesThatReachNoPort)
{
    struct name_case {
        const char *port;
        const char *line;
        const char *fix;
    };
    const name_case cases[] = {
        // No port: the one USB serial device, never COM1 quietly.
        {nullptr, "ok    device         /dev/ttyUSB0", ""},
        {"2", "FAIL  device         /dev/ttyS1 has no serial port behind it", "corvane /dev/ttyUSB0"},
        {"abc", "FAIL  device         'abc' names no port",
         "give a COM number (1 is /dev/ttyS0) or a device path:\n           corvane /dev/ttyUSB0"},
        {"0", "FAIL  device         '0' names no port", "give a COM number"},
    };
    for (const name_case &c : cases) {
        SCOPED_TRACE(c.port ? c.port : "(none)");
        SetUp();
        run(c.port);
        EXPECT_EQ(line("device"), c.line);
        EXPECT_NE(under("device").find(c.fix), std::string::npos) << report;
        // No port, no permission or holder to speak of.
        if (c.port != nullptr) {
            EXPECT_TRUE(line("permission").empty()) << report;
            EXPECT_TRUE(line("busy").empty()) << report;
        }
    }
    // The kernel's console is listed as such and never offered as the port.
    SetUp();
    linux_machine(false);
    fake_system_file("/sys/class/tty/console/active", "tty0 ttyS0\n");
    run("/dev/ttyUSB0");
    EXPECT_EQ(under("device"), "      the serial devices here:\n"
                               "        /dev/ttyS0: a serial port of the computer (16550A), the kernel's console\n"
                               "      fix: plug the interface in; 'sudo dmesg | tail' shows what the system made\n"
                               "           of it\n");
    // On a machine with no serial device at all the list says so.
    SetUp();
    linux_machine(false);
    fake_system_file("/sys/class/tty/ttyS0/type", "0\n");
    run("/dev/ttyUSB0");
    EXPECT_EQ(under("device"), "      there is no serial device here\n"
                               "      fix: plug the interface in; 'sudo dmesg | tail' shows what the system made\n"
                               "           of it\n");
    // Nor is there one to name in the fix for a name that reaches none.
    run("abc");
    EXPECT_EQ(under("device"), "      there is no serial device here\n"
                               "      fix: give a COM number (1 is /dev/ttyS0) or a device path\n");
}

// Without a port the check takes the one USB serial device there is, and
// says so; with none or several it asks for one, listing them.
TEST_F(CheckDevice, WithoutAPortTheOneUsbDeviceOrAQuestion)
{
    EXPECT_EQ(run(nullptr), 1);
    EXPECT_EQ(report.substr(0, report.find('\n') + 1), "Checking /dev/ttyUSB0, the one USB serial device here.\n");
    EXPECT_EQ(fake_serial_opened_name(), "\\\\.\\com/dev/ttyUSB0");

    const std::string list_both =
        "  /dev/ttyACM0: CH9102 (USB 1a86:55d4, driver cdc_acm)\n"
        "  /dev/ttyUSB0: FT232R USB UART (USB 0403:6001, driver ftdi_sio), also /dev/serial/by-id/" +
        std::string(BY_ID) + "\n  /dev/ttyS0: a serial port of the computer (16550A)\n";
    struct ask_case {
        const char *name;
        void (*machine)();
        std::string error;
    };
    const ask_case cases[] = {
        {"two USB devices",
         [] {
             // A CH9102 on 1-3, served by cdc_acm.
             const std::string usb = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-3";
             fake_system_device("/dev/ttyACM0", 166, 0, 0, DIALOUT, 0660);
             fake_system_link("/sys/class/tty/ttyACM0",
                              "../../devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/tty/ttyACM0");
             fake_system_link((usb + "/1-3:1.0/tty/ttyACM0/device").c_str(), "../../../1-3:1.0");
             fake_system_link((usb + "/1-3:1.0/driver").c_str(), "../../../../../../bus/usb/drivers/cdc_acm");
             fake_system_directory("/sys/bus/usb/drivers/cdc_acm");
             fake_system_file((usb + "/idVendor").c_str(), "1a86\n");
             fake_system_file((usb + "/idProduct").c_str(), "55d4\n");
         },
         "corvane: --check needs a port: corvane --check PORT, one of these:\n" + list_both},
        {"only the computer's port", [] { linux_machine(false); },
         "corvane: --check needs a port: corvane --check PORT, one of these:\n"
         "  /dev/ttyS0: a serial port of the computer (16550A)\n"},
        // A server's or a virtual machine's console is named as such.
        {"the computer's port, the kernel's console",
         [] {
             linux_machine(false);
             fake_system_file("/sys/class/tty/console/active", "tty0 ttyS0\n");
         },
         "corvane: --check needs a port: corvane --check PORT, one of these:\n"
         "  /dev/ttyS0: a serial port of the computer (16550A), the kernel's console\n"},
    };
    for (const ask_case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.machine();
        EXPECT_EQ(run(nullptr), CHECK_NEEDS_PORT);
        EXPECT_EQ(report, "");
        EXPECT_EQ(fake_console_plain_output(PLAIN_ERR), c.error);
        EXPECT_EQ(fake_serial_opened_name(), "");
    }
    // Windows: the one COM port it lists.
    SetUp();
    fake_system_reset(SYSTEM_WINDOWS);
    fake_system_com_port("COM3", "\\Device\\VCP0");
    run(nullptr);
    EXPECT_EQ(report.substr(0, report.find('\n') + 1), "Checking COM3, the one COM port Windows lists.\n");
    EXPECT_EQ(fake_serial_opened_name(), "\\\\.\\com3");
}

TEST_F(CheckDevice, OnWindowsTheComPortsTheSystemLists)
{
    fake_system_reset(SYSTEM_WINDOWS);
    // Windows ports are not sorted or told apart by USB: they appear in the order the system
    // gives, and the suggested number comes from the first, COM1 cut to 1.
    fake_system_com_port("COM1", "\\Device\\Serial0");
    fake_system_com_port("COM3", "\\Device\\VCP0");
    fake_serial_set_open_failure(SERIAL_NO_DEVICE, 2);
    EXPECT_EQ(run("7"), 1);
    EXPECT_EQ(line("device"), "FAIL  device         COM7 does not exist");
    EXPECT_EQ(under("device"), "      the COM ports Windows lists:\n"
                               "        COM1 (\\Device\\Serial0)\n"
                               "        COM3 (\\Device\\VCP0)\n"
                               "      fix: plug the interface in, or give the number of one of the ports above:\n"
                               "           corvane 1\n");
    EXPECT_TRUE(line("USB adapter").empty());

    SetUp();
    fake_system_reset(SYSTEM_WINDOWS);
    // The port exists but is held, so the device line passes and the failure moves to the busy
    // line.
    fake_serial_set_open_failure(SERIAL_BUSY, 5);
    EXPECT_EQ(run("3"), 1);
    EXPECT_EQ(line("device"), "ok    device         COM3");
    EXPECT_TRUE(line("permission").empty());
    EXPECT_EQ(line("busy"), "FAIL  busy           COM3 cannot be opened: in use by another program");

    SetUp();
    fake_system_reset(SYSTEM_WINDOWS);
    fake_system_latency_timer("COM3", 16);
    run("3");
    EXPECT_EQ(line("latency"), "warn  latency        the FTDI driver holds received bytes up to 16 ms");
    EXPECT_EQ(under("latency"), "      at 16 ms a pass takes two to three times as long as at 1 ms\n"
                                "      fix: set its Latency Timer (msec) to 1 in the Device Manager, under\n"
                                "      Ports (COM & LPT) > COM3 > Properties > Port Settings > Advanced\n");
    EXPECT_TRUE(line("driver").empty());
}

TEST_F(CheckDevice, RefusedOpensSayWhyAndHowToMend)
{
    const refusal_case cases[] = {
        {"not a serial device", SERIAL_NOT_SERIAL, [] {}, "FAIL  device         /dev/ttyUSB0 is not a serial device",
         "name the interface's device: corvane"},
        {"own terminal", SERIAL_OWN_TERMINAL, [] {},
         "FAIL  device         /dev/ttyUSB0 is the terminal this runs in, not a K-line", "such as /dev/ttyUSB0"},
        {"gone behind its node", SERIAL_NO_DEVICE, [] {},
         "FAIL  device         /dev/ttyUSB0 exists, but no device answers behind it", "plug the interface in"},
    };
    expect_refusals("device", cases);

    // Any other refusal names the system's error, by the name given and the
    // device it leads to.
    for (const char *port : {"/dev/ttyUSB0", "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0"}) {
        SCOPED_TRACE(port);
        SetUp();
        fake_serial_set_open_failure(SERIAL_REFUSED, 5);
        EXPECT_EQ(run(port), 1);
        EXPECT_EQ(line("device"), std::string("FAIL  device         ") + port +
                                      (port[5] == 's' ? ", that is /dev/ttyUSB0" : "") + " cannot be opened (error 5)");
        EXPECT_TRUE(line("permission").empty()) << report;
        EXPECT_TRUE(line("echo").empty()) << report;
    }
}

// On Windows: a port that opens, the FTDI driver's latency timer up to the
// 2 ms a pass allows and above, a port in use with its fix, and any other
// refusal with the system's error.
TEST_F(CheckDevice, OnWindowsAPortThatOpensAndItsLatencyTimer)
{
    const std::pair<uint32_t, const char *> timers[] = {
        {1, "ok    latency        the FTDI driver's latency timer is 1 ms"},
        {2, "ok    latency        the FTDI driver's latency timer is 2 ms"},
        {3, "warn  latency        the FTDI driver holds received bytes up to 3 ms"},
    };
    for (const auto &t : timers) {
        SCOPED_TRACE(t.first);
        SetUp();
        fake_system_reset(SYSTEM_WINDOWS);
        fake_system_latency_timer("COM3", t.first);
        run("3");
        EXPECT_EQ(line("device"), "ok    device         COM3");
        EXPECT_EQ(line("busy"), "ok    busy           no other program holds it");
        EXPECT_EQ(line("latency"), t.second);
    }

    SetUp();
    fake_system_reset(SYSTEM_WINDOWS);
    fake_serial_set_open_failure(SERIAL_BUSY, 5);
    EXPECT_EQ(run("3"), 1);
    EXPECT_EQ(under("busy"), "      fix: close the program that has COM3 open (a terminal program, another\n"
                             "           diagnostic tool)\n");

    SetUp();
    fake_system_reset(SYSTEM_WINDOWS);
    fake_serial_set_open_failure(SERIAL_REFUSED, 31);
    EXPECT_EQ(run("3"), 1);
    EXPECT_EQ(line("device"), "FAIL  device         COM3 cannot be opened (error 31)");
    EXPECT_TRUE(line("busy").empty()) << report;
}

}  // namespace
