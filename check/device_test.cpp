// The device checks on the fake system: a tree laid out like a Linux
// machine's /dev, /sys, /proc and /etc (or a Windows machine's COM list)
// and the fake serial port, opening or refusing as each case needs.
#include "check/check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock-fake.h"
#include "platform/clock.h"
#include "platform/console-fake.h"
#include "platform/serial-fake.h"
#include "platform/system-fake.h"

namespace {

// The sysfs directory of the device on port 2 of bus 1; below it 1-2:1.0 is the interface.
// usb_adapter builds its adapters here, so a second call on the same machine writes over the ids
// of the first.
const char USB_DEVICE[] = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2";
// Used both to make the by-id link and in the expected texts. The first test spells the same name
// out in the port it asks for, so a change has to be made in both places.
const char BY_ID[] = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
// The number is repeated as plain text in the /etc/group and /proc status files below; the
// permission checks only work out when they all agree.
constexpr uint32_t DIALOUT = 20;
constexpr uint32_t ALICE = 1000;

// A USB serial adapter on 1-2 as the kernel lays it out: the tty's class
// link, the usb-serial port with its driver, the USB device with its ids.
void usb_adapter(const char *tty, const char *vendor, const char *product, const char *driver, const char *name)
{
    const std::string usb = USB_DEVICE;
    // usb-serial drivers put a port directory, named like the tty, between the interface and the
    // tty: 1-2:1.0/ttyUSB0/tty/ttyUSB0. The driver link and the latency timer belong to the port,
    // the ids to the device above.
    const std::string port = usb + "/1-2:1.0/" + tty;
    // The numbers are major, minor, owner, group and mode: owner root, group 20 and 0660 show up
    // as crw-rw---- in the permission line.
    fake_system_device(("/dev/" + std::string(tty)).c_str(), 188, 0, 0, DIALOUT, 0660);
    fake_system_link(
        ("/sys/class/tty/" + std::string(tty)).c_str(),
        ("../../devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/" + std::string(tty) + "/tty/" + tty).c_str());
    // Three steps up from the inner ttyUSB0 directory lead to the interface, and from there the
    // link goes down into ttyUSB0, the port directory.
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
void linux_machine(bool with_adapter = true)
{
    // Wipes the system set up before, so a test can call this again after SetUp, for example to
    // lose the adapter.
    fake_system_reset();
    fake_system_device("/dev/ttyS0", 4, 64, 0, DIALOUT, 0660);
    fake_system_device("/dev/ttyS1", 4, 65, 0, DIALOUT, 0660);
    // The type makes a ttyS real: 4 is shown as a 16550A, and 0 means that no UART is behind the
    // node.
    fake_system_file("/sys/class/tty/ttyS0/type", "4\n");
    fake_system_file("/sys/class/tty/ttyS1/type", "0\n");
    fake_system_device("/dev/null", 1, 3, 0, 0, 0666);
    // Made even without an adapter, so that no chip plugged in means an empty directory and not a
    // missing one.
    fake_system_directory("/sys/bus/usb/devices");
    if (with_adapter) {
        usb_adapter("ttyUSB0", "0403", "6001", "ftdi_sio", "FT232R USB UART");
        fake_system_link((std::string("/dev/serial/by-id/") + BY_ID).c_str(), "../../ttyUSB0");
        fake_system_file((std::string(USB_DEVICE) + "/1-2:1.0/ttyUSB0/latency_timer").c_str(), "16\n");
    }
    fake_system_link("/proc/self", "4242");
    fake_system_file("/proc/4242/comm", "corvane\n");
    // The groups of the running process, which are fixed at login, stand here; the group file
    // below says who belongs to them now. The refusal cases make the two disagree.
    fake_system_file("/proc/4242/status", "Name:\tcorvane\nUid:\t1000\t1000\t1000\t1000\nGid:\t1000\t1000\t1000\t"
                                          "1000\nGroups:\t20 1000 \n");
    fake_system_directory("/proc/4242/fd");
    fake_system_file("/proc/locks", "");
    fake_system_file("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\nalice:x:1000:1000::/home/alice:/bin/bash\n");
    fake_system_file("/etc/group", "root:x:0:\ndialout:x:20:alice\nalice:x:1000:\n");
}

// Each test starts on the full Linux machine with an adapter, calls run, and then reads the report
// by check name through line and under. A test that needs another machine changes it after SetUp
// and before run.
class CheckDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_clock_reset();
        fake_serial_reset();
        fake_console_reset();
        linux_machine();
    }

