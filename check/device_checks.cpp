/*
 * Turns what was found out about a port, and how its open went, into verdict lines for the user,
 * with a detail or a fix where something is wrong. Most checks split on `tree` first, because
 * Linux answers through device files and Windows only through COM ports and an error. A failure
 * that belongs to another check passes here without a complaint: a busy or refused port still has
 * a good device line, and the permission and busy checks take it from there. A false return tells
 * the caller the port is unusable for that reason. The latency check also passes on what it
 * learned of the chip in an echo_context.
 */
#include "check/device_checks.h"

#include <cstring>

#include "check/device_list.h"
#include "check/line_checks.h"
#include "check/port_holders.h"
#include "check/system_files.h"
#include "check/user_groups.h"
#include "check/verdict.h"
#include "platform/serial.h"
#include "platform/system.h"

namespace {

// The Device Manager's "This device cannot start".
constexpr uint32_t DRIVER_FAILED_TO_START = 10;
// Above this the adapter holds received bytes long enough to slow a pass.
constexpr unsigned long LATENCY_LIMIT_MS = 2;

// The chips whose Linux driver may only simulate the break: known by the
// driver, as the CH9102 shares their vendor id but is served by cdc_acm,
// which holds a real break.
bool is_ch34x(const device_facts &device) { return strncmp(device.driver, "ch341", 5) == 0; }
// The whole name must match here, where the CH34x test above looks at the first five characters
// only.
bool is_ftdi(const device_facts &device) { return strcmp(device.driver, "ftdi_sio") == 0; }

// The Linux drivers of the chips that have no latency timer (by the start of
// their name: CH340's is "ch341-uart"), and the chips.
struct timerless_driver {
    // A prefix, compared over its own length, so "ch341" also takes in "ch341-uart".
    const char *driver;
    const char *chip;
};
// No prefix here begins another, so at most one entry matches a driver and latency_of needs no
// break in its loop. Keep it so when adding a chip, or the last match wins.
const timerless_driver TIMERLESS_DRIVERS[] = {{"ch341", "CH340/CH341"}, {"cp210x", "CP210x"}, {"pl2303", "PL2303"}};

// What the adapter's chip does with received bytes, from its driver.
void latency_of(const device_facts &device, echo_context *echo)
{
    // Both fields are set before any test, so a driver that matches nothing, an empty name
    // included, leaves LATENCY_UNKNOWN and an empty chip, whatever `echo` held before.
    echo->latency = LATENCY_UNKNOWN;
    echo->chip[0] = '\0';
    if (is_ftdi(device)) {
        echo->latency = LATENCY_TIMER;
        format_to(echo->chip, sizeof echo->chip, "FTDI");
        return;
    }
    for (const timerless_driver &d : TIMERLESS_DRIVERS)
        if (strncmp(device.driver, d.driver, strlen(d.driver)) == 0) {
            echo->latency = LATENCY_NO_TIMER;
            format_to(echo->chip, sizeof echo->chip, "%s", d.chip);
        }
}

// "crw-rw----"
void mode_text(const system_node &node, char text[11])
{
    // The nine letters run in step with the nine permission bits, highest first: 0400u >> i is the
    // owner's read at i = 0 and the others' execute at i = 8. Mode 0660 thus gives "rw-rw----".
    const char *bits = "rwxrwxrwx";
    text[0] = node.kind == NODE_CHAR_DEVICE ? 'c' : node.kind == NODE_DIRECTORY ? 'd' : '-';
    for (int i = 0; i < 9; ++i)
        text[i + 1] = (node.mode & (0400u >> i)) != 0 ? bits[i] : '-';
    // One letter for the kind and nine for the bits fill text[0] to text[9]; the terminator takes
    // the last of the eleven bytes.
    text[10] = '\0';
}

// The udev rule that keeps ModemManager off the adapter.
void fix_modem_manager(const device_facts &device)
{
    // The ids mean something only on a USB device; any other port gets advice by its path. %04x
    // keeps the leading zeros, since udev compares the ids as text: 0x0403 must be written "0403",
    // not "403".
    if (device.usb)
        verdict_fix("echo 'ATTRS{idVendor}==\"%04x\", ATTRS{idProduct}==\"%04x\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"' | "
                    "sudo tee /etc/udev/rules.d/99-corvane.rules; sudo udevadm control --reload; then plug the "
                    "adapter in again",
                    device.vendor, device.product);
    else
        verdict_fix("a udev rule with ENV{ID_MM_DEVICE_IGNORE}=\"1\" for %s keeps ModemManager off it", device.path);
}

}  // namespace

