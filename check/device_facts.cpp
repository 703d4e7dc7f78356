/*
 * Gathers what can be learned about a serial port without opening it, and words it for a person.
 * examine_device turns the port name into a device path and passes it to examine_device_path,
 * which follows links, classifies the node and has the driver and USB ids read from sysfs.
 * describe_device makes text of the filled struct, but asks sysfs again for the UART type.
 * find_usb_serial_chips stands apart and walks the USB bus itself; its listings go into static
 * buffers, so two calls must not overlap.
 */
#include "check/device_facts.h"

#include <cstring>

#include "check/system_files.h"
#include "platform/port_name.h"

namespace {

// Major numbers of the Unix98 pseudo-terminal slaves.
constexpr uint32_t PTY_SLAVE_MAJOR_FIRST = 136;
constexpr uint32_t PTY_SLAVE_MAJOR_LAST = 143;

// USB serial chips K-line interfaces are built on.
struct usb_chip {
    uint16_t vendor;
    uint16_t product;
    const char *name;
};
// Both ids must match, since one vendor id spans several chips: 0x1a86 covers the CH340, CH341 and
// CH9102. A chip missing here is still examined as a port, but find_usb_serial_chips passes it
// over.
const usb_chip USB_SERIAL_CHIPS[] = {
    {0x0403, 0x6001, "FTDI FT232R"}, {0x0403, 0x6010, "FTDI FT2232"}, {0x0403, 0x6011, "FTDI FT4232"},
    {0x0403, 0x6014, "FTDI FT232H"}, {0x0403, 0x6015, "FTDI FT-X"},   {0x1a86, 0x7523, "CH340"},
    {0x1a86, 0x7522, "CH340"},       {0x1a86, 0x5523, "CH341"},       {0x1a86, 0x55d4, "CH9102"},
    {0x10c4, 0xea60, "CP210x"},      {0x10c4, 0xea70, "CP2105"},      {0x10c4, 0xea71, "CP2108"},
    {0x067b, 0x2303, "PL2303"},      {0x067b, 0x23a3, "PL2303"},      {0x067b, 0x23c3, "PL2303G"},
    {0x067b, 0x23d3, "PL2303G"},     {0x067b, 0x23e3, "PL2303G"},     {0x067b, 0x23f3, "PL2303G"},
};

// The USB device a sysfs device sits on: the nearest directory upward that
// has a vendor id. Its path goes into usb.
bool usb_device_of(const char *sys_device, char *usb, size_t size)
{
    char at[DEVICE_PATH_SIZE];
    format_to(at, sizeof at, "%s", sys_device);
    // Tries the directory itself and up to three parents. From .../1-2/1-2:1.0/ttyUSB0 the first
    // two tries find no idVendor, and the third, at 1-2, does.
    for (int up = 0; up < 4; ++up) {
        char vendor[DEVICE_PATH_SIZE + 16];
        format_to(vendor, sizeof vendor, "%s/idVendor", at);
        unsigned long id = 0;
        if (read_number(vendor, 16, &id)) {
            format_to(usb, size, "%s", at);
            return true;
        }
        char *slash = strrchr(at, '/');
        // Stops before the path is cut down to an empty string.
        if (slash == nullptr || slash == at)
            return false;
        *slash = '\0';
    }
    return false;
}

// The driver and USB ids of /sys/class/tty/<kernel_name>.
void examine_adapter(device_facts *device)
{
    char path[DEVICE_PATH_SIZE];
    char resolved[DEVICE_PATH_SIZE];
    format_to(path, sizeof path, "/sys/class/tty/%s/device/driver", device->kernel_name);
    // The driver entry is a link, and the last part of its target is the driver's name. When it
    // does not resolve, driver stays empty and the USB ids are still looked for.
    if (system_resolve(path, resolved, sizeof resolved))
        format_to(device->driver, sizeof device->driver, "%s", base_name(resolved));
    format_to(path, sizeof path, "/sys/class/tty/%s/device", device->kernel_name);
    char usb[DEVICE_PATH_SIZE];
    // A port with no USB device above it ends here, with usb false and the driver name kept.
    if (!system_resolve(path, resolved, sizeof resolved) || !usb_device_of(resolved, usb, sizeof usb))
        return;
    char attribute[DEVICE_PATH_SIZE + 16];
    unsigned long vendor = 0;
    unsigned long product = 0;
    format_to(attribute, sizeof attribute, "%s/idVendor", usb);
    read_number(attribute, 16, &vendor);
    format_to(attribute, sizeof attribute, "%s/idProduct", usb);
    read_number(attribute, 16, &product);
    device->usb = true;
    device->vendor = static_cast<uint16_t>(vendor);
    device->product = static_cast<uint16_t>(product);
    format_to(attribute, sizeof attribute, "%s/product", usb);
    // The device's own product string comes first, then the chip table's name. If both are missing
    // the name is empty, and describe_device says "USB serial".
    if (!read_value(attribute, device->product_name, sizeof device->product_name)) {
        const char *chip = usb_serial_chip_name(device->vendor, device->product);
        format_to(device->product_name, sizeof device->product_name, "%s", chip != nullptr ? chip : "");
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

// Each USB device's listing, and the listings of its interfaces.
char names[NAMES_SIZE];
// Kept apart from names, which the outer loop is still stepping through while this one is refilled
// for each chip.
char inner_names[NAMES_SIZE];

}  // namespace

const char *usb_serial_chip_name(uint16_t vendor, uint16_t product)
{
    for (const usb_chip &chip : USB_SERIAL_CHIPS)
        if (chip.vendor == vendor && chip.product == product)
            return chip.name;
    return nullptr;
}

// Type 0 means the kernel made the ttyS node but found no UART for it. An unreadable type counts
// as none too, so *type is meaningful only when this returns true.
bool has_uart(const char *kernel_name, unsigned long *type)
{
    char path[DEVICE_PATH_SIZE];
    format_to(path, sizeof path, "/sys/class/tty/%s/type", kernel_name);
    return read_number(path, 10, type) && *type != 0;
}

// Does not clear the struct or set tree and named, so the caller passes a zeroed one. For a path
// that leads nowhere, only path and exists are settled.
void examine_device_path(const char *path, device_facts *device)
{
    format_to(device->path, sizeof device->path, "%s", path);
    device->exists = system_stat(path, &device->node);
    if (!device->exists)
        return;
    if (!system_resolve(path, device->real, sizeof device->real))
        format_to(device->real, sizeof device->real, "%s", path);
    // sysfs knows the device by this name, not by the link: a /dev/serial/by-id/ path that
    // resolves to /dev/ttyUSB0 gives "ttyUSB0".
    format_to(device->kernel_name, sizeof device->kernel_name, "%s", base_name(device->real));
    device->pseudo_terminal = device->node.kind == NODE_CHAR_DEVICE &&
                              device->node.device_major >= PTY_SLAVE_MAJOR_FIRST &&
                              device->node.device_major <= PTY_SLAVE_MAJOR_LAST;
    unsigned long type = 0;
    // The name is tested first because has_uart also fails where there is no type file, which
    // would mark other devices as ports without a UART.
    device->no_uart = starts_with(device->kernel_name, "ttyS") && !has_uart(device->kernel_name, &type);
    if (device->node.kind == NODE_CHAR_DEVICE && !device->pseudo_terminal)
        examine_adapter(device);
}

// The order of the cases matters: a computer's UART may have a driver name too, so it is tested
// before the plain driver case, or its type would not be shown.
void describe_device(const device_facts &device, char *text, size_t size)
{
    unsigned long type = 0;
    if (device.usb)
        format_to(text, size, "%s (USB %04x:%04x, driver %s)",
                  device.product_name[0] ? device.product_name : "USB serial", device.vendor, device.product,
                  device.driver[0] ? device.driver : "none");
    else if (starts_with(device.kernel_name, "ttyS") && has_uart(device.kernel_name, &type))
        format_to(text, size, "a serial port of the computer (%s)", uart_name(type));
    else if (device.driver[0] != '\0')
        format_to(text, size, "driver %s", device.driver);
    else
        format_to(text, size, "a serial device");
}

// port_name must begin with the port prefix, because its length is skipped unchecked.
void examine_device(const char *port_name, device_facts *device)
{
    *device = device_facts{};
    device->tree = system_kind() == SYSTEM_FILE_TREE;
    if (!device->tree) {
        // "\\.\com3" is COM3.
        format_to(device->path, sizeof device->path, "COM%s", port_name + PORT_NAME_PREFIX_LENGTH);
        device->named = true;
        // Set without asking the system, so on Windows this is no proof that the port is there.
        device->exists = true;
        return;
    }
    char path[DEVICE_PATH_SIZE];
    device->named = serial_map_port_name(port_name, path, sizeof path) == SERIAL_NAME_DEVICE;
    // A name that maps to no device still leaves its text in path for messages, with exists false.
    if (!device->named) {
        format_to(device->path, sizeof device->path, "%s", port_name + PORT_NAME_PREFIX_LENGTH);
        return;
    }
    examine_device_path(path, device);
}

int find_usb_serial_chips(char *orphan, size_t size)
{
    // On failure orphan is left unwritten, so the caller must check for -1 before reading it.
    int n = system_list("/sys/bus/usb/devices", names, sizeof names);
    if (n < 0)
        return -1;
    // Each USB device (not its interfaces, whose names have a colon) that
    // is a serial chip, and whether a tty sits on one of its interfaces.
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
        read_number(path, 16, &product);
        const char *chip = usb_serial_chip_name(static_cast<uint16_t>(vendor), static_cast<uint16_t>(product));
        if (chip == nullptr)
            continue;
        // Counted with or without a tty, so the result is the number of known chips, not of
        // orphans.
        ++chips;
        bool has_tty = false;
        format_to(path, sizeof path, "/sys/bus/usb/devices/%s", name);
        int entries = system_list(path, inner_names, sizeof inner_names);
        const char *entry = inner_names;
        for (int k = 0; k < entries && !has_tty; ++k, entry = next_name(entry)) {
            if (strchr(entry, ':') == nullptr)
                continue;
            char interface[DEVICE_PATH_SIZE * 2];
            static char below[4096];
            format_to(interface, sizeof interface, "/sys/bus/usb/devices/%s/%s", name, entry);
            int inside = system_list(interface, below, sizeof below);
            const char *item = below;
            // USB serial drivers put ttyUSB0 directly in the interface's directory, while cdc_acm
            // has a "tty" directory there with ttyACM0 inside, hence the exact match on "tty".
            for (int m = 0; m < inside; ++m, item = next_name(item))
                if (starts_with(item, "ttyUSB") || starts_with(item, "ttyACM") || strcmp(item, "tty") == 0)
                    has_tty = true;
        }
        // Only the first chip without a tty is kept; later ones just add to the count.
        if (!has_tty && orphan[0] == '\0')
            format_to(orphan, size, "%s (USB %04lx:%04lx)", chip, vendor, product);
    }
    return chips;
}
