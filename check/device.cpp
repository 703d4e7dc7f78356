/*
 * Finds out what stands behind a port name and explains, with a fix, why it cannot be used or may
 * work badly. examine_device comes first: it fills a device_facts from the file system, /sys and,
 * for a COM port, the name alone. The check functions then read those facts together with the
 * outcome of the open, report through the verdict calls, and those that return a bool say whether
 * the run may go on. On Linux the evidence comes from /sys, /proc, /dev and the user and group
 * files; on Windows it is mostly the reason the open failed. The directory listings share two
 * static buffers, so a function that lists a directory destroys the listing its caller may still
 * be walking.
 */
#include "check/device.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "check/line_checks.h"
#include "check/verdict.h"
#include "platform/port_name.h"
#include "platform/serial.h"

namespace {

// Formats into out, always zero-terminated; false when it did not all fit
// (a path cut short names nothing, and a text cut short still reads).
bool format_to(char *out, size_t size, const char *format, ...) PLATFORM_PRINTF_FORMAT(3, 4);

// vsnprintf returns the length the whole text would have had, without the terminator, so a result
// equal to size already means one character was lost. A negative result, an encoding error, counts
// as not fitting too.
bool format_to(char *out, size_t size, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(out, size, format, args);
    va_end(args);
    return n >= 0 && static_cast<size_t>(n) < size;
}

// Major numbers of the Unix98 pseudo-terminal slaves.
constexpr uint32_t PTY_SLAVE_MAJOR_FIRST = 136;
constexpr uint32_t PTY_SLAVE_MAJOR_LAST = 143;
// Above this the adapter holds received bytes long enough to slow a pass.
constexpr unsigned long LATENCY_LIMIT_MS = 2;
// Bounds the table in list_serial_devices. Once it is full both search loops stop, and further
// devices are left out of the list.
constexpr size_t MAX_LISTED = 32;
constexpr size_t NAMES_SIZE = 16384;

// USB serial chips K-line interfaces are built on.
struct usb_chip {
    // Vendor and product are matched as a pair; a known vendor with an unlisted product does not
    // count as a serial chip.
    uint16_t vendor;
    uint16_t product;
    const char *name;
};
const usb_chip USB_SERIAL_CHIPS[] = {
    {0x0403, 0x6001, "FTDI FT232R"}, {0x0403, 0x6010, "FTDI FT2232"}, {0x0403, 0x6011, "FTDI FT4232"},
    {0x0403, 0x6014, "FTDI FT232H"}, {0x0403, 0x6015, "FTDI FT-X"},   {0x1a86, 0x7523, "CH340"},
    {0x1a86, 0x7522, "CH340"},       {0x1a86, 0x5523, "CH341"},       {0x1a86, 0x55d4, "CH9102"},
    {0x10c4, 0xea60, "CP210x"},      {0x10c4, 0xea70, "CP2105"},      {0x10c4, 0xea71, "CP2108"},
    {0x067b, 0x2303, "PL2303"},      {0x067b, 0x23a3, "PL2303"},
};

// Null means the ids are not in the table. check_usb_adapters uses that to pass over mice, hubs
// and the like, and examine_adapter to leave the product name empty.
const char *chip_name(uint16_t vendor, uint16_t product)
{
    for (const usb_chip &chip : USB_SERIAL_CHIPS)
        if (chip.vendor == vendor && chip.product == product)
            return chip.name;
    return nullptr;
}

// The chips whose Linux driver may only simulate the break.
bool is_ch34x(const device_facts &d) { return d.vendor == 0x1a86 || strncmp(d.driver, "ch341", 5) == 0; }
// An exact match on the driver name, not on the vendor id: it is this driver that offers the
// latency_timer file check_latency reads.
bool is_ftdi(const device_facts &d) { return strcmp(d.driver, "ftdi_sio") == 0; }

// Scratch space for directory listings; each user takes what it needs
// before the next listing.
char names[NAMES_SIZE];
// A second buffer for a listing made inside a walk over names, such as the open files of one
// process while the walk over /proc is still under way.
char inner_names[NAMES_SIZE];

// The n-th name of a listing.
const char *next_name(const char *name) { return name + strlen(name) + 1; }

// The result points into path and lives as long as it does. "/dev/ttyUSB0" gives "ttyUSB0"; a text
// without a slash is returned whole.
const char *base_name(const char *path)
{
    const char *slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

bool starts_with(const char *text, const char *start) { return strncmp(text, start, strlen(start)) == 0; }

// A sysfs value: its first line, trailing blanks cut.
bool read_value(const char *path, char *text, size_t size)
{
    if (!system_read_file(path, text, size))
        return false;
    // strcspn stops at the terminator when there is no newline, so a file of one unterminated line
    // is kept whole.
    text[strcspn(text, "\n")] = '\0';
    size_t length = strlen(text);
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\r'))
        text[--length] = '\0';
    return true;
}

// The whole value must be a number: an empty file or "12x" gives false. In the second case *value
// has been written all the same, so after a false result it must not be taken as unchanged. With
// base 16 the text "0403" gives 0x0403.
bool read_number(const char *path, int base, unsigned long *value)
{
    char text[32];
    if (!read_value(path, text, sizeof text) || text[0] == '\0')
        return false;
    char *end = nullptr;
    *value = strtoul(text, &end, base);
    return *end == '\0';
}

// The USB device a sysfs device sits on: the nearest directory upward that
// has a vendor id. Its path goes into usb.
bool usb_device_of(const char *sys_device, char *usb, size_t size)
{
    char at[DEVICE_PATH_SIZE];
    format_to(at, sizeof at, "%s", sys_device);
    // Four levels are tried, the device's own directory included. For a ttyUSB device the path
    // ends like "1-2/1-2:1.0/ttyUSB0": the port and the interface have no idVendor, and the third
    // try, "1-2", has it. A ttyACM device starts at the interface and is found on the second try.
    for (int up = 0; up < 4; ++up) {
        char vendor[DEVICE_PATH_SIZE + 16];
        format_to(vendor, sizeof vendor, "%s/idVendor", at);
        unsigned long id = 0;
        if (read_number(vendor, 16, &id)) {
            format_to(usb, size, "%s", at);
            return true;
        }
        char *slash = strrchr(at, '/');
        // Stops when the next directory up would be the root, where cutting at the slash would
        // leave an empty path.
        if (slash == nullptr || slash == at)
            return false;
        *slash = '\0';
    }
    return false;
}

// The driver and USB ids of /sys/class/tty/<kernel_name>.
void examine_adapter(device_facts *d)
{
    char path[DEVICE_PATH_SIZE];
    char resolved[DEVICE_PATH_SIZE];
    // The driver is looked up before the USB ids and kept if those are not found, so a device on
    // another bus still has a driver name for describe to show.
    format_to(path, sizeof path, "/sys/class/tty/%s/device/driver", d->kernel_name);
    // The link leads to the driver's own directory, and the last part of that path is the driver's
    // name, such as "ftdi_sio".
    if (system_resolve(path, resolved, sizeof resolved))
        format_to(d->driver, sizeof d->driver, "%s", base_name(resolved));
    format_to(path, sizeof path, "/sys/class/tty/%s/device", d->kernel_name);
    char usb[DEVICE_PATH_SIZE];
    // Leaves usb false and the ids zero, which is how the rest of the code recognises a device
    // that is no USB adapter.
    if (!system_resolve(path, resolved, sizeof resolved) || !usb_device_of(resolved, usb, sizeof usb))
        return;
    char attribute[DEVICE_PATH_SIZE + 16];
    unsigned long vendor = 0;
    unsigned long product = 0;
    format_to(attribute, sizeof attribute, "%s/idVendor", usb);
    read_number(attribute, 16, &vendor);
    format_to(attribute, sizeof attribute, "%s/idProduct", usb);
    read_number(attribute, 16, &product);
    d->usb = true;
    d->vendor = static_cast<uint16_t>(vendor);
    d->product = static_cast<uint16_t>(product);
    format_to(attribute, sizeof attribute, "%s/product", usb);
    // The adapter's own product text is preferred to the name in the table. With neither, the name
    // stays empty and describe falls back on "USB serial".
    if (!read_value(attribute, d->product_name, sizeof d->product_name)) {
        const char *chip = chip_name(d->vendor, d->product);
        format_to(d->product_name, sizeof d->product_name, "%s", chip != nullptr ? chip : "");
    }
}

// "16550A" for a UART's type number, as the serial core numbers them.
const char *uart_name(unsigned long type)
{
    switch (type) {
    case 1: return "8250";
    case 2: return "16450";
    case 3: return "16550";
    case 4: return "16550A";
    default: return "UART";
    }
}

// A /dev/ttyS* has a UART behind it when the serial core gives it a type.
bool has_uart(const char *kernel_name, unsigned long *type)
{
    char path[DEVICE_PATH_SIZE];
    format_to(path, sizeof path, "/sys/class/tty/%s/type", kernel_name);
    // The kernel can provide ttyS nodes for ports the computer does not have; their type reads 0.
    // An unreadable type counts as no UART as well.
    return read_number(path, 10, type) && *type != 0;
}

// Expects *d to be zeroed. For a path that does not exist it fills just path and exists and
// returns, and the later checks rely on the other fields still being zero or empty.
void fill_facts(const char *path, device_facts *d)
{
    format_to(d->path, sizeof d->path, "%s", path);
    d->exists = system_stat(path, &d->node);
    if (!d->exists)
        return;
    // real is set even when the links cannot be resolved, because the kernel name below and the
    // search for the holder are both based on it.
    if (!system_resolve(path, d->real, sizeof d->real))
        format_to(d->real, sizeof d->real, "%s", path);
    // Taken from the resolved path, so a link such as /dev/serial/by-id/... still yields
    // "ttyUSB0", the name /sys/class/tty uses.
    format_to(d->kernel_name, sizeof d->kernel_name, "%s", base_name(d->real));
    d->pseudo_terminal = d->node.kind == NODE_CHAR_DEVICE && d->node.device_major >= PTY_SLAVE_MAJOR_FIRST &&
                         d->node.device_major <= PTY_SLAVE_MAJOR_LAST;
    unsigned long type = 0;
    // The type is asked for ttyS names alone; a USB adapter or a pseudo-terminal is not marked as
    // lacking a UART.
    d->no_uart = starts_with(d->kernel_name, "ttyS") && !has_uart(d->kernel_name, &type);
    // A pseudo-terminal has no adapter behind it, and its last path part, the "3" of /dev/pts/3,
    // would name nothing useful under /sys/class/tty.
    if (d->node.kind == NODE_CHAR_DEVICE && !d->pseudo_terminal)
        examine_adapter(d);
}

// How a device reads in a list: its adapter, or the computer's UART.
void describe(const device_facts &d, char *text, size_t size)
{
    // The cases go from the most telling to the least: the USB adapter, then a UART with its type,
    // then a bare driver name, then a plain phrase, so the text is not empty whatever is known.
    unsigned long type = 0;
    if (d.usb)
        format_to(text, size, "%s (USB %04x:%04x, driver %s)", d.product_name[0] ? d.product_name : "USB serial",
                  d.vendor, d.product, d.driver[0] ? d.driver : "none");
    else if (starts_with(d.kernel_name, "ttyS") && has_uart(d.kernel_name, &type))
        format_to(text, size, "a serial port of the computer (%s)", uart_name(type));
    else if (d.driver[0] != '\0')
        format_to(text, size, "driver %s", d.driver);
    else
        format_to(text, size, "a serial device");
}

bool is_listed(const char listed[][64], size_t count, const char *name)
{
    for (size_t i = 0; i < count; ++i)
        if (strcmp(listed[i], name) == 0)
            return true;
    return false;
}

// The /dev/serial/by-id link that leads to /dev/<kernel_name>, if any.
bool by_id_name(const char *kernel_name, char *link, size_t size)
{
    // Overwrites names, so a caller must have finished with its own listing. When the directory
    // cannot be listed, a count of zero or less runs no loop and the answer is false.
    int n = system_list("/dev/serial/by-id", names, sizeof names);
    const char *name = names;
    for (int i = 0; i < n; ++i, name = next_name(name)) {
        char path[DEVICE_PATH_SIZE];
        char resolved[DEVICE_PATH_SIZE];
        format_to(path, sizeof path, "/dev/serial/by-id/%s", name);
        if (system_resolve(path, resolved, sizeof resolved) && strcmp(base_name(resolved), kernel_name) == 0) {
            format_to(link, size, "%s", name);
            return true;
        }
    }
    return false;
}

// The serial devices there are: what the by-id links lead to, every
// /dev/ttyUSB* and /dev/ttyACM*, and the /dev/ttyS* with a UART. Returns
// the first one, for the fix, in first (empty when there is none).
void list_serial_devices(char *first, size_t first_size)
{
    // Holds copies of the kernel names, because the second listing below and by_id_name both reuse
    // the names buffer that the originals sit in.
    static char listed[MAX_LISTED][64];
    size_t count = 0;
    first[0] = '\0';
    int n = system_list("/dev/serial/by-id", names, sizeof names);
    const char *name = names;
    for (int i = 0; i < n && count < MAX_LISTED; ++i, name = next_name(name)) {
        char path[DEVICE_PATH_SIZE];
        char resolved[DEVICE_PATH_SIZE];
        format_to(path, sizeof path, "/dev/serial/by-id/%s", name);
        // Several links can lead to one device, so the resolved name is compared with those
        // already taken. A link that does not resolve is passed over.
        if (system_resolve(path, resolved, sizeof resolved) && !is_listed(listed, count, base_name(resolved)))
            format_to(listed[count++], sizeof listed[0], "%s", base_name(resolved));
    }
    n = system_list("/dev", names, sizeof names);
    name = names;
    for (int i = 0; i < n && count < MAX_LISTED; ++i, name = next_name(name)) {
        unsigned long type = 0;
        // has_uart is asked last and for ttyS names alone, so the /sys file is read just for names
        // that need it.
        bool serial = starts_with(name, "ttyUSB") || starts_with(name, "ttyACM") ||
                      (starts_with(name, "ttyS") && has_uart(name, &type));
        if (serial && !is_listed(listed, count, name))
            format_to(listed[count++], sizeof listed[0], "%s", name);
    }
    // Sorted as text, not by number: ttyUSB10 comes before ttyUSB2, and ttyACM before ttyS before
    // ttyUSB. The choice of first below depends on this order when there are several adapters.
    qsort(listed, count, sizeof listed[0], [](const void *a, const void *b) {
        return strcmp(static_cast<const char *>(a), static_cast<const char *>(b));
    });
    if (count == 0) {
        verdict_detail("there is no serial device here");
        return;
    }
    verdict_detail("the serial devices here:");
    // With ttyS0 and ttyUSB0 present, first becomes /dev/ttyS0 and is then replaced by
    // /dev/ttyUSB0, because that one is on USB. With ttyACM0 and ttyUSB0 it stays at /dev/ttyACM0:
    // a USB device already chosen is kept.
    for (size_t i = 0; i < count; ++i) {
        // Zeroed anew for each device, as fill_facts requires; otherwise a device could inherit
        // the driver or USB ids of the one before.
        device_facts d{};
        char path[DEVICE_PATH_SIZE];
        format_to(path, sizeof path, "/dev/%s", listed[i]);
        fill_facts(path, &d);
        char text[DEVICE_TEXT_SIZE + 64];
        describe(d, text, sizeof text);
        char link[DEVICE_PATH_SIZE];
        if (by_id_name(listed[i], link, sizeof link))
            verdict_detail("  %s: %s, also /dev/serial/by-id/%s", path, text, link);
        else
            verdict_detail("  %s: %s", path, text);
        // A USB adapter is the likelier K-line interface.
        if (first[0] == '\0' || (d.usb && !starts_with(first, "/dev/ttyUSB") && !starts_with(first, "/dev/ttyACM")))
            format_to(first, first_size, "%s", path);
    }
}

// The COM ports Windows lists.
void list_com_ports(char *first, size_t first_size)
{
    // The listing holds two strings for each port, its name and its device, and n counts the
    // pairs. That is why the loop below steps over two strings a turn.
    int n = system_com_ports(names, sizeof names);
    first[0] = '\0';
    if (n <= 0) {
        verdict_detail("Windows lists no COM port");
        return;
    }
    verdict_detail("the COM ports Windows lists:");
    const char *name = names;
    for (int i = 0; i < n; ++i) {
        const char *device = next_name(name);
        verdict_detail("  %s (%s)", name, device);
        // The first port listed is the one the fix suggests. Skipping the three letters of "COM"
        // leaves the number, so COM3 is offered as "corvane 3".
        if (first[0] == '\0')
            format_to(first, first_size, "%s", name + 3);
        name = next_name(device);
    }
}

// The process's own ids, from /proc/self/status: the real user id and every
// group it is in.
struct identity {
    // False when the status file could not be read or had no Uid line. user is then 0, which would
    // look like root, so known has to be tested before user is used.
    bool known;
    uint32_t user;
    // Room for 64 ids, the primary group included. Reading stops when it is full, and later groups
    // are treated as ones the user is not in.
    uint32_t groups[64];
    size_t group_count;
};

// What follows "Name:" at the start of a line of the text.
const char *field(const char *text, const char *name)
{
    // Compares at line starts only, so a name inside another line is not taken for the field. For
    // "Uid:" the result points at the blank before the first number, which strtoul skips; null
    // means there is no such line.
    const size_t length = strlen(name);
    for (const char *line = text; *line != '\0';) {
        if (strncmp(line, name, length) == 0)
            return line + length;
        const char *end = strchr(line, '\n');
        if (end == nullptr)
            break;
        line = end + 1;
    }
    return nullptr;
}

identity own_identity()
{
    identity me{};
    static char status[8192];
    if (!system_read_file("/proc/self/status", status, sizeof status))
        return me;
    // The Uid and Gid lines carry several ids each, the real one first; strtoul stops after that
    // first number.
    const char *uid = field(status, "Uid:");
    const char *gid = field(status, "Gid:");
    const char *groups = field(status, "Groups:");
    if (uid == nullptr)
        return me;
    me.known = true;
    me.user = static_cast<uint32_t>(strtoul(uid, nullptr, 10));
    // The primary group goes in first, since the Groups line need not repeat it. A duplicate does
    // no harm, as the list is just searched.
    if (gid != nullptr)
        me.groups[me.group_count++] = static_cast<uint32_t>(strtoul(gid, nullptr, 10));
    if (groups != nullptr) {
        const char *at = groups;
        while (me.group_count < sizeof me.groups / sizeof me.groups[0]) {
            char *end = nullptr;
            // Blanks are skipped by hand and the newline is not. strtoul alone would run past the
            // end of the line and take a number from the next one. For "4 20 1000" followed by a
            // newline, three ids are read and the digit test below then ends the loop.
            while (*at == ' ' || *at == '\t')
                ++at;
            if (*at < '0' || *at > '9')
                break;
            me.groups[me.group_count++] = static_cast<uint32_t>(strtoul(at, &end, 10));
            at = end;
        }
    }
    return me;
}

bool in_groups(const identity &me, uint32_t group)
{
    for (size_t i = 0; i < me.group_count; ++i)
        if (me.groups[i] == group)
            return true;
    return false;
}

// The entry of /etc/passwd or /etc/group whose third field is the id: its
// name into name, and (for a group) its member list into members.
bool find_entry(const char *file, uint32_t id, char *name, size_t name_size, char *members, size_t members_size)
{
    // The file is read afresh on each call, because the search cuts the text apart by writing
    // terminators into it. name and members receive copies, so they outlive the next call.
    static char text[65536];
    if (!system_read_file(file, text, sizeof text))
        return false;
    for (char *line = text; *line != '\0';) {
        char *end = line + strcspn(line, "\n");
        // Noted before the newline is overwritten; afterwards the end of the text and the end of a
        // line look the same.
        const bool last = *end == '\0';
        *end = '\0';
        // name:password:id:...
        char *first_colon = strchr(line, ':');
        char *second_colon = first_colon != nullptr ? strchr(first_colon + 1, ':') : nullptr;
        // The digit test matters for an empty id field: strtoul gives 0 for it, which would
        // otherwise match a search for id 0. In "dialout:x:20:u1,u2" the text after the second
        // colon gives 20.
        if (second_colon != nullptr && strtoul(second_colon + 1, nullptr, 10) == id && second_colon[1] >= '0' &&
            second_colon[1] <= '9') {
            *first_colon = '\0';
            // The first colon has just become a terminator, so line is now the name alone.
            format_to(name, name_size, "%s", line);
            if (members != nullptr) {
                char *third_colon = strchr(second_colon + 1, ':');
                // For a group the text after the third colon is the member list, "u1,u2" in the
                // example. The search for a user passes null for members and skips this.
                format_to(members, members_size, "%s", third_colon != nullptr ? third_colon + 1 : "");
            }
            return true;
        }
        if (last)
            break;
        line = end + 1;
    }
    return false;
}

// Compares whole names between commas: "dial" is not found in "dialer,u1". The length test is what
// prevents a match on a mere beginning.
bool is_member(const char *members, const char *user)
{
    const size_t length = strlen(user);
    for (const char *at = members; *at != '\0';) {
        const size_t span = strcspn(at, ",");
        if (span == length && strncmp(at, user, length) == 0)
            return true;
        // Steps over the name and over a comma if one follows, so the walk ends on the terminator
        // after the last name.
        at += span + (at[span] == ',' ? 1 : 0);
    }
    return false;
}

// "crw-rw----"
void mode_text(const system_node &node, char text[11])
{
    // The mask 0400 moves right one bit for each letter, from the owner's read bit to the others'
    // execute bit. Mode 0660 sets positions 0, 1, 3 and 4, giving "rw-rw----" after the type
    // letter. With the terminator that takes all 11 characters.
    const char *bits = "rwxrwxrwx";
    text[0] = node.kind == NODE_CHAR_DEVICE ? 'c' : node.kind == NODE_DIRECTORY ? 'd' : '-';
    for (int i = 0; i < 9; ++i)
        text[i + 1] = (node.mode & (0400u >> i)) != 0 ? bits[i] : '-';
    text[10] = '\0';
}

// Picks the process directories out of /proc, whose other entries, such as "self" or "locks", are
// not numbers. An empty text is no number.
bool is_number(const char *text)
{
    if (*text == '\0')
        return false;
    for (; *text != '\0'; ++text)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}

// False when the file cannot be read, for instance because the process ended after /proc was
// listed. Callers take that as having no name to show.
bool process_name(uint32_t pid, char *name, size_t size)
{
    char path[64];
    format_to(path, sizeof path, "/proc/%u/comm", static_cast<unsigned>(pid));
    return read_value(path, name, size);
}

// A running process of that name; its id into *pid.
bool process_running(const char *wanted, uint32_t *pid)
{
    // Overwrites names, so it must not be called during a walk over that buffer. *pid is written
    // just when a process is found.
    int n = system_list("/proc", names, sizeof names);
    const char *name = names;
    for (int i = 0; i < n; ++i, name = next_name(name)) {
        // Linux cuts the name in comm to 15 characters, so a longer wanted name would not match.
        // "brltty" and "ModemManager" both fit.
        char comm[64];
        if (is_number(name) && process_name(static_cast<uint32_t>(strtoul(name, nullptr, 10)), comm, sizeof comm) &&
            strcmp(comm, wanted) == 0) {
            *pid = static_cast<uint32_t>(strtoul(name, nullptr, 10));
            return true;
        }
    }
    return false;
}

// One line of /proc/locks: "1: FLOCK  ADVISORY  WRITE 812 00:05:1234 0 EOF",
// the holder's pid and the file as the file system's major and minor
// (hex) and the inode.
struct lock_entry {
    // The process as /proc/locks gives it. The other three fields together identify the locked
    // file, since an inode number is unique only within its file system.
    uint32_t pid;
    uint32_t file_system_major;
    uint32_t file_system_minor;
    uint64_t inode;
};

bool parse_lock(const char *line, lock_entry *lock)
{
    const char *at = line;
    // Past the number, the kind, the mode and the access.
    for (int field = 0; field < 4; ++field) {
        // Each turn skips blanks and then one word. After four turns on the line shown above, at
        // stands on the blank before 812, which strtoul skips itself.
        at += strspn(at, " ");
        at += strcspn(at, " ");
    }
    char *end = nullptr;
    lock->pid = static_cast<uint32_t>(strtoul(at, &end, 10));
    // Without digits, or with anything but a blank after them, the line does not have the expected
    // form and is refused.
    if (end == at || *end != ' ')
        return false;
    at = end + strspn(end, " ");
    // For "00:05:1234" this gives major 0 and minor 5, both hexadecimal, then inode 1234 in
    // decimal. Reading the inode in base 16 would match the wrong file.
    lock->file_system_major = static_cast<uint32_t>(strtoul(at, &end, 16));
    if (*end != ':')
        return false;
    at = end + 1;
    lock->file_system_minor = static_cast<uint32_t>(strtoul(at, &end, 16));
    if (*end != ':')
        return false;
    at = end + 1;
    lock->inode = strtoull(at, &end, 10);
    return end != at;
}

// The process that holds the device: the one with a lock on it
// (/proc/locks names it whoever it is), or one of ours with it open.
bool holder_of(const device_facts &d, uint32_t *pid)
{
    // Two searches, the lock table first: it needs a single file and covers processes of other
    // users. The open files are searched after that, for a program that has the device open
    // without a lock.
    static char locks[32768];
    if (system_read_file("/proc/locks", locks, sizeof locks)) {
        for (char *line = locks; *line != '\0';) {
            char *end = line + strcspn(line, "\n");
            const bool last = *end == '\0';
            *end = '\0';
            lock_entry lock{};
            // A line with "->" describes a process waiting for a lock, not one that has it, so it
            // is left out. The lock must agree in file system and inode with the device node
            // recorded by fill_facts.
            if (strstr(line, "->") == nullptr && parse_lock(line, &lock) &&
                lock.file_system_major == d.node.file_system_major &&
                lock.file_system_minor == d.node.file_system_minor && lock.inode == d.node.inode) {
                *pid = lock.pid;
                return true;
            }
            if (last)
                break;
            line = end + 1;
        }
    }
    // This process is left out of the search. If the link cannot be read, self stays empty, which
    // equals no process number, and nobody is skipped.
    char self[32] = "";
    system_read_link("/proc/self", self, sizeof self);
    int n = system_list("/proc", names, sizeof names);
    const char *name = names;
    for (int i = 0; i < n; ++i, name = next_name(name)) {
        if (!is_number(name) || strcmp(name, self) == 0)
            continue;
        char fd_dir[64];
        format_to(fd_dir, sizeof fd_dir, "/proc/%s/fd", name);
        // The outer walk over names is still going on, hence the other buffer. Where the open
        // files of a process may not be listed, the loop below has nothing to do and the search
        // moves on.
        int fds = system_list(fd_dir, inner_names, sizeof inner_names);
        const char *fd = inner_names;
        for (int k = 0; k < fds; ++k, fd = next_name(fd)) {
            char link[DEVICE_PATH_SIZE + 64];
            char target[DEVICE_PATH_SIZE];
            format_to(link, sizeof link, "%s/%s", fd_dir, fd);
            // The link of an open file shows the resolved path, so it is compared with real; a
            // /dev/serial/by-id name in path would not match.
            if (system_read_link(link, target, sizeof target) && strcmp(target, d.real) == 0) {
                *pid = static_cast<uint32_t>(strtoul(name, nullptr, 10));
                return true;
            }
        }
    }
    return false;
}

// The udev rule that keeps ModemManager off the adapter.
void fix_modem_manager(const device_facts &d)
{
    // udev compares the ids as text, hence four digits with leading zeros: 0x0403 must be written
    // "0403". Without USB ids there is nothing to put into such a rule, and the fix gives the
    // setting alone.
    if (d.usb)
        verdict_fix("echo 'ATTRS{idVendor}==\"%04x\", ATTRS{idProduct}==\"%04x\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"' | "
                    "sudo tee /etc/udev/rules.d/99-corvane.rules; sudo udevadm control --reload; then plug the "
                    "adapter in again",
                    d.vendor, d.product);
    else
        verdict_fix("a udev rule with ENV{ID_MM_DEVICE_IGNORE}=\"1\" for %s keeps ModemManager off it", d.path);
}

}  // namespace

// Fills the facts the checks below work from and must run before them. It opens no port: it reads
// the name and, on Linux, the file system.
void examine_device(const char *port_name, device_facts *d)
{
    *d = device_facts{};
    d->tree = system_kind() == SYSTEM_FILE_TREE;
    if (!d->tree) {
        // "\\.\com3" is COM3.
        const char *com = port_name + 4;
        // Skips the four characters of "\\.\", so the name must be at least that long. The loop
        // below raises just the first three letters, enough to turn "com3" into "COM3".
        format_to(d->path, sizeof d->path, "%s", com);
        for (char *c = d->path; *c != '\0' && c < d->path + 3; ++c)
            *c = static_cast<char>(*c >= 'a' && *c <= 'z' ? *c - 'a' + 'A' : *c);
        // On Windows nothing has been looked up at this point. Both are set so that the open is
        // tried, and its failure code then tells check_device whether the port is there.
        d->named = true;
        d->exists = true;
        return;
    }
    char path[DEVICE_PATH_SIZE];
    d->named = serial_map_port_name(port_name, path, sizeof path) == SERIAL_NAME_DEVICE;
    if (!d->named) {
        // Seven characters are the length of "\\.\com", so what is left is the part that was given
        // as the port. exists stays false, as nothing was looked up.
        format_to(d->path, sizeof d->path, "%s", port_name + 7);
        return;
    }
    fill_facts(path, d);
}

// Returns true when the device is there, which includes one that is busy or refuses access: its
// line is ok here, and the permission and busy checks speak about those. code is the system's
// error number, shown for failures without wording of their own.
bool check_device(const device_facts &d, bool opened, int failure, uint32_t code)
{
    char first[DEVICE_PATH_SIZE];
    if (!d.tree) {
        if (opened) {
            verdict_ok("device", "%s", d.path);
            return true;
        }
        if (failure == SERIAL_NO_DEVICE) {
            verdict_fail("device", "%s does not exist", d.path);
            list_com_ports(first, sizeof first);
            if (first[0] != '\0')
                verdict_fix("plug the interface in, or give the number of one of the ports above: corvane %s", first);
            else
                verdict_fix("plug the interface in and install its driver; the Device Manager lists it under Ports");
            return false;
        }
        if (failure == SERIAL_NOT_SERIAL) {
            verdict_fail("device", "%s is not a serial device", d.path);
            verdict_fix("give the number of the COM port the Device Manager shows under Ports (COM & LPT)");
            return false;
        }
        // Either answer means that Windows found the port, so the device itself is in order.
        if (failure == SERIAL_BUSY || failure == SERIAL_NO_ACCESS) {
            verdict_ok("device", "%s", d.path);
            return true;
        }
        verdict_fail("device", "%s cannot be opened (error %lu)", d.path, static_cast<unsigned long>(code));
        return false;
    }
    // Comes before the test for existence, because an unnamed port has exists false too and would
    // be reported as a missing device.
    if (!d.named) {
        verdict_fail("device", "'%s' names no port", d.path);
        list_serial_devices(first, sizeof first);
        // With a suggestion the two texts add ": corvane /dev/ttyUSB0" to the sentence; with none
        // both are empty and the sentence ends after "device path".
        verdict_fix("give a COM number (1 is /dev/ttyS0) or a device path%s%s", first[0] ? ": corvane " : "", first);
        return false;
    }
    if (!d.exists || (!opened && failure == SERIAL_NO_DEVICE) || d.no_uart) {
        if (!d.exists)
            verdict_fail("device", "%s does not exist", d.path);
        else if (d.no_uart)
            verdict_fail("device", "%s has no serial port behind it", d.path);
        else
            verdict_fail("device", "%s exists, but no device answers behind it", d.path);
        list_serial_devices(first, sizeof first);
        // Naming the very device that has just failed would be no help, so a first choice equal to
        // path falls through to the general advice.
        if (first[0] != '\0' && strcmp(first, d.path) != 0)
            verdict_fix("plug the interface in, or name one of the devices above: corvane %s", first);
        else
            verdict_fix("plug the interface in; 'sudo dmesg | tail' shows what the system made of it");
        return false;
    }
    if (!opened && failure == SERIAL_NOT_SERIAL) {
        verdict_fail("device", "%s is not a serial device", d.path);
        list_serial_devices(first, sizeof first);
        verdict_fix("name the interface's device%s%s", first[0] ? ": corvane " : "", first);
        return false;
    }
    if (!opened && failure == SERIAL_OWN_TERMINAL) {
        verdict_fail("device", "%s is the terminal this runs in, not a K-line", d.path);
        verdict_fix("name the interface's device, such as /dev/ttyUSB0");
        return false;
    }
    char shown[DEVICE_PATH_SIZE * 2 + 8];
    // For a link both names are shown, since the messages of the system and of other programs use
    // the real one.
    if (strcmp(d.real, d.path) != 0)
        format_to(shown, sizeof shown, "%s, that is %s", d.path, d.real);
    else
        format_to(shown, sizeof shown, "%s", d.path);
    // The failures with wording of their own have returned by now. What remains, apart from no
    // access and busy, is reported with its number.
    if (!opened && failure != SERIAL_NO_ACCESS && failure != SERIAL_BUSY) {
        verdict_fail("device", "%s cannot be opened (error %lu)", shown, static_cast<unsigned long>(code));
        return false;
    }
    if (d.pseudo_terminal)
        verdict_ok("device", "%s, a pseudo-terminal", shown);
    else
        verdict_ok("device", "%s", shown);
    return true;
}

// Looks for a serial chip that is plugged in but got no tty, whichever port was asked for. It
// returns nothing, so its findings are reported without stopping the run.
void check_usb_adapters()
{
    if (system_kind() != SYSTEM_FILE_TREE)
        return;
    int n = system_list("/sys/bus/usb/devices", names, sizeof names);
    if (n < 0)
        return;
    // Each USB device (not its interfaces, whose names have a colon) that
    // is a serial chip, and whether a tty sits on one of its interfaces.
    static char orphan[DEVICE_PATH_SIZE];
    // Static, so it must be emptied on each call. It keeps the first chip found without a device;
    // further ones are not named.
    orphan[0] = '\0';
    int chips = 0;
    const char *name = names;
    for (int i = 0; i < n; ++i, name = next_name(name)) {
        if (strchr(name, ':') != nullptr)
            continue;
        char path[DEVICE_PATH_SIZE];
        unsigned long vendor = 0;
        unsigned long product = 0;
        format_to(path, sizeof path, "/sys/bus/usb/devices/%s/idVendor", name);
        if (!read_number(path, 16, &vendor))
            continue;
        format_to(path, sizeof path, "/sys/bus/usb/devices/%s/idProduct", name);
        // If the product id cannot be read, product stays 0, which no entry in the table has, and
        // the device is passed over.
        read_number(path, 16, &product);
        const char *chip = chip_name(static_cast<uint16_t>(vendor), static_cast<uint16_t>(product));
        if (chip == nullptr)
            continue;
        ++chips;
        bool has_tty = false;
        format_to(path, sizeof path, "/sys/bus/usb/devices/%s", name);
        int entries = system_list(path, inner_names, sizeof inner_names);
        const char *entry = inner_names;
        for (int k = 0; k < entries && !has_tty; ++k, entry = next_name(entry)) {
            // The reverse of the test above: here the names with a colon are wanted, such as
            // "1-2:1.0", because the tty sits below an interface and not below the device itself.
            if (strchr(entry, ':') == nullptr)
                continue;
            char interface[DEVICE_PATH_SIZE * 2];
            static char below[4096];
            format_to(interface, sizeof interface, "/sys/bus/usb/devices/%s/%s", name, entry);
            // The third listing inside the other two, so it needs a buffer of its own: names and
            // inner_names are both still being walked.
            int inside = system_list(interface, below, sizeof below);
            const char *item = below;
            // The usb-serial drivers put a "ttyUSB0" directory straight into the interface, while
            // an ACM device has a "tty" directory there with the name inside.
            for (int m = 0; m < inside; ++m, item = next_name(item))
                if (starts_with(item, "ttyUSB") || starts_with(item, "ttyACM") || strcmp(item, "tty") == 0)
                    has_tty = true;
        }
        if (!has_tty && orphan[0] == '\0')
            format_to(orphan, sizeof orphan, "%s (USB %04lx:%04lx)", chip, vendor, product);
    }
    if (orphan[0] == '\0') {
        verdict_ok("USB adapter",
                   chips == 0 ? "no USB serial chip plugged in" : "every USB serial chip has its device");
        return;
    }
    uint32_t pid = 0;
    // Allowed here because the walk over names is finished; process_running fills that buffer with
    // the listing of /proc.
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

// Explains who may open the device. It returns false just for a Linux open refused for lack of
// access, and then tells the causes apart: the mode, the group, or a login older than the
// membership.
bool check_permission(const device_facts &d, bool opened, int failure)
{
    if (!d.tree) {
        // Windows refuses a port in use as access denied: that is the busy
        // check's to say.
        return true;
    }
    identity me = own_identity();
    char group[64] = "";
    char members[4096] = "";
    char user[64] = "";
    // A group id without an entry is shown as its number. The same goes for the user below, whose
    // name stays empty when the process's identity is unknown.
    if (!find_entry("/etc/group", d.node.group, group, sizeof group, members, sizeof members))
        format_to(group, sizeof group, "%u", static_cast<unsigned>(d.node.group));
    if (me.known && !find_entry("/etc/passwd", me.user, user, sizeof user, nullptr, 0))
        format_to(user, sizeof user, "%u", static_cast<unsigned>(me.user));
    char mode[11];
    mode_text(d.node, mode);
    // Both bits are needed, as the port is read and written: mode 0660 leaves 060 and passes, 0640
    // leaves 040 and does not.
    const bool group_may = (d.node.mode & 060u) == 060u;
    // Asks which groups this process really has, which can differ from what /etc/group says by
    // now. The difference is used further down.
    const bool in_group_now = me.known && in_groups(me, d.node.group);

    // Reached when access was not what failed, so this explains why it is allowed. Root and owner
    // come before the group, because they hold whatever the group bits say.
    if (opened || failure != SERIAL_NO_ACCESS) {
        if (me.known && me.user == 0)
            verdict_ok("permission", "%s %s, group %s; you are root", mode, d.path, group);
        else if (me.known && me.user == d.node.owner)
            verdict_ok("permission", "%s %s is yours", mode, d.path);
        else if (in_group_now && group_may)
            verdict_ok("permission", "%s %s, group %s, which you are in", mode, d.path, group);
        else
            verdict_ok("permission", "%s %s, group %s", mode, d.path, group);
        return true;
    }
    if (!group_may) {
        verdict_fail("permission", "%s %s: only its owner may open it", mode, d.path);
        verdict_fix("sudo chmod 660 %s; a udev rule with MODE=\"0660\", GROUP=\"dialout\" keeps it", d.path);
        return false;
    }
    // Mode and group would both allow it, so the refusal must come from something they do not
    // show.
    if (in_group_now) {
        verdict_fail("permission", "%s %s, group %s, which you are in, and still refused", mode, d.path, group);
        verdict_fix("ls -l %s shows who may open it; an access control list may keep you out", d.path);
        return false;
    }
    // A process gets its groups at login. A user listed in /etc/group whose process lacks the
    // group was therefore added later, and adding them again would change nothing.
    if (user[0] != '\0' && is_member(members, user)) {
        verdict_fail("permission", "%s %s, group %s: you were added to it but have not logged in since", mode, d.path,
                     group);
        verdict_fix("log out and in again (or start a shell in the group: newgrp %s)", group);
        return false;
    }
    verdict_fail("permission", "%s %s, group %s, which you (%s) are not in", mode, d.path, group, user[0] ? user : "?");
    verdict_fix("sudo usermod -aG %s $USER, then log out and in again", group);
    return false;
}

// Names the program that holds the port when the open failed as busy. The search goes from certain
// to vague: the holder itself, then ModemManager as a likely one, then a command that finds it.
bool check_busy(const device_facts &d, bool opened, int failure)
{
    if (opened || failure != SERIAL_BUSY) {
        if (opened)
            verdict_ok("busy", "no other program holds it");
        return opened || failure != SERIAL_NO_ACCESS;
    }
    // The search for the holder reads /proc, so on Windows the message has to do without a name.
    if (!d.tree) {
        verdict_fail("busy", "%s cannot be opened: in use by another program", d.path);
        verdict_fix("close the program that has %s open (a terminal program, another diagnostic tool)", d.path);
        return false;
    }
    uint32_t pid = 0;
    uint32_t modem_manager = 0;
    char holder[64] = "";
    // Both must succeed: a holder that has ended in the meantime has no name to read, and the
    // search goes on with the next guess.
    if (holder_of(d, &pid) && process_name(pid, holder, sizeof holder)) {
        verdict_fail("busy", "%s is in use by %s (pid %u)", d.path, holder, static_cast<unsigned>(pid));
        if (strcmp(holder, "ModemManager") == 0)
            fix_modem_manager(d);
        else
            verdict_fix("quit %s, or end it: kill %u; then run the check again", holder, static_cast<unsigned>(pid));
        return false;
    }
    // This shows merely that ModemManager is running, not that it has this port, and so the
    // message says "another program" and gives its pid separately.
    if (process_running("ModemManager", &modem_manager)) {
        verdict_fail("busy", "%s is in use by another program; ModemManager (pid %u) probes new serial ports", d.path,
                     static_cast<unsigned>(modem_manager));
        fix_modem_manager(d);
        return false;
    }
    verdict_fail("busy", "%s is in use by another program", d.path);
    verdict_fix("sudo fuser -v %s names it", d.path);
    return false;
}

void check_driver(const device_facts &d)
{
    // Says nothing where there is no driver to judge: on Windows, for a pseudo-terminal, and for a
    // device with neither a driver name nor USB ids.
    if (!d.tree || d.pseudo_terminal || (d.driver[0] == '\0' && !d.usb))
        return;
    char text[DEVICE_TEXT_SIZE + 64];
    describe(d, text, sizeof text);
    // The vendor id 0x1a86 is enough by itself, whatever the driver. This is a warning because the
    // break check later measures what the driver really does.
    if (is_ch34x(d)) {
        verdict_warn("driver", "%s: its driver may only simulate the break, so the wake-up can fail", text);
        verdict_fix("the break check below tells; an interface with an FTDI chip holds the break as asked");
        return;
    }
    verdict_ok("driver", "%s", text);
}

// Reports how long the adapter may hold received bytes back. It returns nothing: a long timer
// slows a pass but does not keep the rest of the check from running.
void check_latency(const device_facts &d)
{
    unsigned long ms = 0;
    if (!d.tree) {
        uint32_t timer = 0;
        // Without a timer to read there is nothing to report, and no line is printed.
        if (!system_com_latency_timer(d.path, &timer))
            return;
        ms = timer;
        // The limit itself still counts as good: 1 and 2 ms are ok, 3 ms brings the warning.
        if (ms <= LATENCY_LIMIT_MS) {
            verdict_ok("latency", "the FTDI driver's latency timer is %lu ms", ms);
            return;
        }
        verdict_warn("latency", "the FTDI driver holds received bytes up to %lu ms (%s)", ms, LATENCY_COST);
        verdict_fix("Device Manager > Ports (COM & LPT) > %s > Properties > Port Settings > Advanced > Latency Timer "
                    "(msec): 1",
                    d.path);
        return;
    }
    if (!d.usb)
        return;
    char path[DEVICE_PATH_SIZE];
    format_to(path, sizeof path, "/sys/class/tty/%s/device/latency_timer", d.kernel_name);
    if (!read_number(path, 10, &ms)) {
        // Other drivers have no such file, which is worth an ok line that points to the echo
        // check. For ftdi_sio, which normally has one, a value that cannot be read is not called
        // ok and no line is printed.
        if (!is_ftdi(d))
            verdict_ok("latency", "%s keeps no latency timer to read; the echo below shows any delay",
                       d.driver[0] ? d.driver : "the driver");
        return;
    }
    if (ms <= LATENCY_LIMIT_MS) {
        verdict_ok("latency", "the adapter's latency timer is %lu ms", ms);
        return;
    }
    verdict_warn("latency", "the adapter holds received bytes up to %lu ms (%s)", ms, LATENCY_COST);
    verdict_fix("echo 1 | sudo tee /sys/bus/usb-serial/devices/%s/latency_timer", d.kernel_name);
    verdict_fix("to keep it, a udev rule: ACTION==\"add\", SUBSYSTEM==\"usb-serial\", DRIVER==\"ftdi_sio\", "
                "ATTR{latency_timer}=\"1\"");
}