    int run(const char *port)
    {
        // Clears the console so that the report holds this run alone. The clock, the serial port
        // and the system keep their state, so a failure set before run still applies.
        fake_console_reset();
        status = check_run(port);
        report = fake_console_plain_output(PLAIN_OUT);
        return status;
    }

    // The line of a check ("ok    device ..."), empty when there is none.
    std::string line(const char *check) const
    {
        // The state takes up the first six columns, as in "FAIL  ", and the check's name follows.
        // For device the name fills columns 6 to 11 and column 12 must be a blank, which keeps a
        // name from matching a longer one that starts the same way. The walk counts on every line
        // ending in a newline.
        for (size_t at = 0; at < report.size();) {
            size_t end = report.find('\n', at);
            std::string l = report.substr(at, end - at);
            if (l.size() > 6 && l.compare(6, strlen(check), check) == 0 && l[6 + strlen(check)] == ' ')
                return l;
            at = end + 1;
        }
        return "";
    }

    // Everything indented under that check's line.
    std::string under(const char *check) const
    {
        const std::string l = line(check);
        if (l.empty())
            return "";
        size_t at = report.find(l) + l.size() + 1;
        std::string text;
        // Details are indented by six blanks, while a check's line starts with its state, so the
        // first line without the indent ends the block.
        while (at < report.size() && report.compare(at, 6, "      ") == 0) {
            size_t end = report.find('\n', at);
            text += report.substr(at, end - at + 1);
            at = end + 1;
        }
        return text;
    }

    int status = -1;
    std::string report;
};

// Asks through the by-id link, so the report has to keep the name as given while the facts come
// from the tty it leads to.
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
    EXPECT_EQ(line("settings"), "ok    settings       4800 baud, 8N1, raw, no flow control, DTR and RTS off, read "
                                "back as set");
    EXPECT_EQ(line("latency"), "warn  latency        the adapter holds received bytes up to 16 ms (at 16 ms a pass "
                               "takes two to three times as long as at 1 ms)");
    // The command uses ttyUSB0, the kernel's name, and not the link the user typed, since sysfs
    // knows the port by that name.
    EXPECT_EQ(under("latency"), "      fix: echo 1 | sudo tee /sys/bus/usb-serial/devices/ttyUSB0/latency_timer\n"
                                "      fix: to keep it, a udev rule: ACTION==\"add\", SUBSYSTEM==\"usb-serial\", "
                                "DRIVER==\"ftdi_sio\", ATTR{latency_timer}=\"1\"\n");
    // The port is opened by the name as given, not by what it resolves to, and is closed again
    // when the run ends.
    EXPECT_EQ(fake_serial_opened_name(), "\\\\.\\com/dev/serial/by-id/" + std::string(BY_ID));
    EXPECT_FALSE(fake_serial_is_open());
}

// The order of the line checks on a port, on the virtual clock: ten echoed
// bytes, then the break held one second with one byte written half-way;
// the fake interface returns no break, so the run ends there.
TEST_F(CheckDevice, EchoThenTheBreakWithAByteHalfWayThrough)
{
    // The fake echoes bytes but returns nothing for the break, which is why a run on a good
    // adapter still ends with 1.
    EXPECT_EQ(run("/dev/ttyUSB0"), 1);
    EXPECT_EQ(line("echo"), "ok    echo           10 of 10 bytes back unchanged; median 0.0 ms, worst 0.0 ms");
    EXPECT_EQ(line("break").find("FAIL  break          nothing came back"), 0u);
    uint64_t break_on = 0;
    uint64_t break_off = 0;
    std::vector<uint64_t> writes;
    for (const fake_line_event &e : fake_serial_timeline()) {
        if (e.kind == FAKE_SERIAL_BREAK_ON)
            break_on = e.time_us;
        else if (e.kind == FAKE_SERIAL_BREAK_OFF)
            break_off = e.time_us;
        else if (e.kind == FAKE_SERIAL_WRITE)
            writes.push_back(e.time_us);
    }
    // Ten echoed bytes and the one sent during the break. This has to be an ASSERT, as
    // writes.back() needs at least one entry.
    ASSERT_EQ(writes.size(), 11u);
    EXPECT_EQ(break_off - break_on, 1000000u);
    // With the break on at t, the last write is due at t + 0.5 s and the break off at t + 1 s.
    EXPECT_EQ(writes.back() - break_on, 500000u);
    // The line stays idle 2.5 s after the break; then the run ends.
    EXPECT_EQ(clock_now_us() - break_off, 2500000u);
    EXPECT_TRUE(line("wake-up").empty());
}

