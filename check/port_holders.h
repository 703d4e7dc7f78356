// Who holds a port, looked for before it is opened, by the console and by
// the check alike: every process with the device open (its descriptors
// under /proc, matched by the device number, not by name), a lock on it
// (/proc/locks), the UUCP lock files of minicom and kin, a login on it, and
// whether it is the kernel's console. On a pseudo-terminal the process that
// holds the master is the line's other side, not a holder. On Windows the
// system opens a COM port exclusively, and nothing is looked for.
#pragma once

#include <cstddef>
#include <cstdint>

#include "check/device_facts.h"

constexpr size_t MAX_HOLDERS = 8;
constexpr size_t PROCESS_NAME_SIZE = 64;

struct port_holder {
    uint32_t pid;
    char name[PROCESS_NAME_SIZE];  // its "comm"; "?" when it cannot be read
    bool by_lock_file;             // known only by its lock file: its open files cannot be seen
};

struct port_holders {
    bool looked;        // a tty on a tree of device files: every field below is an answer
    bool own_terminal;  // the terminal this runs in, which its open refuses
    bool kernel_console;
    int count;
    port_holder holder[MAX_HOLDERS];
    bool more;          // further holders than fit
    int login;          // the holder that is a login (getty), -1 for none
    int unseen;         // processes whose open files this user may not read
    uint32_t line_pid;  // a pseudo-terminal's master holder, the line's other side; 0 for none
    char line_name[PROCESS_NAME_SIZE];
    // A UUCP lock file of the device; empty for none. Its pid, 0 when the
    // file names none; stale when that pid no longer runs or does not
    // have the device open.
    char lock_file[DEVICE_PATH_SIZE];
    uint32_t lock_pid;
    bool lock_stale;
};

// Looks for everything above on the device examined; found->looked is
// false where nothing can be looked for (Windows, no device, no tty).
void find_port_holders(const device_facts &device, port_holders *found);
// True when the port must not be used: a holder, or the kernel's console.
bool port_is_held(const port_holders &found);

// Why a held port is held, in lower case for the middle of a line: "it is
// the kernel's console", "a login is on it: getty (pid 812)" or "in use by
// minicom (pid 4242) and others".
void port_held_reason(const port_holders &found, char *why, size_t size);
// True when /sys/class/tty/console/active ("tty0 ttyS0") lists the device:
// the kernel's console, which is not to be opened.
bool is_kernel_console(const device_facts &device);

// The name of process pid (its "comm"); false when there is none.
bool process_name(uint32_t pid, char *name, size_t size);
// A running process of that name; its id into *pid.
bool process_running(const char *wanted, uint32_t *pid);
