// The system's answers on Windows: the COM ports the registry lists and the
// latency timer the FTDI driver keeps for one. Windows has no tree of
// device files to read.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/system.h"
#include "platform/win32.h"

namespace {

constexpr size_t NAME_SIZE = 256;
constexpr int MAX_PORTS = 64;

struct com_port {
    char name[16];
    char device[NAME_SIZE];
};
com_port ports[MAX_PORTS];

// The number of "COMn", 0 for any other name.
unsigned long com_number(const char *name)
{
    if (_strnicmp(name, "COM", 3) != 0 || name[3] < '1' || name[3] > '9') {
        return 0;
    }
    char *end = nullptr;
    unsigned long n = strtoul(name + 3, &end, 10);
    return *end == '\0' ? n : 0;
}

int find_port(int count, const char *name)
{
    for (int i = 0; i < count; ++i) {
        if (_stricmp(ports[i].name, name) == 0) {
            return i;
        }
    }
    return -1;
}

int add_port(int count, const char *name, const char *device)
{
    if (count == MAX_PORTS || com_number(name) == 0 || find_port(count, name) >= 0) {
        return count;
    }
    snprintf(ports[count].name, sizeof ports[count].name, "%s", name);
    snprintf(ports[count].device, sizeof ports[count].device, "%s", device);
    return count + 1;
}

// HARDWARE\DEVICEMAP\SERIALCOMM: one value a port, named by its device,
// holding its COM name.
int ports_from_registry(int count)
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return count;
    }
    for (DWORD index = 0;; ++index) {
        char device[NAME_SIZE];
        BYTE name[NAME_SIZE];
        DWORD device_size = sizeof device;
        DWORD name_size = sizeof name - 1;
        DWORD type = 0;
        LONG result = RegEnumValueA(key, index, device, &device_size, nullptr, &type, name, &name_size);
        if (result == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (result != ERROR_SUCCESS || type != REG_SZ) {
            continue;
        }
        name[name_size] = '\0';
        count = add_port(count, reinterpret_cast<const char *>(name), device);
    }
    RegCloseKey(key);
    return count;
}

// Every COMn the system knows as a DOS device name, with its target.
int ports_from_dos_devices(int count)
{
    static char names[64 * 1024];
    DWORD length = QueryDosDeviceA(nullptr, names, sizeof names);
    for (DWORD at = 0; at < length && names[at] != '\0'; at += static_cast<DWORD>(strlen(names + at)) + 1) {
        const char *name = names + at;
        if (com_number(name) == 0) {
            continue;
        }
        char target[NAME_SIZE] = "";
        if (QueryDosDeviceA(name, target, sizeof target) == 0) {
            target[0] = '\0';
        }
        count = add_port(count, name, target);
    }
    return count;
}

int by_number(const void *a, const void *b)
{
    unsigned long x = com_number(static_cast<const com_port *>(a)->name);
    unsigned long y = com_number(static_cast<const com_port *>(b)->name);
    return x < y ? -1 : x > y ? 1 : 0;
}

bool read_string(HKEY key, const char *name, char *text, DWORD size)
{
    DWORD type = 0;
    DWORD got = size - 1;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE *>(text), &got) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return false;
    }
    text[got < size ? got : size - 1] = '\0';
    return true;
}

// One instance of an FTDI device: its "Device Parameters" name the port
// and hold the timer.
bool instance_latency(HKEY instance, const char *com, uint32_t *ms)
{
    HKEY parameters;
    if (RegOpenKeyExA(instance, "Device Parameters", 0, KEY_READ, &parameters) != ERROR_SUCCESS) {
        return false;
    }
    char port[NAME_SIZE];
    DWORD value = 0;
    DWORD size = sizeof value;
    DWORD type = 0;
    bool found = read_string(parameters, "PortName", port, sizeof port) && _stricmp(port, com) == 0 &&
                 RegQueryValueExA(parameters, "LatencyTimer", nullptr, &type, reinterpret_cast<BYTE *>(&value),
                                  &size) == ERROR_SUCCESS &&
                 type == REG_DWORD;
    RegCloseKey(parameters);
    if (found) {
        *ms = value;
    }
    return found;
}

}  // namespace

int system_kind() { return SYSTEM_WINDOWS; }

bool system_stat(const char *, system_node *) { return false; }
bool system_read_link(const char *, char *, size_t) { return false; }
bool system_resolve(const char *, char *, size_t) { return false; }
bool system_read_file(const char *, char *, size_t) { return false; }
int system_list(const char *, char *, size_t) { return -1; }

int system_com_ports(char *pairs, size_t size)
{
    int count = ports_from_dos_devices(ports_from_registry(0));
    qsort(ports, static_cast<size_t>(count), sizeof ports[0], by_number);
    size_t used = 0;
    int listed = 0;
    for (int i = 0; i < count; ++i) {
        size_t name_length = strlen(ports[i].name) + 1;
        size_t device_length = strlen(ports[i].device) + 1;
        if (used + name_length + device_length > size) {
            break;
        }
        memcpy(pairs + used, ports[i].name, name_length);
        memcpy(pairs + used + name_length, ports[i].device, device_length);
        used += name_length + device_length;
        ++listed;
    }
    return listed;
}

// The FTDI driver's devices: Enum\FTDIBUS\<ids>\<instance>.
bool system_com_latency_timer(const char *com, uint32_t *ms)
{
    HKEY bus;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS", 0, KEY_READ, &bus) !=
        ERROR_SUCCESS) {
        return false;
    }
    bool found = false;
    char device_name[NAME_SIZE];
    for (DWORD d = 0; !found && RegEnumKeyA(bus, d, device_name, sizeof device_name) == ERROR_SUCCESS; ++d) {
        HKEY device;
        if (RegOpenKeyExA(bus, device_name, 0, KEY_READ, &device) != ERROR_SUCCESS) {
            continue;
        }
        char instance_name[NAME_SIZE];
        for (DWORD i = 0; !found && RegEnumKeyA(device, i, instance_name, sizeof instance_name) == ERROR_SUCCESS; ++i) {
            HKEY instance;
            if (RegOpenKeyExA(device, instance_name, 0, KEY_READ, &instance) == ERROR_SUCCESS) {
                found = instance_latency(instance, com, ms);
                RegCloseKey(instance);
            }
        }
        RegCloseKey(device);
    }
    RegCloseKey(bus);
    return found;
}

// Not every Windows console shows colour sequences (wine's shows them as
// text), and the console's own colours would need its screen handle: the
// report stays plain.
bool system_output_in_colour() { return false; }