// A driver that runs the line at another speed than it was asked for.
TEST_F(CheckDevice, SettingsAreReadBackAfterTheyAreSet)
{
    // The open succeeds, yet the port reports 9600 baud when its settings are read back: only that
    // second look finds the difference.
    fake_serial_set_speed_taken(9600);
    run("/dev/ttyUSB0");
    EXPECT_EQ(line("settings"), "FAIL  settings       read back after they were set: 9600 baud, not 4800");
    EXPECT_EQ(under("settings"),
              "      fix: the driver does not take the K-line's settings: try another interface or driver\n");
    // The echo still tells more: the run goes on.
    EXPECT_FALSE(line("echo").empty());
    EXPECT_EQ(status, 1);
}

TEST_F(CheckDevice, AMissingDeviceListsTheSerialDevicesThereAre)
{
    EXPECT_EQ(run("/dev/ttyUSB1"), 1);
    EXPECT_EQ(line("device"), "FAIL  device         /dev/ttyUSB1 does not exist");
    EXPECT_EQ(under("device"), "      the serial devices here:\n"
                               "        /dev/ttyS0: a serial port of the computer (16550A)\n"
                               "        /dev/ttyUSB0: FT232R USB UART (USB 0403:6001, driver ftdi_sio), also "
                               "/dev/serial/by-id/" +
                                   std::string(BY_ID) +
                                   "\n"
                                   "      fix: plug the interface in, or name one of the devices above: corvane "
                                   "/dev/ttyUSB0\n");
    // Nothing was opened; the adapters are still looked at, nothing after.
    EXPECT_EQ(fake_serial_opened_name(), "");
    EXPECT_FALSE(line("USB adapter").empty());
    EXPECT_TRUE(line("permission").empty());
    EXPECT_EQ(report.substr(report.rfind("Verdict")), "Verdict: it does not work: /dev/ttyUSB1 does not exist.\n");
}

TEST_F(CheckDevice, NamesThatReachNoPort)
{
    struct name_case {
        const char *port;
        const char *line;
        const char *fix;
    };
    // A number n stands for the tty numbered n - 1: 2 is ttyS1, whose node exists without a UART,
    // and 0 is refused as a name.
    const name_case cases[] = {
        {nullptr, "ok    device         /dev/ttyS0", ""},
        {"2", "FAIL  device         /dev/ttyS1 has no serial port behind it", "corvane /dev/ttyUSB0"},
        {"abc", "FAIL  device         'abc' names no port",
         "give a COM number (1 is /dev/ttyS0) or a device path: corvane /dev/ttyUSB0"},
        {"0", "FAIL  device         '0' names no port", "give a COM number"},
    };
    for (const name_case &c : cases) {
        SCOPED_TRACE(c.port ? c.port : "(none)");
        SetUp();
        run(c.port);
        EXPECT_EQ(line("device"), c.line);
        EXPECT_NE(under("device").find(c.fix), std::string::npos) << report;
    }
    // On a machine with no serial device at all the list says so.
    SetUp();
    linux_machine(false);
    // Without the adapter ttyS0 is the last device left; a type of 0 takes it off the list too.
    fake_system_file("/sys/class/tty/ttyS0/type", "0\n");
    run("/dev/ttyUSB0");
    EXPECT_EQ(under("device"),
              "      there is no serial device here\n"
              "      fix: plug the interface in; 'sudo dmesg | tail' shows what the system made of it\n");
}

