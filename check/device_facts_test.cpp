// What the device check finds out before the open, from sysfs: the adapter
// and its chip, the driver and its latency timer, a pseudo-terminal, and
// USB serial chips left without a device.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "check/device_facts.h"
#include "check/device_test_support.h"

namespace {

TEST_F(CheckDevice, AnAdapterThatOpensIsDescribedFromSysfs)
{
    run("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
    EXPECT_EQ(line("device"),
              std::string("ok    device         /dev/serial/by-id/") + BY_ID + ", that is /dev/ttyUSB0");
    EXPECT_EQ(line("USB adapter"), "ok    USB adapter    every USB serial chip has its device");
    EXPECT_EQ(line("permission"), "ok    permission     crw-rw---- /dev/serial/by-id/" + std::string(BY_ID) +
                                      ", group dialout, which you are in");
    EXPECT_EQ(line("busy"), "ok    busy           no other program holds it");
    EXPECT_EQ(line("driver"), "ok    driver         FT232R USB UART (USB 0403:6001, driver ftdi_sio)");
    EXPECT_EQ(line("settings"), "ok    settings       read back: 4800 8N1, raw, no flow control, DTR and RTS off");
    EXPECT_EQ(line("latency"), "warn  latency        the adapter holds received bytes up to 16 ms");
    // The udev rule in two lines of a rules file, joined by its backslash.
    EXPECT_EQ(under("latency"), "      at 16 ms a pass takes two to three times as long as at 1 ms\n"
                                "      fix: echo 1 | sudo tee /sys/bus/usb-serial/devices/ttyUSB0/latency_timer\n"
                                "      fix: to keep it, these two lines in /etc/udev/rules.d/99-latency.rules:\n"
                                "      ACTION==\"add\", SUBSYSTEM==\"usb-serial\", DRIVER==\"ftdi_sio\", \\\n"
                                "        ATTR{latency_timer}=\"1\"\n");
    EXPECT_EQ(fake_serial_opened_name(), "\\\\.\\com/dev/serial/by-id/" + std::string(BY_ID));
    EXPECT_FALSE(fake_serial_is_open());
}

TEST_F(CheckDevice, ChipsDriversAndLatencyTimers)
{
    struct chip_case {
        const char *vendor;
        const char *product;
        const char *driver;
        const char *latency_timer;  // null: none in sysfs
        const char *driver_line;
        const char *latency_line;  // empty: no latency line
    };
    const chip_case cases[] = {
        {"1a86", "7523", "ch341-uart", nullptr, "warn  driver         USB Serial (USB 1a86:7523, driver ch341-uart)",
         "ok    latency        ch341-uart keeps none; the echo below shows any delay"},
        // The CH9102 has the CH340's vendor id, but cdc_acm holds a real break.
        {"1a86", "55d4", "cdc_acm", nullptr, "ok    driver         USB Serial (USB 1a86:55d4, driver cdc_acm)",
         "ok    latency        cdc_acm keeps none; the echo below shows any delay"},
        {"0403", "6001", "ftdi_sio", "1\n", "ok    driver         USB Serial (USB 0403:6001, driver ftdi_sio)",
         "ok    latency        the adapter's latency timer is 1 ms"},
        // 2 ms is as long as a pass allows; 3 ms is too long.
        {"0403", "6001", "ftdi_sio", "2\n", "ok    driver         USB Serial (USB 0403:6001, driver ftdi_sio)",
         "ok    latency        the adapter's latency timer is 2 ms"},
        {"0403", "6001", "ftdi_sio", "3\n", "ok    driver         USB Serial (USB 0403:6001, driver ftdi_sio)",
         "warn  latency        the adapter holds received bytes up to 3 ms"},
        {"10c4", "ea60", "cp210x", nullptr, "ok    driver         USB Serial (USB 10c4:ea60, driver cp210x)",
         "ok    latency        cp210x keeps none; the echo below shows any delay"},
    };
    for (const chip_case &c : cases) {
        SCOPED_TRACE(c.driver);
        SetUp();
        linux_machine(false);
        usb_adapter("ttyUSB0", c.vendor, c.product, c.driver, "USB Serial");
        if (c.latency_timer != nullptr)
            fake_system_file((std::string(USB_DEVICE) + "/1-2:1.0/ttyUSB0/latency_timer").c_str(), c.latency_timer);
        run("/dev/ttyUSB0");
        EXPECT_EQ(line("driver"), c.driver_line);
        EXPECT_EQ(line("latency"), c.latency_line);
        if (strcmp(c.driver, "ch341-uart") == 0)
            EXPECT_EQ(under("driver"),
                      "      ch341 may fake the break with a slow NUL byte: the wake-up then fails\n"
                      "      the break check below tells whether it does so here\n"
                      "      fix: if it does, use an interface with an FTDI chip: it holds the break\n");
        else
            EXPECT_EQ(under("driver"), "");
    }
}

// The computer's own serial port: its UART named when sysfs names its
// driver, no line when it names none; no latency timer either way. A long
// product name is shown whole.
TEST_F(CheckDevice, TheComputersPortAndALongProductName)
{
    run("/dev/ttyS0");
    EXPECT_TRUE(line("driver").empty()) << report;
    EXPECT_TRUE(line("latency").empty()) << report;

    SetUp();
    fake_system_link("/sys/class/tty/ttyS0/device/driver", "/sys/bus/platform/drivers/serial8250");
    fake_system_directory("/sys/bus/platform/drivers/serial8250");
    run("/dev/ttyS0");
    EXPECT_EQ(line("driver"), "ok    driver         a serial port of the computer (16550A)") << report;
    EXPECT_TRUE(line("latency").empty()) << report;

    SetUp();
    linux_machine(false);
    const std::string name = "K-line interface for diagnostics, revision 2 with galvanic isolation and a long name";
    usb_adapter("ttyUSB0", "0403", "6001", "ftdi_sio", name.c_str());
    run("/dev/ttyUSB0");
    EXPECT_EQ(line("driver"), "ok    driver         " + name + " (USB 0403:6001, driver ftdi_sio)");
}

// What a device says of itself reaches the terminal as harmless text.
TEST_F(CheckDevice, ControlCharactersFromSysfsAreNotPassedOn)
{
    linux_machine(false);
    usb_adapter("ttyUSB0", "0403", "6001", "ftdi_sio", "evil\x1b]0;title\x07\x1b[2J");
    run("/dev/ttyUSB0");
    EXPECT_EQ(line("driver"), "ok    driver         evil?]0;title??[2J (USB 0403:6001, driver ftdi_sio)");
    EXPECT_EQ(report.find('\x1b'), std::string::npos);
}

TEST_F(CheckDevice, APseudoTerminalHasNoAdapterAndNoBreak)
{
    fake_system_device("/dev/pts/3", 136, 3, ALICE, 5, 0620);
    fake_system_file("/etc/group", "tty:x:5:\ndialout:x:20:alice\n");
    run("/dev/pts/3");
    EXPECT_EQ(line("device"), "ok    device         /dev/pts/3, a pseudo-terminal");
    EXPECT_EQ(line("permission"), "ok    permission     crw--w---- /dev/pts/3 is yours");
    // A pseudo-terminal has no DTR and RTS to read back.
    EXPECT_EQ(line("settings"), "ok    settings       read back: 4800 8N1, raw, no flow control");
    EXPECT_TRUE(line("driver").empty());
    EXPECT_TRUE(line("latency").empty());
    EXPECT_EQ(line("break"), "warn  break          cannot be tested: a pseudo-terminal carries no break");
    // The only breaks on the line are the wake-up's two, at once after the
    // echoes: no idle wait either.
    int breaks = 0;
    for (const fake_line_event &e : fake_serial_timeline())
        breaks += e.kind == FAKE_SERIAL_BREAK_ON;
    EXPECT_EQ(breaks, 2);
    EXPECT_FALSE(line("wake-up").empty());
}

TEST_F(CheckDevice, AdaptersWithoutADeviceAndBrltty)
{
    // A CH340 on 1-3 whose interface has no tty: brltty took it.
    linux_machine(false);
    fake_system_link("/sys/bus/usb/devices/1-3", "../../../devices/usb1/1-3");
    fake_system_file("/sys/devices/usb1/1-3/idVendor", "1a86\n");
    fake_system_file("/sys/devices/usb1/1-3/idProduct", "7523\n");
    fake_system_directory("/sys/devices/usb1/1-3/1-3:1.0");
    fake_system_link("/sys/bus/usb/devices/1-3:1.0", "../../../devices/usb1/1-3/1-3:1.0");
    // A keyboard beside it is none of our business.
    fake_system_file("/sys/bus/usb/devices/1-4/idVendor", "046d\n");
    fake_system_file("/proc/900/comm", "brltty\n");
    run("/dev/ttyUSB0");
    EXPECT_EQ(line("device"), "FAIL  device         /dev/ttyUSB0 does not exist");
    EXPECT_EQ(line("USB adapter"), "FAIL  USB adapter    a CH340 (USB 1a86:7523) is plugged in but has no device: "
                                   "brltty (pid 900) takes it for a braille display");
    EXPECT_EQ(under("USB adapter"), "      fix: sudo apt remove brltty, or mask its udev rule:\n"
                                    "           sudo ln -s /dev/null /etc/udev/rules.d/85-brltty.rules; then plug the\n"
                                    "           adapter in again\n");

    // Without brltty it is only a warning.
    fake_system_file("/proc/900/comm", "bash\n");
    run("/dev/ttyUSB0");
    EXPECT_EQ(line("USB adapter"), "warn  USB adapter    a CH340 (USB 1a86:7523) is plugged in but has no device");

    // No chip at all.
    linux_machine(false);
    run("/dev/ttyUSB0");
    EXPECT_EQ(line("USB adapter"), "ok    USB adapter    no USB serial chip plugged in");
}

// A chip has its device whichever way its interface holds the tty: a
// ttyUSB or ttyACM entry, or a tty folder (cdc_acm); one whose interfaces
// hold none is named, wherever it comes in the list.
TEST_F(CheckDevice, AChipHasItsDeviceWhicheverWayItsInterfaceHoldsIt)
{
    struct tty_case {
        const char *name;
        const char *entry;  // under the chip's interface, or "" for none
        const char *line;
    };
    const tty_case cases[] = {
        {"ttyUSB", "ttyUSB0/port_number", "ok    USB adapter    every USB serial chip has its device"},
        {"ttyACM", "ttyACM0/dev", "ok    USB adapter    every USB serial chip has its device"},
        {"a tty folder", "tty/ttyACM0/dev", "ok    USB adapter    every USB serial chip has its device"},
        {"none", "", "warn  USB adapter    a CH9102 (USB 1a86:55d4) is plugged in but has no device"},
    };
    for (const tty_case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The chip is the last device listed, after a keyboard (sysfs lists
        // in no order; here its interface is left out of the bus's list).
        fake_system_file("/sys/bus/usb/devices/1-4/idVendor", "046d\n");
        fake_system_link("/sys/bus/usb/devices/3-1", "../../../devices/usb3/3-1");
        fake_system_file("/sys/devices/usb3/3-1/idVendor", "1a86\n");
        fake_system_file("/sys/devices/usb3/3-1/idProduct", "55d4\n");
        fake_system_directory("/sys/devices/usb3/3-1/3-1:1.0");
        if (c.entry[0] != '\0')
            fake_system_file((std::string("/sys/devices/usb3/3-1/3-1:1.0/") + c.entry).c_str(), "");
        run("/dev/ttyUSB0");
        EXPECT_EQ(line("USB adapter"), c.line);
    }
}

// A pseudo-terminal is any of the eight majors from 136 on; the computer's
// UARTs are named by the serial core's type number.
TEST_F(CheckDevice, PseudoTerminalMajorsAndUartTypes)
{
    const std::pair<uint32_t, bool> majors[] = {{135, false}, {136, true}, {143, true}, {144, false}};
    for (const auto &m : majors) {
        SCOPED_TRACE(m.first);
        fake_system_device("/dev/pts/9", m.first, 9, ALICE, 5, 0620);
        device_facts device{};
        examine_device_path("/dev/pts/9", &device);
        EXPECT_EQ(device.pseudo_terminal, m.second);
    }
    const std::pair<const char *, const char *> types[] = {
        {"1\n", "8250"}, {"2\n", "16450"}, {"3\n", "16550"}, {"4\n", "16550A"}, {"14\n", "UART"}};
    for (const auto &t : types) {
        SCOPED_TRACE(t.second);
        fake_system_file("/sys/class/tty/ttyS0/type", t.first);
        device_facts device{};
        examine_device_path("/dev/ttyS0", &device);
        char text[DEVICE_TEXT_SIZE + 64];
        describe_device(device, text, sizeof text);
        EXPECT_EQ(std::string(text), std::string("a serial port of the computer (") + t.second + ")");
    }
}

// The chip table: the PL2303G ids beside the older PL2303's.
TEST(UsbSerialChips, ThePl2303gIdsAreKnown)
{
    for (uint16_t product : {0x23c3, 0x23d3, 0x23e3, 0x23f3}) {
        SCOPED_TRACE(product);
        ASSERT_NE(usb_serial_chip_name(0x067b, product), nullptr);
        EXPECT_STREQ(usb_serial_chip_name(0x067b, product), "PL2303G");
    }
    EXPECT_STREQ(usb_serial_chip_name(0x067b, 0x2303), "PL2303");
    EXPECT_EQ(usb_serial_chip_name(0x067b, 0x2304), nullptr);
}

// A port Windows lists whose driver did not start: the open fails, and
// the Device Manager's code names why.
TEST_F(CheckDevice, OnWindowsAPortWhoseDriverDidNotStartIsNamed)
{
    fake_system_reset(SYSTEM_WINDOWS);
    fake_system_com_port_problem("COM5", 10);
    fake_serial_set_open_failure(SERIAL_NO_DEVICE, 2);
    EXPECT_EQ(run("5"), 1);
    EXPECT_EQ(line("device"), "FAIL  device         COM5 is listed, but its driver did not start (code 10)");
    EXPECT_EQ(under("device"), "      \"This device cannot start\": known of PL2303 clones, which the\n"
                               "      vendor's newer drivers refuse\n"
                               "      fix: use another interface, such as one with an FTDI chip\n");
    EXPECT_TRUE(line("echo").empty());
}
}  // namespace