// The tests run from the plainest reason to the most general, and the first that fits prints the
// line and ends the check. `code`, the system's own error number, is shown only when no named
// failure explains the open.
bool check_device(const device_facts &device, bool opened, int failure, uint32_t code)
{
    char first[DEVICE_PATH_SIZE];
    if (!device.tree) {
        if (opened) {
            verdict_ok("device", "%s", device.path);
            return true;
        }
        // Asked before `failure` is looked at, so a port that is listed but whose driver did not
        // start is reported as that, and not as one that is missing or cannot be opened.
        uint32_t problem = 0;
        if (system_com_port_problem(device.path, &problem)) {
            verdict_fail("device", "%s is listed, but its driver did not start (code %lu)", device.path,
                         static_cast<unsigned long>(problem));
            // Only this code earns the hint about clones; any other problem code gets the failure
            // line and the same fix.
            if (problem == DRIVER_FAILED_TO_START) {
                verdict_detail("\"This device cannot start\": known of PL2303 clones, which the");
                verdict_detail("vendor's newer drivers refuse");
            }
            verdict_fix("use another interface, such as one with an FTDI chip");
            return false;
        }
        if (failure == SERIAL_NO_DEVICE) {
            verdict_fail("device", "%s does not exist", device.path);
            // Comes before the fix, whose words point to "the ports above". An empty `first` means
            // there is no port to suggest, and selects the other fix.
            list_com_ports(first, sizeof first);
            if (first[0] != '\0')
                verdict_fix("plug the interface in, or give the number of one of the ports above: corvane %s", first);
            else
                verdict_fix("plug the interface in and install its driver; the Device Manager lists it under Ports");
            return false;
        }
        if (failure == SERIAL_NOT_SERIAL) {
            verdict_fail("device", "%s is not a serial device", device.path);
            verdict_fix("give the number of the COM port the Device Manager shows under Ports (COM & LPT)");
            return false;
        }
        // A port that is in use or refuses access is there all the same, so the device line is
        // good and true lets the later checks give the reason.
        if (failure == SERIAL_BUSY || failure == SERIAL_NO_ACCESS) {
            verdict_ok("device", "%s", device.path);
            return true;
        }
        verdict_fail("device", "%s cannot be opened (error %lu)", device.path, static_cast<unsigned long>(code));
        return false;
    }
    if (!device.named) {
        verdict_fail("device", "'%s' names no port", device.path);
        list_serial_devices(first, sizeof first);
        // With `first` empty both %s print nothing and the sentence ends at "device path"; with
        // /dev/ttyUSB0 it ends ": corvane /dev/ttyUSB0".
        verdict_fix("give a COM number (1 is /dev/ttyS0) or a device path%s%s", first[0] ? ": corvane " : "", first);
        return false;
    }
    // `no_uart` fails the check even after a successful open, as the node alone does not prove
    // there is a port. The inner tests then choose the wording; the last case is a node that
    // exists while the open found no device.
    if (!device.exists || (!opened && failure == SERIAL_NO_DEVICE) || device.no_uart) {
        if (!device.exists)
            verdict_fail("device", "%s does not exist", device.path);
        else if (device.no_uart)
            verdict_fail("device", "%s has no serial port behind it", device.path);
        else
            verdict_fail("device", "%s exists, but no device answers behind it", device.path);
        list_serial_devices(first, sizeof first);
        // The listed device is not suggested when it is the very one that has just failed; the
        // advice is then to plug in and look at the kernel's log.
        if (first[0] != '\0' && strcmp(first, device.path) != 0)
            verdict_fix("plug the interface in, or name one of the devices above: corvane %s", first);
        else
            verdict_fix("plug the interface in; 'sudo dmesg | tail' shows what the system made of it");
        return false;
    }
    if (!opened && failure == SERIAL_NOT_SERIAL) {
        verdict_fail("device", "%s is not a serial device", device.path);
        list_serial_devices(first, sizeof first);
        verdict_fix("name the interface's device%s%s", first[0] ? ": corvane " : "", first);
        return false;
    }
    // Sending K-line traffic to the terminal the user is typing in would make no sense, so this
    // gets its own reason and not a bare error number.
    if (!opened && failure == SERIAL_OWN_TERMINAL) {
        verdict_fail("device", "%s is the terminal this runs in, not a K-line", device.path);
        verdict_fix("name the interface's device, such as /dev/ttyUSB0");
        return false;
    }
    char shown[DEVICE_PATH_SIZE * 2 + 8];
    // `real` differs when the name went through a link. Both names are then shown, the given one
    // first, so that the user knows it again.
    if (strcmp(device.real, device.path) != 0)
        format_to(shown, sizeof shown, "%s, that is %s", device.path, device.real);
    else
        format_to(shown, sizeof shown, "%s", device.path);
    // Refused and busy fall through to the good line below, as they do on Windows; what is left
    // has only its error number to show.
    if (!opened && failure != SERIAL_NO_ACCESS && failure != SERIAL_BUSY) {
        verdict_fail("device", "%s cannot be opened (error %lu)", shown, static_cast<unsigned long>(code));
        return false;
    }
    if (device.pseudo_terminal)
        verdict_ok("device", "%s, a pseudo-terminal", shown);
    else
        verdict_ok("device", "%s", shown);
    return true;
}