TEST_F(CheckDevice, RefusedOpensSayWhyAndHowToMend)
{
    // One way an open can fail: failure is what the fake port answers, machine changes the fixture
    // so that the cause can be found, and check names the line that has to tell it. The lambdas
    // capture nothing, so they convert to plain function pointers.
    struct refusal_case {
        const char *name;
        serial_open_reason failure;
        void (*machine)();
        const char *check;
        const char *line;
        const char *fix;
    };
    // The same refusal can need different advice. With no access, the process's groups, the group
    // file and the mode decide; with a busy port, the lock table, the open descriptors and the
    // names of running processes do, down to the plain words for an unknown holder.
    const refusal_case cases[] = {
        {"not in the group", SERIAL_NO_ACCESS,
         [] { fake_system_file("/proc/4242/status", "Uid:\t1000\t1000\t1000\t1000\nGid:\t1000\nGroups:\t1000\n"); },
         "permission",
         "FAIL  permission     crw-rw---- /dev/ttyUSB0, group dialout: you were added to it but have not "
         "logged in since",
         "log out and in again (or start a shell in the group: newgrp dialout)"},
        {"never added", SERIAL_NO_ACCESS,
         [] {
             // Here the user is missing from the process's groups and from the group file, so a
             // new login alone would not help. In the case before, only the process lacks the
             // group.
             fake_system_file("/proc/4242/status", "Uid:\t1000\t1000\t1000\t1000\nGid:\t1000\nGroups:\t1000\n");
             fake_system_file("/etc/group", "dialout:x:20:\n");
         },
         "permission", "FAIL  permission     crw-rw---- /dev/ttyUSB0, group dialout, which you (alice) are not in",
         "sudo usermod -aG dialout $USER, then log out and in again"},
        {"owner only", SERIAL_NO_ACCESS, [] { fake_system_device("/dev/ttyUSB0", 188, 0, 0, 0, 0600); }, "permission",
         "FAIL  permission     crw------- /dev/ttyUSB0: only its owner may open it", "sudo chmod 660 /dev/ttyUSB0"},
        {"locked by ModemManager", SERIAL_BUSY,
         [] {
             // A lock names its file by inode, so the faked line needs the one the fake gave this
             // node. The first line, with inode 4 and pid 77, is another file's lock and has to be
             // passed over.
             system_node node{};
             system_stat("/dev/ttyUSB0", &node);
             char locks[128];
             snprintf(locks, sizeof locks,
                      "1: POSIX  ADVISORY  WRITE 77 00:1b:4 0 EOF\n2: FLOCK  ADVISORY  WRITE 812 00:05:%llu 0 EOF\n",
                      static_cast<unsigned long long>(node.inode));
             fake_system_file("/proc/locks", locks);
             fake_system_file("/proc/812/comm", "ModemManager\n");
         },
         "busy", "FAIL  busy           /dev/ttyUSB0 is in use by ModemManager (pid 812)",
         "echo 'ATTRS{idVendor}==\"0403\", ATTRS{idProduct}==\"6001\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"' | sudo tee "
         "/etc/udev/rules.d/99-corvane.rules"},
        {"held open by another program", SERIAL_BUSY,
         [] {
             // Descriptor 0 leads elsewhere and 3 leads to the port, so looking at a process's
             // first descriptor is not enough.
             fake_system_link("/proc/1234/fd/0", "/dev/pts/1");
             fake_system_link("/proc/1234/fd/3", "/dev/ttyUSB0");
             fake_system_file("/proc/1234/comm", "minicom\n");
             // Our own descriptors are never the holder.
             fake_system_link("/proc/4242/fd/5", "/dev/ttyUSB0");
         },
         "busy", "FAIL  busy           /dev/ttyUSB0 is in use by minicom (pid 1234)",
         "quit minicom, or end it: kill 1234; then run the check again"},
        {"ModemManager running", SERIAL_BUSY, [] { fake_system_file("/proc/600/comm", "ModemManager\n"); }, "busy",
         "FAIL  busy           /dev/ttyUSB0 is in use by another program; ModemManager (pid 600) probes new serial "
         "ports",
         "ENV{ID_MM_DEVICE_IGNORE}=\"1\""},
        {"holder unknown", SERIAL_BUSY, [] {}, "busy", "FAIL  busy           /dev/ttyUSB0 is in use by another program",
         "sudo fuser -v /dev/ttyUSB0 names it"},
        {"not a serial device", SERIAL_NOT_SERIAL, [] {}, "device",
         "FAIL  device         /dev/ttyUSB0 is not a serial device", "name the interface's device: corvane"},
        {"own terminal", SERIAL_OWN_TERMINAL, [] {}, "device",
         "FAIL  device         /dev/ttyUSB0 is the terminal this runs in, not a K-line", "such as /dev/ttyUSB0"},
        {"gone behind its node", SERIAL_NO_DEVICE, [] {}, "device",
         "FAIL  device         /dev/ttyUSB0 exists, but no device answers behind it", "plug the interface in"},
    };
    for (const refusal_case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.machine();
        // Set after SetUp, which resets the serial port.
        fake_serial_set_open_failure(c.failure, 0);
        EXPECT_EQ(run("/dev/ttyUSB0"), 1);
        EXPECT_EQ(line(c.check), c.line) << report;
        EXPECT_NE(under(c.check).find("      fix: "), std::string::npos) << report;
        EXPECT_NE(under(c.check).find(c.fix), std::string::npos) << report;
        // The run ends with the refusal: nothing goes on the line.
        EXPECT_TRUE(line("echo").empty()) << report;
        EXPECT_TRUE(fake_serial_timeline().empty());
    }
}

