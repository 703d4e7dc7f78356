#include "check/port_holders.h"

#include <cstdlib>
#include <cstring>

#include "check/system_files.h"
#include "platform/system.h"

namespace {

// The names of a directory listing, and of one inside it.
char names[NAMES_SIZE];
char inner_names[NAMES_SIZE];

bool is_number(const char *text)
{
    if (*text == '\0')
        return false;
    for (; *text != '\0'; ++text)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}

// One line of /proc/locks: "1: FLOCK  ADVISORY  WRITE 812 00:05:1234 0 EOF",
// the holder's pid and the file as the file system's major and minor
// (hex) and the inode.
struct lock_entry {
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
        at += strspn(at, " ");
        at += strcspn(at, " ");
    }
    char *end = nullptr;
    lock->pid = static_cast<uint32_t>(strtoul(at, &end, 10));
    if (end == at || *end != ' ')
        return false;
    at = end + strspn(end, " ");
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

}  // namespace

bool process_name(uint32_t pid, char *name, size_t size)
{
    char path[64];
    format_to(path, sizeof path, "/proc/%u/comm", static_cast<unsigned>(pid));
    return read_value(path, name, size);
}

bool process_running(const char *wanted, uint32_t *pid)
{
    int n = system_list("/proc", names, sizeof names);
    const char *name = names;
    for (int i = 0; i < n; ++i, name = next_name(name)) {
        char comm[64];
        if (is_number(name) && process_name(static_cast<uint32_t>(strtoul(name, nullptr, 10)), comm, sizeof comm) &&
            strcmp(comm, wanted) == 0) {
            *pid = static_cast<uint32_t>(strtoul(name, nullptr, 10));
            return true;
        }
    }
    return false;
}

bool holder_of(const device_facts &device, uint32_t *pid)
{
    static char locks[32768];
    if (system_read_file("/proc/locks", locks, sizeof locks)) {
        for (char *line = locks; *line != '\0';) {
            char *end = line + strcspn(line, "\n");
            const bool last = *end == '\0';
            *end = '\0';
            lock_entry lock{};
            if (strstr(line, "->") == nullptr && parse_lock(line, &lock) &&
                lock.file_system_major == device.node.file_system_major &&
                lock.file_system_minor == device.node.file_system_minor && lock.inode == device.node.inode) {
                *pid = lock.pid;
                return true;
            }
            if (last)
                break;
            line = end + 1;
        }
    }
    char self[32] = "";
    system_read_link("/proc/self", self, sizeof self);
    int n = system_list("/proc", names, sizeof names);
    const char *name = names;
    for (int i = 0; i < n; ++i, name = next_name(name)) {
        if (!is_number(name) || strcmp(name, self) == 0)
            continue;
        char fd_dir[64];
        format_to(fd_dir, sizeof fd_dir, "/proc/%s/fd", name);
        int fds = system_list(fd_dir, inner_names, sizeof inner_names);
        const char *fd = inner_names;
        for (int k = 0; k < fds; ++k, fd = next_name(fd)) {
            char link[DEVICE_PATH_SIZE + 64];
            char target[DEVICE_PATH_SIZE];
            format_to(link, sizeof link, "%s/%s", fd_dir, fd);
            if (system_read_link(link, target, sizeof target) && strcmp(target, device.real) == 0) {
                *pid = static_cast<uint32_t>(strtoul(name, nullptr, 10));
                return true;
            }
        }
    }
    return false;
}