// Looks at all USB serial chips and not at the chosen port, so it can explain why the port the
// user expected is absent.
void check_usb_adapters()
{
    if (system_kind() != SYSTEM_FILE_TREE)
        return;
    static char orphan[DEVICE_PATH_SIZE];
    const int chips = find_usb_serial_chips(orphan, sizeof orphan);
    // A negative count is no answer at all, so nothing is printed; an ok line would claim
    // something that was not found out.
    if (chips < 0)
        return;
    // No orphan covers two good cases, told apart by the count: no chip at all, or chips that all
    // have their device.
    if (orphan[0] == '\0') {
        verdict_ok("USB adapter",
                   chips == 0 ? "no USB serial chip plugged in" : "every USB serial chip has its device");
        return;
    }
    // An orphaned chip and a running brltty together are taken as cause and effect, and fail.
    // Without brltty the cause is open, so the line below is only a warning.
    uint32_t pid = 0;
    if (process_running("brltty", &pid)) {
        verdict_fail("USB adapter",
                     "a %s is plugged in but has no device: brltty (pid %u) takes it for a braille display", orphan,
                     static_cast<unsigned>(pid));
        verdict_fix("sudo apt remove brltty, or mask its udev rule: sudo ln -s /dev/null "
                    "/etc/udev/rules.d/85-brltty.rules; then plug the adapter in again");
        return;
    }
    verdict_warn("USB adapter", "a %s is plugged in but has no device", orphan);
    verdict_fix("plug it in again; 'sudo dmesg | tail' shows why its driver did not take it");
}

