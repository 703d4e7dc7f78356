#include "check/port_holders.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "check/system_files.h"
#include "platform/system.h"

namespace {

// The names of a directory listing, and of one inside it.
char names[NAMES_SIZE];
char inner_names[NAMES_SIZE];

// Major numbers of the Unix98 pseudo-terminal slaves, and the master's
// multiplexer /dev/ptmx (5:2).
constexpr uint32_t PTY_SLAVE_MAJOR_FIRST = 136;
constexpr uint32_t PTMX_MAJOR = 5;
constexpr uint32_t PTMX_MINOR = 2;
// The kernel's thread keeper: its children are the kernel's threads, which
// hold no files.
constexpr uint32_t KTHREADD_PID = 2;

// The programs that put a login on a terminal.
const char *const LOGIN_PROGRAMS[] = {"agetty", "getty", "mingetty", "mgetty", "uugetty", "fbgetty", "login"};

// Where UUCP-style lock files are kept (often one folder, linked).
const char *const LOCK_FOLDERS[] = {"/run/lock", "/var/lock"};

bool is_number(const char *text)
{
    if (*text == '\0')
        return false;
    for (; *text != '\0'; ++text)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}

uint32_t pid_of(const char *name) { return static_cast<uint32_t>(strtoul(name, nullptr, 10)); }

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

bool is_login_program(const char *name)
{
    for (const char *login : LOGIN_PROGRAMS)
        if (strcmp(name, login) == 0)
            return true;
    return false;
}

// The device itself, by whatever path: the same device number, and for a
// pseudo-terminal the same devpts (another instance numbers its own from
// 0 too).
bool same_device(const device_facts &device, const system_node &node)
{
    return node.kind == NODE_CHAR_DEVICE && node.device_major == device.node.device_major &&
           node.device_minor == device.node.device_minor &&
           (!device.pseudo_terminal || (node.file_system_major == device.node.file_system_major &&
                                        node.file_system_minor == device.node.file_system_minor));
}

// The pty a /dev/ptmx descriptor serves, from its fdinfo's "tty-index:".
bool master_index(const char *pid, const char *fd, unsigned long *index)
{
    char path[64];
    char info[1024];
    format_to(path, sizeof path, "/proc/%s/fdinfo/%s", pid, fd);
    if (!system_read_file(path, info, sizeof info))
        return false;
    const char *line = strstr(info, "tty-index:");
    if (line == nullptr || (line != info && line[-1] != '\n'))
        return false;
    char *end = nullptr;
    line += strlen("tty-index:");
    *index = strtoul(line, &end, 10);
    return end != line;
}

// What the process's descriptors hold of the device: 1 the device, 2 the
// master of the pseudo-terminal (both bits when both); -1 when they cannot
// be read.
constexpr int HOLDS_DEVICE = 1;
constexpr int HOLDS_MASTER = 2;
int what_process_holds(const device_facts &device, const char *pid, unsigned long pty_index)
{
    char fd_dir[64];
    format_to(fd_dir, sizeof fd_dir, "/proc/%s/fd", pid);
    const int fds = system_list(fd_dir, inner_names, sizeof inner_names);
    if (fds < 0)
        return -1;
    int holds = 0;
    const char *fd = inner_names;
    for (int k = 0; k < fds; ++k, fd = next_name(fd)) {
        char link[128];
        char target[DEVICE_PATH_SIZE];
        format_to(link, sizeof link, "%s/%s", fd_dir, fd);
        // Sockets, pipes and the like name no file ("socket:[123]").
        if (!system_read_link(link, target, sizeof target) || target[0] != '/')
            continue;
        system_node node{};
        if (!system_stat(link, &node) || node.kind != NODE_CHAR_DEVICE)
            continue;
        unsigned long index = 0;
        if (same_device(device, node))
            holds |= HOLDS_DEVICE;
        else if (device.pseudo_terminal && node.device_major == PTMX_MAJOR && node.device_minor == PTMX_MINOR &&
                 master_index(pid, fd, &index) && index == pty_index)
            holds |= HOLDS_MASTER;
    }
    return holds;
}

// A kernel thread, or pid 2 itself: no files of a program.
bool is_kernel_thread(const char *pid)
{
    if (pid_of(pid) == KTHREADD_PID)
        return true;
    char path[64];
    char status[2048];
    format_to(path, sizeof path, "/proc/%s/status", pid);
    if (!system_read_file(path, status, sizeof status))
        return false;
    const char *ppid = strstr(status, "\nPPid:");
    return ppid != nullptr && strtoul(ppid + strlen("\nPPid:"), nullptr, 10) == KTHREADD_PID;
}

void add_holder(port_holders *found, uint32_t pid, bool by_lock_file)
{
    for (int i = 0; i < found->count; ++i)
        if (found->holder[i].pid == pid)
            return;
    if (found->count == static_cast<int>(MAX_HOLDERS)) {
        found->more = true;
        return;
    }
    port_holder &h = found->holder[found->count];
    h.pid = pid;
    h.by_lock_file = by_lock_file;
    if (!process_name(pid, h.name, sizeof h.name))
        format_to(h.name, sizeof h.name, "?");
    if (found->login < 0 && is_login_program(h.name))
        found->login = found->count;
    ++found->count;
}

// The processes with a lock on the device's file: /proc/locks names them
// whoever they are.
void find_locks(const device_facts &device, port_holders *found)
{
    static char locks[32768];
    if (!system_read_file("/proc/locks", locks, sizeof locks))
        return;
    for (char *line = locks; *line != '\0';) {
        char *end = line + strcspn(line, "\n");
        const bool last = *end == '\0';
        *end = '\0';
        lock_entry lock{};
        if (strstr(line, "->") == nullptr && parse_lock(line, &lock) &&
            lock.file_system_major == device.node.file_system_major &&
            lock.file_system_minor == device.node.file_system_minor && lock.inode == device.node.inode)
            add_holder(found, lock.pid, false);
        if (last)
            break;
        line = end + 1;
    }
}

// Every process's descriptors.
void find_open_files(const device_facts &device, port_holders *found, unsigned long pty_index)
{
    char self[32] = "";
    system_read_link("/proc/self", self, sizeof self);
    const int n = system_list("/proc", names, sizeof names);
    const char *name = names;
    for (int i = 0; i < n; ++i, name = next_name(name)) {
        if (!is_number(name) || strcmp(name, self) == 0)
            continue;
        const int holds = what_process_holds(device, name, pty_index);
        if (holds < 0) {
            char comm[PROCESS_NAME_SIZE];
            // Gone since the listing, or a kernel thread: nothing unseen.
            if (process_name(pid_of(name), comm, sizeof comm) && !is_kernel_thread(name))
                ++found->unseen;
            continue;
        }
        if ((holds & HOLDS_MASTER) != 0) {
            // The line's other side, with whatever it keeps of the slave.
            if (found->line_pid == 0) {
                found->line_pid = pid_of(name);
                if (!process_name(found->line_pid, found->line_name, sizeof found->line_name))
                    format_to(found->line_name, sizeof found->line_name, "?");
            }
            continue;
        }
        if ((holds & HOLDS_DEVICE) != 0)
            add_holder(found, pid_of(name), false);
    }
}

// The pid a lock file holds: ten digits and a newline as most write it
// (HDB), blanks before; false for anything else.
bool lock_file_pid(const char *text, uint32_t *pid)
{
    text += strspn(text, " ");
    char *end = nullptr;
    const unsigned long value = strtoul(text, &end, 10);
    if (end == text || (*end != '\n' && *end != '\0') || value == 0 || value > 0xFFFFFFFFul)
        return false;
    *pid = static_cast<uint32_t>(value);
    return true;
}

// The UUCP lock file LCK..<name> in the lock folders; a running pid that
// was not seen with the device holds it by its lock.
void find_lock_file(const device_facts &device, port_holders *found, unsigned long pty_index)
{
    // "ttyUSB0"; for a pseudo-terminal the name after /dev/ with '/' as '_'.
    char device_name[DEVICE_PATH_SIZE];
    format_to(device_name, sizeof device_name, "%s",
              starts_with(device.real, "/dev/") ? device.real + strlen("/dev/") : device.kernel_name);
    for (char *slash = strchr(device_name, '/'); slash != nullptr; slash = strchr(slash, '/'))
        *slash = '_';
    for (const char *folder : LOCK_FOLDERS) {
        char path[DEVICE_PATH_SIZE + 16];
        char text[64];
        format_to(path, sizeof path, "%s/LCK..%s", folder, device_name);
        if (!system_read_file(path, text, sizeof text))
            continue;
        format_to(found->lock_file, sizeof found->lock_file, "%s", path);
        uint32_t pid = 0;
        if (!lock_file_pid(text, &pid))
            return;
        found->lock_pid = pid;
        char pid_text[16];
        format_to(pid_text, sizeof pid_text, "%u", static_cast<unsigned>(pid));
        char comm[PROCESS_NAME_SIZE];
        if (!process_name(pid, comm, sizeof comm)) {
            found->lock_stale = true;
            return;
        }
        // The line's other side first: a lock of its own made it a holder
        // for now.
        if (pid == found->line_pid) {
            found->lock_file[0] = '\0';
            return;
        }
        for (int i = 0; i < found->count; ++i)
            if (found->holder[i].pid == pid)
                return;
        if (what_process_holds(device, pid_text, pty_index) == 0) {
            // Its pid now belongs to a program without the device.
            found->lock_stale = true;
            return;
        }
        add_holder(found, pid, true);
        return;
    }
}

// The device is one of our standard streams: the open refuses it as the
// terminal this runs in, and its shell is no holder.
bool is_own_terminal(const device_facts &device)
{
    const char *const streams[] = {"/proc/self/fd/0", "/proc/self/fd/1", "/proc/self/fd/2"};
    for (const char *stream : streams) {
        system_node node{};
        if (system_stat(stream, &node) && same_device(device, node))
            return true;
    }
    return false;
}

// A tty: a pseudo-terminal, or a device the kernel lists among its ttys
// (/dev/null and other character devices are opened by everyone).
bool is_tty(const device_facts &device)
{
    if (device.pseudo_terminal)
        return true;
    char path[DEVICE_PATH_SIZE];
    system_node node{};
    format_to(path, sizeof path, "/sys/class/tty/%s", device.kernel_name);
    return device.kernel_name[0] != '\0' && system_stat(path, &node);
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
        char comm[PROCESS_NAME_SIZE];
        if (is_number(name) && process_name(pid_of(name), comm, sizeof comm) && strcmp(comm, wanted) == 0) {
            *pid = pid_of(name);
            return true;
        }
    }
    return false;
}

