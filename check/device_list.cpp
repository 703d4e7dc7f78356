/*
 * Finds the machine's serial ports and names the likeliest one to use. On a tree of device files
 * find_serial_devices rebuilds one shared table, from which the public functions print, count or
 * pick an entry; on Windows they walk the system's COM list directly. Both ways go through the
 * same static names buffer, which each new listing overwrites, so a listing must be used up before
 * the next is asked for.
 */
#include "check/device_list.h"

#include <cstdlib>
#include <cstring>

#include "check/device_facts.h"
#include "check/port_holders.h"
#include "check/system_files.h"
#include "check/verdict.h"
#include "platform/console.h"
#include "platform/printable.h"
#include "platform/system.h"

namespace {

// Devices found once the table holds 32 are dropped without a message.
constexpr size_t MAX_LISTED = 32;

// The names of a directory listing.
char names[NAMES_SIZE];

// The devices found, USB adapters first, each with its line of the list.
struct listed_device {
    char path[DEVICE_PATH_SIZE];
    // First sort key of the table, and what find_usb_serial_devices counts.
    bool usb;
    bool kernel_console;  // listed, but never offered: the console refuses it
    char text[DEVICE_TEXT_SIZE + DEVICE_PATH_SIZE + 96];
};
listed_device listed[MAX_LISTED];
// How many entries of the table are valid; find_serial_devices starts it from 0 on each call.
size_t listed_count;

// Compares the last path component only, so a bare name such as ttyUSB0 matches the stored
// /dev/ttyUSB0.
bool is_listed(const char *name)
{
    for (size_t i = 0; i < listed_count; ++i)
        if (strcmp(base_name(listed[i].path), name) == 0)
            return true;
    return false;
}

void add_listed(const char *name)
{
    // An adapter is met twice, through its by-id link and in /dev itself; the duplicate test keeps
    // it to one entry.
    if (listed_count < MAX_LISTED && !is_listed(name))
        format_to(listed[listed_count++].path, sizeof listed[0].path, "/dev/%s", name);
}

// The /dev/serial/by-id link that leads to /dev/<kernel_name>, if any.
bool by_id_name(const char *kernel_name, char *link, size_t size)
{
    // Overwrites names, so no caller may still be walking a listing of its own. A count of 0 or
    // less skips the loop and gives false.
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

// What the by-id links lead to, every /dev/ttyUSB* and /dev/ttyACM*, and
// the /dev/ttyS* with a UART; USB adapters first, each in name order.
void find_serial_devices()
{
    listed_count = 0;
    int n = system_list("/dev/serial/by-id", names, sizeof names);
    const char *name = names;
    // Holds copies of the link targets, which outlive the second listing into names.
    static char by_id[MAX_LISTED][64];
    size_t by_id_count = 0;
    for (int i = 0; i < n && by_id_count < MAX_LISTED; ++i, name = next_name(name)) {
        char path[DEVICE_PATH_SIZE];
        char resolved[DEVICE_PATH_SIZE];
        format_to(path, sizeof path, "/dev/serial/by-id/%s", name);
        if (system_resolve(path, resolved, sizeof resolved))
            format_to(by_id[by_id_count++], sizeof by_id[0], "%s", base_name(resolved));
    }
    // By-id targets go in first, whatever their kernel names, so they get their places before the
    // /dev scan can fill the table.
    for (size_t i = 0; i < by_id_count; ++i)
        add_listed(by_id[i]);
    n = system_list("/dev", names, sizeof names);
    name = names;
    for (int i = 0; i < n; ++i, name = next_name(name)) {
        // Only a ttyS name is put to has_uart: on the tests' machine ttyS0 (type 4) is kept and
        // ttyS1 (type 0) left out.
        unsigned long type = 0;
        if (starts_with(name, "ttyUSB") || starts_with(name, "ttyACM") ||
            (starts_with(name, "ttyS") && has_uart(name, &type)))
            add_listed(name);
    }
    // Runs after the /dev walk has ended, because by_id_name reuses names.
    for (size_t i = 0; i < listed_count; ++i) {
        device_facts d{};
        examine_device_path(listed[i].path, &d);
        listed[i].usb = d.usb;
        listed[i].kernel_console = is_kernel_console(d);
        char text[DEVICE_TEXT_SIZE + 64];
        describe_device(d, text, sizeof text);
        if (listed[i].kernel_console)
            format_to(text + strlen(text), sizeof text - strlen(text), ", the kernel's console");
        char link[DEVICE_PATH_SIZE];
        if (by_id_name(d.kernel_name, link, sizeof link))
            format_to(listed[i].text, sizeof listed[i].text, "%s: %s, also /dev/serial/by-id/%s", listed[i].path, text,
                      link);
        else
            format_to(listed[i].text, sizeof listed[i].text, "%s: %s", listed[i].path, text);
    }
    // Plain strcmp order within each group: ttyACM0, ttyUSB0, then ttyS0, but ttyUSB10 before
    // ttyUSB2.
    qsort(listed, listed_count, sizeof listed[0], [](const void *a, const void *b) {
        const listed_device &x = *static_cast<const listed_device *>(a);
        const listed_device &y = *static_cast<const listed_device *>(b);
        if (x.usb != y.usb)
            return x.usb ? -1 : 1;
        return strcmp(x.path, y.path);
    });
}

void put_error_line(const char *text)
{
    char line[sizeof listed[0].text + 8];
    format_to(line, sizeof line, "  %s", text);
    // Comes before the newline is appended, so that make_shown handles the device's text alone.
    make_shown(line);
    format_to(line + strlen(line), sizeof line - strlen(line), "\n");
    plain_write(PLAIN_ERR, line);
}

}  // namespace

void list_serial_devices(char *first, size_t first_size)
{
    // Empty means both "nothing to offer" and, in the last loop, "not found yet"; the buffer needs
    // at least one byte.
    first[0] = '\0';
    find_serial_devices();
    if (listed_count == 0) {
        verdict_detail("there is no serial device here");
        return;
    }
    verdict_detail("the serial devices here:");
    for (size_t i = 0; i < listed_count; ++i)
        verdict_detail("  %s", listed[i].text);
    // A USB adapter, listed first, is the likelier K-line interface; the
    // kernel's console is no K-line's.
    for (size_t i = 0; i < listed_count && first[0] == '\0'; ++i)
        if (!listed[i].kernel_console)
            format_to(first, first_size, "%s", listed[i].path);
}

void list_com_ports(char *first, size_t first_size)
{
    int n = system_com_ports(names, sizeof names);
    first[0] = '\0';
    if (n <= 0) {
        verdict_detail("Windows lists no COM port");
        return;
    }
    verdict_detail("the COM ports Windows lists:");
    const char *name = names;
    for (int i = 0; i < n; ++i) {
        // The list holds pairs, port name then device, and n counts pairs, so each round steps two
        // names on.
        const char *device = next_name(name);
        verdict_detail("  %s (%s)", name, device);
        // Skips the three letters of COM: COM3 gives "3".
        if (first[0] == '\0')
            format_to(first, first_size, "%s", name + 3);
        name = next_name(device);
    }
}

int find_usb_serial_devices(char *first, size_t first_size)
{
    first[0] = '\0';
    if (system_kind() == SYSTEM_WINDOWS) {
        const int n = system_com_ports(names, sizeof names);
        // Here too the number alone is handed out, and n is returned as it came, negative
        // included.
        if (n > 0)
            format_to(first, first_size, "%s", names + 3);
        return n;
    }
    find_serial_devices();
    int usb = 0;
    for (size_t i = 0; i < listed_count; ++i) {
        if (!listed[i].usb)
            continue;
        // The table is sorted, so the first hit is the lowest USB name: with ttyACM0 and ttyUSB0
        // the result is 2 and /dev/ttyACM0.
        if (usb++ == 0)
            format_to(first, first_size, "%s", listed[i].path);
    }
    return usb;
}

void print_serial_devices_to_error()
{
    if (system_kind() == SYSTEM_WINDOWS) {
        const int n = system_com_ports(names, sizeof names);
        // No return is needed here: with n at 0 or below the loop does not run.
        if (n <= 0)
            put_error_line("Windows lists no COM port");
        const char *name = names;
        for (int i = 0; i < n; ++i) {
            const char *device = next_name(name);
            char text[DEVICE_PATH_SIZE];
            format_to(text, sizeof text, "%s (%s)", name, device);
            put_error_line(text);
            name = next_name(device);
        }
        return;
    }
    find_serial_devices();
    if (listed_count == 0)
        put_error_line("there is no serial device here");
    for (size_t i = 0; i < listed_count; ++i)
        put_error_line(listed[i].text);
}