// Fails only for SERIAL_NO_ACCESS; otherwise the line just describes the rights. After a refusal
// the causes are tried in turn: the group has no rights, the user is in the group and still kept
// out, was added but has not logged in again, or is not in it.
bool check_permission(const device_facts &device, bool opened, int failure)
{
    if (!device.tree) {
        // Windows refuses a port in use as access denied: that is the busy
        // check's to say.
        return true;
    }
    identity me = own_identity();
    char group[64] = "";
    char members[4096] = "";
    char user[64] = "";
    // A group without an entry is shown by its number, so the messages below have something to
    // print in either case.
    if (!find_entry("/etc/group", device.node.group, group, sizeof group, members, sizeof members))
        format_to(group, sizeof group, "%u", static_cast<unsigned>(device.node.group));
    // `user` stays empty only when the identity is unknown; the tests of user[0] below rely on
    // that.
    if (me.known && !find_entry("/etc/passwd", me.user, user, sizeof user, nullptr, 0))
        format_to(user, sizeof user, "%u", static_cast<unsigned>(me.user));
    char mode[11];
    mode_text(device.node, mode);
    // Octal 060 is the group's read and write together, and a serial port needs both. Mode 0660
    // passes; 0640 leaves 040 and does not.
    const bool group_may = (device.node.mode & 060u) == 060u;
    // This is membership as the running process has it, while `members` holds what /etc/group
    // says. The two differ after usermod until the next login.
    const bool in_group_now = me.known && in_groups(me, device.node.group);

    if (opened || failure != SERIAL_NO_ACCESS) {
        // Root comes first, since the mode does not bind it. The order of these cases changes only
        // the wording, not the result.
        if (me.known && me.user == 0)
            verdict_ok("permission", "%s %s, group %s; you are root", mode, device.path, group);
        else if (me.known && me.user == device.node.owner)
            verdict_ok("permission", "%s %s is yours", mode, device.path);
        else if (in_group_now && group_may)
            verdict_ok("permission", "%s %s, group %s, which you are in", mode, device.path, group);
        else
            verdict_ok("permission", "%s %s, group %s", mode, device.path, group);
        return true;
    }
    if (!group_may) {
        verdict_fail("permission", "%s %s: only its owner may open it", mode, device.path);
        verdict_fix("sudo chmod 660 %s; a udev rule with MODE=\"0660\", GROUP=\"dialout\" keeps it", device.path);
        return false;
    }
    if (in_group_now) {
        verdict_fail("permission", "%s %s, group %s, which you are in, and still refused", mode, device.path, group);
        verdict_fix("ls -l %s shows who may open it; an access control list may keep you out", device.path);
        return false;
    }
    // Reached only when the process is not in the group, so a name found in the file means the
    // change has not reached this session yet. Running usermod again would not help; a new login
    // does.
    if (user[0] != '\0' && is_member(members, user)) {
        verdict_fail("permission", "%s %s, group %s: you were added to it but have not logged in since", mode,
                     device.path, group);
        verdict_fix("log out and in again (or start a shell in the group: newgrp %s)", group);
        return false;
    }
    verdict_fail("permission", "%s %s, group %s, which you (%s) are not in", mode, device.path, group,
                 user[0] ? user : "?");
    verdict_fix("sudo usermod -aG %s $USER, then log out and in again", group);
    return false;
}