bool is_kernel_console(const device_facts &device)
{
    if (strcmp(device.kernel_name, "console") == 0)
        return true;
    char active[256];
    if (!system_read_file("/sys/class/tty/console/active", active, sizeof active))
        return false;
    for (char *word = active; *word != '\0';) {
        const size_t length = strcspn(word, " \t\n");
        if (length == strlen(device.kernel_name) && strncmp(word, device.kernel_name, length) == 0)
            return true;
        word += length;
        word += strspn(word, " \t\n");
    }
    return false;
}

void find_port_holders(const device_facts &device, port_holders *found)
{
    *found = port_holders{};
    found->login = -1;
    if (!device.tree || !device.exists || device.node.kind != NODE_CHAR_DEVICE || !is_tty(device))
        return;
    found->looked = true;
    if (is_own_terminal(device)) {
        found->own_terminal = true;
        return;
    }
    found->kernel_console = is_kernel_console(device);
    unsigned long pty_index = 0;
    if (device.pseudo_terminal)
        pty_index = (device.node.device_major - PTY_SLAVE_MAJOR_FIRST) * 256ul + device.node.device_minor;
    find_locks(device, found);
    find_open_files(device, found, pty_index);
    find_lock_file(device, found, pty_index);
    // The line's other side may hold a lock of its own on the slave.
    for (int i = 0; i < found->count; ++i) {
        if (found->holder[i].pid != found->line_pid)
            continue;
        memmove(&found->holder[i], &found->holder[i + 1],
                sizeof found->holder[0] * static_cast<size_t>(found->count - i - 1));
        --found->count;
        if (found->login == i)
            found->login = -1;
        else if (found->login > i)
            --found->login;
        break;
    }
}

bool port_is_held(const port_holders &found) { return found.count > 0 || found.kernel_console; }

void port_held_reason(const port_holders &found, char *why, size_t size)
{
    if (found.kernel_console)
        snprintf(why, size, "it is the kernel's console");
    else if (found.login >= 0)
        snprintf(why, size, "a login is on it: %s (pid %u)", found.holder[found.login].name,
                 static_cast<unsigned>(found.holder[found.login].pid));
    else
        snprintf(why, size, "in use by %s (pid %u)%s", found.holder[0].name, static_cast<unsigned>(found.holder[0].pid),
                 found.count > 1 ? " and others" : "");
}
