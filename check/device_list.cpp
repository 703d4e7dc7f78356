#include "check/device_list.h"

#include <cstdlib>
#include <cstring>

#include "check/device_facts.h"
#include "check/system_files.h"
#include "check/verdict.h"
#include "platform/system.h"

namespace {

constexpr size_t MAX_LISTED = 32;

// The names of a directory listing.
char names[NAMES_SIZE];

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

}  // namespace

// What the by-id links lead to, every /dev/ttyUSB* and /dev/ttyACM*, and
// the /dev/ttyS* with a UART.
void list_serial_devices(char *first, size_t first_size)
{
    static char listed[MAX_LISTED][64];
    size_t count = 0;
    first[0] = '\0';
    int n = system_list("/dev/serial/by-id", names, sizeof names);
    const char *name = names;
    for (int i = 0; i < n && count < MAX_LISTED; ++i, name = next_name(name)) {
        char path[DEVICE_PATH_SIZE];
        char resolved[DEVICE_PATH_SIZE];
        format_to(path, sizeof path, "/dev/serial/by-id/%s", name);
        if (system_resolve(path, resolved, sizeof resolved) && !is_listed(listed, count, base_name(resolved)))
            format_to(listed[count++], sizeof listed[0], "%s", base_name(resolved));
    }
    n = system_list("/dev", names, sizeof names);
    name = names;
    for (int i = 0; i < n && count < MAX_LISTED; ++i, name = next_name(name)) {
        unsigned long type = 0;
        bool serial = starts_with(name, "ttyUSB") || starts_with(name, "ttyACM") ||
                      (starts_with(name, "ttyS") && has_uart(name, &type));
        if (serial && !is_listed(listed, count, name))
            format_to(listed[count++], sizeof listed[0], "%s", name);
    }
    qsort(listed, count, sizeof listed[0], [](const void *a, const void *b) {
        return strcmp(static_cast<const char *>(a), static_cast<const char *>(b));
    });
    if (count == 0) {
        verdict_detail("there is no serial device here");
        return;
    }
    verdict_detail("the serial devices here:");
    for (size_t i = 0; i < count; ++i) {
        device_facts d{};
        char path[DEVICE_PATH_SIZE];
        format_to(path, sizeof path, "/dev/%s", listed[i]);
        examine_device_path(path, &d);
        char text[DEVICE_TEXT_SIZE + 64];
        describe_device(d, text, sizeof text);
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
        const char *device = next_name(name);
        verdict_detail("  %s (%s)", name, device);
        if (first[0] == '\0')
            format_to(first, first_size, "%s", name + 3);
        name = next_name(device);
    }
}