namespace {

// The fix for the holder the busy line names.
void fix_holder(const device_facts &device, const port_holders &found)
{
    // Reads the first holder without a test, so `found.count` must be above zero; check_busy calls
    // this only then.
    const port_holder &first = found.holder[0];
    if (strcmp(first.name, "ModemManager") == 0) {
        fix_modem_manager(device);
        return;
    }
    if (strcmp(first.name, "gpsd") == 0) {
        verdict_detail("gpsd's udev rules take CP210x and PL2303 adapters at plug-in;");
        verdict_detail("a stop lasts until the next plug-in, when its udev rule starts it again");
        verdict_fix("sudo systemctl stop gpsd.socket gpsd");
        verdict_fix("to keep it off the adapter: USBAUTO=\"false\" in /etc/default/gpsd");
        return;
    }
    if (found.count == 1) {
        verdict_fix("quit %s, or end it: kill %u; then run the check again", first.name,
                    static_cast<unsigned>(first.pid));
        return;
    }
    // A 32-bit pid has at most ten digits, eleven characters with its space, so twelve per holder
    // leaves room for MAX_HOLDERS of them and the terminator.
    char pids[MAX_HOLDERS * 12] = "";
    for (int i = 0; i < found.count; ++i) {
        // Each pid is written where the text so far ends, with its own leading space: 812 and 90
        // give " 812 90", which is why "kill%s" below has no space.
        const size_t used = strlen(pids);
        format_to(pids + used, sizeof pids - used, " %u", static_cast<unsigned>(found.holder[i].pid));
    }
    verdict_fix("quit them, or end them: kill%s; then run the check again", pids);
}

// Where another port is to be had: the USB serial device, if there is one.
// Returns what leads the next fix: "or " after this one.
const char *fix_other_port(const device_facts &device)
{
    char usb[DEVICE_PATH_SIZE];
    // The count is tested first, as `usb` is not to be read when nothing was found. The path is
    // compared with both names of the port, so that a link to the same adapter is not offered as
    // another port.
    if (find_usb_serial_devices(usb, sizeof usb) <= 0 || strcmp(usb, device.path) == 0 || strcmp(usb, device.real) == 0)
        return "";
    verdict_fix("use the K-line interface's port: corvane --check %s", usb);
    return "or ";
}

// A Raspberry Pi's boot files, newer first: its serial console is
// "console=serial0,115200" there, which raspi-config takes off.
const char *const PI_COMMAND_LINES[] = {"/boot/firmware/cmdline.txt", "/boot/cmdline.txt"};

// The Pi's boot file that puts the kernel's console on its UART, and that
// setting ("console=serial0,115200"); false on any other machine.
bool pi_serial_console(const char **file, char *setting, size_t size)
{
    char command_line[1024];
    for (const char *path : PI_COMMAND_LINES) {
        // The first file that can be read decides. If it lacks the setting the answer is false,
        // and the older file is not looked at.
        if (!system_read_file(path, command_line, sizeof command_line))
            continue;
        const char *at = strstr(command_line, "console=serial0");
        if (at == nullptr)
            return false;
        // Copies up to the next blank or line end: "console=serial0,115200 root=..." gives the
        // first 22 characters. `file` and `setting` are written only when the result is true.
        format_to(setting, size, "%.*s", static_cast<int>(strcspn(at, " \t\n")), at);
        *file = path;
        return true;
    }
    return false;
}

// The kernel's console, and a login on the port.
void busy_console(const device_facts &device, const port_holders &found)
{
    verdict_fail("busy", "%s is the kernel's console", device.path);
    verdict_detail("the kernel writes its messages to it, and a wake-up would go into it");
    const char *pi_file = nullptr;
    char pi_setting[80];
    if (pi_serial_console(&pi_file, pi_setting, sizeof pi_setting)) {
        verdict_detail("on a Raspberry Pi %s has %s", pi_file, pi_setting);
        // An empty answer means no other port was named, so a cable is advised instead. Either way
        // one fix stands before the next line, which can therefore begin with "or".
        if (fix_other_port(device)[0] == '\0')
            verdict_fix("use a USB K-line cable (/dev/ttyUSB0): it leaves the UART alone");
        verdict_fix("or sudo raspi-config, Interface Options, Serial Port: no login shell, the port on; restart");
        return;
    }
    char command_line[1024] = "";
    char wanted[80];
    format_to(wanted, sizeof wanted, "console=%s", device.kernel_name);
    if (system_read_file("/proc/cmdline", command_line, sizeof command_line) && strstr(command_line, wanted) != nullptr)
        verdict_detail("the kernel's command line has %s", wanted);
    // Must run before the fix below, because it prints a fix of its own. The text it returns joins
    // the two: "or remove console=..." after another port was named, plain "remove" otherwise.
    const char *lead = fix_other_port(device);
    verdict_fix("%sremove %s from the kernel's command line, and restart", lead, wanted);
    // `login` is an index into the holders, negative when there is none. The login is a second
    // thing to take off the port, so it follows as an additional fix.
    if (found.login >= 0)
        verdict_fix("and its login: sudo systemctl disable --now serial-getty@%s", device.kernel_name);
}

void busy_login(const device_facts &device, const port_holders &found)
{
    // Uses the index unchecked; check_busy comes here only when `login` is not negative.
    const port_holder &login = found.holder[found.login];
    verdict_fail("busy", "%s has a login on it: %s (pid %u)", device.path, login.name,
                 static_cast<unsigned>(login.pid));
    const char *lead = fix_other_port(device);
    verdict_fix("%sstop the login: sudo systemctl stop serial-getty@%s", lead, device.kernel_name);
}

// What may hold a port the open found busy when no holder can be seen.
// gpsd runs where its open files may not be seen.
void name_gpsd()
{
    uint32_t pid = 0;
    if (process_running("gpsd", &pid))
        verdict_detail("gpsd (pid %u) runs; its udev rules take CP210x and PL2303 adapters",
                       static_cast<unsigned>(pid));
}

// That a program runs does not prove it holds the port, so these are details under the busy line,
// not its verdict.
void busy_unseen(const device_facts &device)
{
    uint32_t pid = 0;
    name_gpsd();
    if (process_running("ModemManager", &pid)) {
        verdict_detail("ModemManager (pid %u) runs: older ones probe new serial ports", static_cast<unsigned>(pid));
        fix_modem_manager(device);
    }
}

}  // namespace