TEST_F(CheckDevice, AdaptersWithoutADeviceAndBrltty)
{
    // A CH340 on 1-3 whose interface has no tty: brltty took it.
    linux_machine(false);
    fake_system_link("/sys/bus/usb/devices/1-3", "../../../devices/usb1/1-3");
    fake_system_file("/sys/devices/usb1/1-3/idVendor", "1a86\n");
    fake_system_file("/sys/devices/usb1/1-3/idProduct", "7523\n");
    // The interface has no tty below it, which makes the chip count as one without a device.
    fake_system_directory("/sys/devices/usb1/1-3/1-3:1.0");
    fake_system_link("/sys/bus/usb/devices/1-3:1.0", "../../../devices/usb1/1-3/1-3:1.0");
    // A keyboard beside it is none of our business.
    fake_system_file("/sys/bus/usb/devices/1-4/idVendor", "046d\n");
    fake_system_file("/proc/900/comm", "brltty\n");
    run("/dev/ttyUSB0");
    EXPECT_EQ(line("device"), "FAIL  device         /dev/ttyUSB0 does not exist");
    EXPECT_EQ(line("USB adapter"), "FAIL  USB adapter    a CH340 (USB 1a86:7523) is plugged in but has no device: "
                                   "brltty (pid 900) takes it for a braille display");
    EXPECT_EQ(under("USB adapter"), "      fix: sudo apt remove brltty, or mask its udev rule: sudo ln -s /dev/null "
                                    "/etc/udev/rules.d/85-brltty.rules; then plug the adapter in again\n");

    // Without brltty it is only a warning.
    fake_system_file("/proc/900/comm", "bash\n");
    run("/dev/ttyUSB0");
    EXPECT_EQ(line("USB adapter"), "warn  USB adapter    a CH340 (USB 1a86:7523) is plugged in but has no device");

    // No chip at all.
    linux_machine(false);
    run("/dev/ttyUSB0");
    EXPECT_EQ(line("USB adapter"), "ok    USB adapter    no USB serial chip plugged in");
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
    // The FTDI driver with its timer at 1 ms passes, where 16 ms gets a warning in the first test.
    // The other two drivers have no such file, which is no failure: the latency line stays ok and
    // points to the echo.
    const chip_case cases[] = {
        {"1a86", "7523", "ch341-uart", nullptr,
         "warn  driver         USB Serial (USB 1a86:7523, driver ch341-uart): its driver may only simulate the "
         "break, so the wake-up can fail",
         "ok    latency        ch341-uart keeps no latency timer to read; the echo below shows any delay"},
        {"0403", "6001", "ftdi_sio", "1\n", "ok    driver         USB Serial (USB 0403:6001, driver ftdi_sio)",
         "ok    latency        the adapter's latency timer is 1 ms"},
        {"10c4", "ea60", "cp210x", nullptr, "ok    driver         USB Serial (USB 10c4:ea60, driver cp210x)",
         "ok    latency        cp210x keeps no latency timer to read; the echo below shows any delay"},
    };
    for (const chip_case &c : cases) {
        SCOPED_TRACE(c.driver);
        SetUp();
        // The fixture's FTDI adapter has to go first. Its latency_timer lies at the very path the
        // new adapter uses, and would be read for the rows that are meant to have none.
        linux_machine(false);
        usb_adapter("ttyUSB0", c.vendor, c.product, c.driver, "USB Serial");
        if (c.latency_timer != nullptr)
            fake_system_file((std::string(USB_DEVICE) + "/1-2:1.0/ttyUSB0/latency_timer").c_str(), c.latency_timer);
        run("/dev/ttyUSB0");
        EXPECT_EQ(line("driver"), c.driver_line);
        EXPECT_EQ(line("latency"), c.latency_line);
    }
}

