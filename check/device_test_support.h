// The device checks' machine for their tests, on the fake system: a tree
// laid out like a Linux machine's /dev, /sys, /proc and /etc (or a Windows
// machine's COM list) and the fake serial port, opening or refusing as each
// case needs; a fixture that runs the check and reads its lines.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "check/check.h"
#include "platform/clock-fake.h"
#include "platform/console-fake.h"
#include "platform/serial-fake.h"
#include "platform/system-fake.h"

const char USB_DEVICE[] = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2";
const char BY_ID[] = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
constexpr uint32_t DIALOUT = 20;
constexpr uint32_t ALICE = 1000;

// A USB serial adapter on 1-2 as the kernel lays it out: the tty's class
// link, the usb-serial port with its driver, the USB device with its ids.
inline void usb_adapter(const char *tty, const char *vendor, const char *product, const char *driver, const char *name)
{
    const std::string usb = USB_DEVICE;
    const std::string port = usb + "/1-2:1.0/" + tty;
    fake_system_device(("/dev/" + std::string(tty)).c_str(), 188, 0, 0, DIALOUT, 0660);
    fake_system_link(
        ("/sys/class/tty/" + std::string(tty)).c_str(),
        ("../../devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/" + std::string(tty) + "/tty/" + tty).c_str());
    fake_system_link((port + "/tty/" + tty + "/device").c_str(), ("../../../" + std::string(tty)).c_str());
    fake_system_link((port + "/driver").c_str(),
                     ("../../../../../../../bus/usb-serial/drivers/" + std::string(driver)).c_str());
    fake_system_directory(("/sys/bus/usb-serial/drivers/" + std::string(driver)).c_str());
    fake_system_file((usb + "/idVendor").c_str(), (std::string(vendor) + "\n").c_str());
    fake_system_file((usb + "/idProduct").c_str(), (std::string(product) + "\n").c_str());
    fake_system_file((usb + "/product").c_str(), (std::string(name) + "\n").c_str());
    fake_system_link("/sys/bus/usb/devices/1-2", "../../../devices/pci0000:00/0000:00:14.0/usb1/1-2");
    fake_system_link("/sys/bus/usb/devices/1-2:1.0", "../../../devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0");
}

// The machine: a UART at ttyS0, none behind ttyS1, an FTDI adapter at
// ttyUSB0 with its by-id link and a 16 ms latency timer, and the user alice
// in dialout.
inline void linux_machine(bool with_adapter = true)
{
    fake_system_reset();
    fake_system_device("/dev/ttyS0", 4, 64, 0, DIALOUT, 0660);
    fake_system_device("/dev/ttyS1", 4, 65, 0, DIALOUT, 0660);
    fake_system_file("/sys/class/tty/ttyS0/type", "4\n");
    fake_system_file("/sys/class/tty/ttyS1/type", "0\n");
    fake_system_device("/dev/null", 1, 3, 0, 0, 0666);
    fake_system_directory("/sys/bus/usb/devices");
    if (with_adapter) {
        usb_adapter("ttyUSB0", "0403", "6001", "ftdi_sio", "FT232R USB UART");
        fake_system_link((std::string("/dev/serial/by-id/") + BY_ID).c_str(), "../../ttyUSB0");
        fake_system_file((std::string(USB_DEVICE) + "/1-2:1.0/ttyUSB0/latency_timer").c_str(), "16\n");
    }
    fake_system_link("/proc/self", "4242");
    fake_system_file("/proc/4242/comm", "corvane\n");
    fake_system_file("/proc/4242/status", "Name:\tcorvane\nUid:\t1000\t1000\t1000\t1000\nGid:\t1000\t1000\t1000\t"
                                          "1000\nGroups:\t20 1000 \n");
    fake_system_directory("/proc/4242/fd");
    fake_system_file("/proc/locks", "");
    fake_system_file("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\nalice:x:1000:1000::/home/alice:/bin/bash\n");
    fake_system_file("/etc/group", "root:x:0:\ndialout:x:20:alice\nalice:x:1000:\n");
}

// Pseudo-terminals /dev/pts/5 and 6 beside the machine's devices.
inline void pty_machine()
{
    fake_system_device("/dev/ptmx", 5, 2, 0, 0, 0666);
    fake_system_device("/dev/pts/5", 136, 5, ALICE, 5, 0620);
    fake_system_device("/dev/pts/6", 136, 6, ALICE, 5, 0620);
}