// Holders are judged before the open's result, as Linux may let a second program open a port that
// is already in use. The kernel's console and a login come ahead of ordinary holders because
// ending a process is not the fix for them.
bool check_busy(const device_facts &device, bool opened, int failure, const port_holders &found)
{
    if (!device.tree) {
        if (opened || failure != SERIAL_BUSY) {
            if (opened)
                verdict_ok("busy", "no other program holds it");
            return opened || failure != SERIAL_NO_ACCESS;
        }
        verdict_fail("busy", "%s cannot be opened: in use by another program", device.path);
        verdict_fix("close the program that has %s open (a terminal program, another diagnostic tool)", device.path);
        return false;
    }
    if (found.kernel_console) {
        busy_console(device, found);
        return false;
    }
    if (found.login >= 0) {
        busy_login(device, found);
        return false;
    }
    if (found.count > 0) {
        const port_holder &first = found.holder[0];
        verdict_fail("busy", "%s is in use by %s (pid %u)", device.path, first.name, static_cast<unsigned>(first.pid));
        // Starts at 1, since the failure line has already named holder 0.
        for (int i = 1; i < found.count; ++i)
            verdict_detail("and by %s (pid %u)", found.holder[i].name, static_cast<unsigned>(found.holder[i].pid));
        if (found.more)
            verdict_detail("and by more");
        if (found.lock_file[0] != '\0')
            verdict_detail("its lock file: %s", found.lock_file);
        fix_holder(device, found);
        return false;
    }
    const bool unseen_note = found.unseen > 0;
    if (!opened) {
        // Only SERIAL_BUSY is this check's to report. A refusal gives false without a line, as
        // check_permission has printed the reason; other failures give true.
        if (failure != SERIAL_BUSY)
            return failure != SERIAL_NO_ACCESS;
        verdict_fail("busy", "%s is in use by another program", device.path);
        if (unseen_note)
            verdict_detail("the open files of %d process%s of other users cannot be seen here", found.unseen,
                           found.unseen == 1 ? "" : "es");
        busy_unseen(device);
        verdict_fix("sudo fuser -v %s names it", device.path);
        return false;
    }
    // From here the port is open and no holder was found, so a leftover lock file is only a
    // warning and the result stays true.
    if (found.lock_file[0] != '\0') {
        if (found.lock_stale) {
            verdict_warn("busy", "a stale lock file: %s", found.lock_file);
            verdict_detail("its pid %u runs no program that has the port open", static_cast<unsigned>(found.lock_pid));
        } else {
            verdict_warn("busy", "a lock file that names no process: %s", found.lock_file);
        }
        verdict_detail("minicom and kin refuse the port while it is there");
        verdict_fix("sudo rm %s", found.lock_file);
    } else if (unseen_note) {
        verdict_ok("busy", "no program that can be seen holds it");
        verdict_detail("the open files of %d process%s of other users cannot be seen here", found.unseen,
                       found.unseen == 1 ? "" : "es");
        verdict_detail("sudo fuser -v %s names every program that has it open", device.path);
        name_gpsd();
    } else {
        verdict_ok("busy", "no other program holds it");
    }
    // The program at the master end of a pseudo-terminal is the partner of the line and no rival
    // for it, so it is a detail under any of the verdicts above. Pid 0 means none was found.
    if (found.line_pid != 0)
        verdict_detail("the other side of the line: %s (pid %u), on the pty's master", found.line_name,
                       static_cast<unsigned>(found.line_pid));
    return true;
}

