// The system's answers on Windows: the COM ports the registry lists, the
// latency timer the FTDI driver keeps for one and whether its driver
// started. Windows has no tree of device files to read.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/system.h"
#include "platform/win32.h"

// After windows.h: the device installer's list of present ports and the
// state of their device nodes; initguid first, so the port class's GUID is
// defined here.
#include <initguid.h>

#include <cfgmgr32.h>
#include <devguid.h>
#include <setupapi.h>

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

// The FTDI devices present now: the driver's service lists them under its
// Enum key ("Count", then "0", "1", ... naming each instance). False when
// the key is not there, so which are present cannot be told.
bool present_latency(const char *com, uint32_t *ms, bool *found)
{
    HKEY list;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\FTDIBUS\\Enum", 0, KEY_READ, &list) !=
        ERROR_SUCCESS) {
        return false;
    }
    DWORD count = 0;
    DWORD size = sizeof count;
    DWORD type = 0;
    if (RegQueryValueExA(list, "Count", nullptr, &type, reinterpret_cast<BYTE *>(&count), &size) != ERROR_SUCCESS ||
        type != REG_DWORD) {
        count = 0;
    }
    *found = false;
    for (DWORD i = 0; i < count && !*found; ++i) {
        char name[16];
        char instance_path[NAME_SIZE];
        snprintf(name, sizeof name, "%lu", static_cast<unsigned long>(i));
        if (!read_string(list, name, instance_path, sizeof instance_path)) {
            continue;
        }
        char path[NAME_SIZE + 64];
        snprintf(path, sizeof path, "SYSTEM\\CurrentControlSet\\Enum\\%s", instance_path);
        HKEY instance;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &instance) == ERROR_SUCCESS) {
            *found = instance_latency(instance, com, ms);
            RegCloseKey(instance);
        }
    }
    RegCloseKey(list);
    return true;
}

// Every FTDI device the registry keeps, Enum\FTDIBUS\<ids>\<instance>, the
// unplugged ones too: the largest timer of those with this COM name.
bool largest_kept_latency(const char *com, uint32_t *ms)
{
    HKEY bus;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS", 0, KEY_READ, &bus) !=
        ERROR_SUCCESS) {
        return false;
    }
    bool found = false;
    char device_name[NAME_SIZE];
    for (DWORD d = 0; RegEnumKeyA(bus, d, device_name, sizeof device_name) == ERROR_SUCCESS; ++d) {
        HKEY device;
        if (RegOpenKeyExA(bus, device_name, 0, KEY_READ, &device) != ERROR_SUCCESS) {
            continue;
        }
        char instance_name[NAME_SIZE];
        for (DWORD i = 0; RegEnumKeyA(device, i, instance_name, sizeof instance_name) == ERROR_SUCCESS; ++i) {
            HKEY instance;
            uint32_t value = 0;
            if (RegOpenKeyExA(device, instance_name, 0, KEY_READ, &instance) == ERROR_SUCCESS) {
                if (instance_latency(instance, com, &value) && (!found || value > *ms)) {
                    *ms = value;
                    found = true;
                }
                RegCloseKey(instance);
            }
        }
        RegCloseKey(device);
    }
    RegCloseKey(bus);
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

bool system_com_latency_timer(const char *com, uint32_t *ms)
{
    bool found = false;
    if (present_latency(com, ms, &found)) {
        return found;
    }
    return largest_kept_latency(com, ms);
}

// The ports the Device Manager shows that are there now: the one with this
// COM name, and whether its device node has a problem.
bool system_com_port_problem(const char *com, uint32_t *code)
{
    HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool found = false;
    SP_DEVINFO_DATA info;
    info.cbSize = sizeof info;
    for (DWORD i = 0; !found && SetupDiEnumDeviceInfo(set, i, &info); ++i) {
        HKEY parameters = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (parameters == INVALID_HANDLE_VALUE) {
            continue;
        }
        char port[NAME_SIZE];
        const bool named = read_string(parameters, "PortName", port, sizeof port) && _stricmp(port, com) == 0;
        RegCloseKey(parameters);
        ULONG status = 0;
        ULONG problem = 0;
        if (named && CM_Get_DevNode_Status(&status, &problem, info.DevInst, 0) == CR_SUCCESS &&
            (status & DN_HAS_PROBLEM) != 0) {
            *code = problem;
            found = true;
        }
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
}

// Not every Windows console shows colour sequences (wine's shows them as
// text), and the console's own colours would need its screen handle: the
// report stays plain.
bool system_output_in_colour() { return false; }