// A process as /proc shows it: its name, its parent and its descriptors.
inline void process(const char *pid, const char *name)
{
    fake_system_file(("/proc/" + std::string(pid) + "/comm").c_str(), (std::string(name) + "\n").c_str());
    fake_system_file(("/proc/" + std::string(pid) + "/status").c_str(),
                     ("Name:\t" + std::string(name) + "\nPPid:\t1\n").c_str());
    fake_system_directory(("/proc/" + std::string(pid) + "/fd").c_str());
}

inline void open_file(const char *pid, const char *fd, const char *target)
{
    fake_system_link(("/proc/" + std::string(pid) + "/fd/" + fd).c_str(), target);
}

// A process that serves pty `index` from its master on descriptor fd.
inline void pty_master(const char *pid, const char *fd, int index)
{
    open_file(pid, fd, "/dev/ptmx");
    fake_system_file(
        ("/proc/" + std::string(pid) + "/fdinfo/" + fd).c_str(),
        ("pos:\t0\nflags:\t02\nmnt_id:\t24\nino:\t85\ntty-index:\t" + std::to_string(index) + "\n").c_str());
}

// A process whose descriptors this user may not read.
inline void other_users_process(const char *pid, const char *name)
{
    process(pid, name);
    fake_system_unreadable(("/proc/" + std::string(pid) + "/fd").c_str());
}

// An open the port refuses: why, what the machine has that makes it so,
// the check's line and a piece of its fix.
struct refusal_case {
    const char *name;
    serial_open_reason failure;
    void (*machine)();
    const char *line;
    const char *fix;
};

class CheckDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_clock_reset();
        fake_serial_reset();
        fake_console_reset();
        linux_machine();
    }
    // No machine of a case is left to the tests that follow.
    void TearDown() override { fake_system_reset(); }

    int run(const char *port)
    {
        fake_console_reset();
        status = check_run(port);
        report = fake_console_plain_output(PLAIN_OUT);
        return status;
    }

    // The line of a check ("ok    device ..."), empty when there is none.
    // Where that check's line starts in the report; npos when it has none.
    size_t line_at(const char *check) const
    {
        for (size_t at = 0; at < report.size();) {
            size_t end = report.find('\n', at);
            std::string l = report.substr(at, end - at);
            if (l.size() > 6 && l.compare(6, strlen(check), check) == 0 && l[6 + strlen(check)] == ' ')
                return at;
            at = end + 1;
        }
        return std::string::npos;
    }

    // Where the line at `at` ends and the next starts.
    size_t next_line(size_t at) const
    {
        const size_t end = report.find('\n', at);
        return end == std::string::npos ? report.size() : end + 1;
    }

    // A long check line goes on under its text, 21 columns in.
    bool continues(size_t at) const { return report.compare(at, 21, std::string(21, ' ')) == 0; }

    // That check's line, with the lines it was broken into joined again.
    std::string line(const char *check) const
    {
        size_t at = line_at(check);
        if (at == std::string::npos)
            return "";
        std::string joined = report.substr(at, next_line(at) - at - 1);
        for (at = next_line(at); at < report.size() && continues(at); at = next_line(at))
            joined += " " + report.substr(at + 21, next_line(at) - at - 22);
        return joined;
    }

    // Everything indented under that check's line, as printed.
    std::string under(const char *check) const
    {
        size_t at = line_at(check);
        if (at == std::string::npos)
            return "";
        for (at = next_line(at); at < report.size() && continues(at);)
            at = next_line(at);
        std::string text;
        while (at < report.size() && report.compare(at, 6, "      ") == 0) {
            const size_t next = next_line(at);
            text += report.substr(at, next - at);
            at = next;
        }
        return text;
    }

    // Each case on a fresh machine: the open of /dev/ttyUSB0 refused for the
    // case's reason, the check's line, a fix that holds the case's, and
    // nothing on the line.
    template <size_t N> void expect_refusals(const char *check, const refusal_case (&cases)[N])
    {
        for (const refusal_case &c : cases) {
            SCOPED_TRACE(c.name);
            SetUp();
            c.machine();
            fake_serial_set_open_failure(c.failure, 0);
            EXPECT_EQ(run("/dev/ttyUSB0"), 1);
            EXPECT_EQ(line(check), c.line) << report;
            EXPECT_NE(under(check).find("      fix: "), std::string::npos) << report;
            EXPECT_NE(under(check).find(c.fix), std::string::npos) << report;
            // The run ends with the refusal: nothing goes on the line.
            EXPECT_TRUE(line("echo").empty()) << report;
            EXPECT_TRUE(fake_serial_timeline().empty());
        }
    }

    int status = -1;
    std::string report;
};