void check_driver(const device_facts &device)
{
    // An on-board port with no known driver has nothing to report, and a pseudo-terminal has no
    // chip, so neither gets a line. A USB device is described even when its driver is unknown.
    if (!device.tree || device.pseudo_terminal || (device.driver[0] == '\0' && !device.usb))
        return;
    char text[DEVICE_TEXT_SIZE + 64];
    describe_device(device, text, sizeof text);
    // The driver's name alone cannot tell whether the break is real, so this warns and leaves the
    // decision to the break check.
    if (is_ch34x(device)) {
        verdict_warn("driver", "%s", text);
        verdict_detail("ch341 may fake the break with a slow NUL byte: the wake-up then fails");
        verdict_detail("the break check below tells whether it does so here");
        verdict_fix("if it does, use an interface with an FTDI chip: it holds the break");
        return;
    }
    verdict_ok("driver", "%s", text);
}

void check_latency(const device_facts &device, echo_context *echo)
{
    // Comes before every return, so `echo` is filled in even when no latency line is printed. On
    // Windows a timer that can be read then overrides it.
    latency_of(device, echo);
    unsigned long ms = 0;
    if (!device.tree) {
        uint32_t timer = 0;
        if (!system_com_latency_timer(device.path, &timer))
            return;
        // Only the FTDI driver keeps one.
        echo->latency = LATENCY_TIMER;
        format_to(echo->chip, sizeof echo->chip, "FTDI");
        ms = timer;
        // The limit itself passes: 1 and 2 ms are good, while a timer of 16 ms gets the warning.
        if (ms <= LATENCY_LIMIT_MS) {
            verdict_ok("latency", "the FTDI driver's latency timer is %lu ms", ms);
            return;
        }
        verdict_warn("latency", "the FTDI driver holds received bytes up to %lu ms", ms);
        verdict_detail("%s", LATENCY_COST);
        verdict_fix("set its Latency Timer (msec) to 1 in the Device Manager, under");
        verdict_detail("Ports (COM & LPT) > %s > Properties > Port Settings > Advanced", device.path);
        return;
    }
    // The timer belongs to USB adapters; any other port ends here without a line, with `echo`
    // already set.
    if (!device.usb)
        return;
    char path[DEVICE_PATH_SIZE];
    // For ttyUSB0 this is /sys/class/tty/ttyUSB0/device/latency_timer, a file that is there only
    // when the driver keeps such a timer.
    format_to(path, sizeof path, "/sys/class/tty/%s/device/latency_timer", device.kernel_name);
    if (!read_number(path, 10, &ms)) {
        // An FTDI adapter does have a timer, so when its file cannot be read, saying that it keeps
        // none would be wrong, and nothing is printed.
        if (!is_ftdi(device))
            verdict_ok("latency", "%s keeps none; the echo below shows any delay",
                       device.driver[0] ? device.driver : "the driver");
        return;
    }
    if (ms <= LATENCY_LIMIT_MS) {
        verdict_ok("latency", "the adapter's latency timer is %lu ms", ms);
        return;
    }
    verdict_warn("latency", "the adapter holds received bytes up to %lu ms", ms);
    verdict_detail("%s", LATENCY_COST);
    // Writing to sysfs works at once but is lost when the adapter is unplugged, which is why the
    // udev rule follows.
    verdict_fix("echo 1 | sudo tee /sys/bus/usb-serial/devices/%s/latency_timer", device.kernel_name);
    verdict_fix("to keep it, these two lines in /etc/udev/rules.d/99-latency.rules:");
    verdict_detail("ACTION==\"add\", SUBSYSTEM==\"usb-serial\", DRIVER==\"ftdi_sio\", \\");
    verdict_detail("  ATTR{latency_timer}=\"1\"");
}