// What a device says of itself reaches the terminal as harmless text.
TEST_F(CheckDevice, ControlCharactersFromSysfsAreNotPassedOn)
{
    linux_machine(false);
    usb_adapter("ttyUSB0", "0403", "6001", "ftdi_sio", "evil\x1b]0;title\x07\x1b[2J");
    run("/dev/ttyUSB0");
    // Each of the three control bytes, two escapes and a bell, becomes one question mark, and the
    // printable rest of the sequences stays as text.
    EXPECT_EQ(line("driver"), "ok    driver         evil?]0;title??[2J (USB 0403:6001, driver ftdi_sio)");
    EXPECT_EQ(report.find('\x1b'), std::string::npos);
}

TEST_F(CheckDevice, APseudoTerminalHasNoAdapterAndNoBreak)
{
    // Owned by the user with mode 0620, which prints as crw--w----. Ownership is enough: group 5
    // is one the user is not in.
    fake_system_device("/dev/pts/3", 136, 3, ALICE, 5, 0620);
    fake_system_file("/etc/group", "tty:x:5:\ndialout:x:20:alice\n");
    run("/dev/pts/3");
    EXPECT_EQ(line("device"), "ok    device         /dev/pts/3, a pseudo-terminal");
    EXPECT_EQ(line("permission"), "ok    permission     crw--w---- /dev/pts/3 is yours");
    // A pseudo-terminal has no DTR and RTS to read back.
    EXPECT_EQ(line("settings"), "ok    settings       4800 baud, 8N1, raw, no flow control, read back as set");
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

TEST_F(CheckDevice, OnWindowsTheComPortsTheSystemLists)
{
    // Replaces the Linux tree that SetUp made, so none of its devices can be found.
    fake_system_reset(SYSTEM_WINDOWS);
    fake_system_com_port("COM1", "\\Device\\Serial0");
    fake_system_com_port("COM3", "\\Device\\VCP0");
    fake_serial_set_open_failure(SERIAL_NO_DEVICE, 2);
    EXPECT_EQ(run("7"), 1);
    EXPECT_EQ(line("device"), "FAIL  device         COM7 does not exist");
    EXPECT_EQ(under("device"), "      the COM ports Windows lists:\n"
                               "        COM1 (\\Device\\Serial0)\n"
                               "        COM3 (\\Device\\VCP0)\n"
                               "      fix: plug the interface in, or give the number of one of the ports above: "
                               "corvane 1\n");
    EXPECT_TRUE(line("USB adapter").empty());

    SetUp();
    fake_system_reset(SYSTEM_WINDOWS);
    // The name is good and only the open fails, so the device line is ok and the busy line carries
    // the failure.
    fake_serial_set_open_failure(SERIAL_BUSY, 5);
    EXPECT_EQ(run("3"), 1);
    EXPECT_EQ(line("device"), "ok    device         COM3");
    EXPECT_TRUE(line("permission").empty());
    EXPECT_EQ(line("busy"), "FAIL  busy           COM3 cannot be opened: in use by another program");

    SetUp();
    fake_system_reset(SYSTEM_WINDOWS);
    fake_system_latency_timer("COM3", 16);
    run("3");
    EXPECT_EQ(line("latency"), "warn  latency        the FTDI driver holds received bytes up to 16 ms (at 16 ms a pass "
                               "takes two to three times as long as at 1 ms)");
    EXPECT_EQ(under("latency"), "      fix: Device Manager > Ports (COM & LPT) > COM3 > Properties > Port Settings > "
                                "Advanced > Latency Timer (msec): 1\n");
    // A latency is known here, but no driver line is printed on Windows.
    EXPECT_TRUE(line("driver").empty());
}

}  // namespace
