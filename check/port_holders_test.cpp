// Who holds a port, looked for before the open: the holders the search
// finds on a machine's /proc, /run/lock and /sys, and the busy line the
// check makes of them, with nothing opened when the port is held.
#include "check/port_holders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "check/device_test_support.h"

namespace {

// One machine and what the search must find on it. The loop compares each expected field with
// port_holders, so a case also fails on something extra, such as a holder or an unseen process it
// did not announce.
struct search_case {
    const char *name;
    const char *port;
    // Puts the case's processes, files and locks on top of linux_machine(). A plain function
    // pointer, so the lambdas in the table cannot capture anything and a case must spell out its
    // own pids and paths.
    void (*machine)();
    // Kept apart from holders because the two can differ: a kernel console is held although its
    // list of holders is empty.
    bool held;
    const char *holders;  // "name pid," for each
    int unseen;
    // The process on the pseudo-terminal's master side; 0 where there is none, as on a serial
    // port.
    uint32_t line_pid;
    // The lock file that was found, even if its pid is gone or unreadable. It is expected empty
    // when the file belongs to the line's other side, since the search then drops it.
    const char *lock_file;
    bool lock_stale;
};

// /proc/locks with an unrelated lock, then a lock of pid on the device.
void lock_of(const char *pid, const char *device)
{
    // The inode is taken from the device itself, because find_locks matches a lock by inode and
    // file system, never by path. The device must therefore exist before this is called.
    system_node node{};
    system_stat(device, &node);
    char locks[256];
    // The first line's fd:01 parses as hex to file system 253:1, so it must be passed over and the
    // search must go on to the second line. The second always states file system 00:05, so it can
    // match only a device whose node lies there.
    snprintf(locks, sizeof locks,
             "1: POSIX  ADVISORY  WRITE 640 fd:01:393226 0 EOF\n2: FLOCK  ADVISORY  WRITE %s 00:05:%llu 0 EOF\n", pid,
             static_cast<unsigned long long>(node.inode));
    fake_system_file("/proc/locks", locks);
}

// Flattens the holders into one string, so that a single comparison checks their number, order,
// names, pids and how they were found. A program known by its lock file alone reads "minicom 1500
// (lock file),".
std::string holders_text(const port_holders &found)
{
    std::string text;
    // The order is the order of discovery: locks first, then open descriptors, then the lock file.
    // An expected string with several holders depends on it.
    for (int i = 0; i < found.count; ++i)
        text += std::string(found.holder[i].name) + " " + std::to_string(found.holder[i].pid) +
                (found.holder[i].by_lock_file ? " (lock file)" : "") + ",";
    return text;
}

// Each case builds a machine, examines the port on it and runs the whole search, so the cases also
// cover how the three sources of holders work together.
TEST_F(CheckDevice, TheHolderSearchFindsEveryKindOfHolder)
{
    const search_case cases[] = {
        {"nobody", "/dev/ttyUSB0", [] {}, false, "", 0, 0, "", false},
        {"open by cat", "/dev/ttyUSB0",
         [] {
             process("1234", "cat");
             // A terminal that is a different device: the descriptor must not count, and the
             // search must go on to the next one.
             open_file("1234", "0", "/dev/pts/1");
             open_file("1234", "3", "/dev/ttyUSB0");
             // The link's target does not begin with '/', so it is skipped before any stat.
             open_file("1234", "4", "socket:[4711]");
         },
         true, "cat 1234,", 0, 0, "", false},
        // The device number decides, not the name it was opened by.
        {"open by another name", "/dev/ttyUSB0",
         [] {
             // The same major and minor as /dev/ttyUSB0 under a path outside /dev. As the port is
             // no pseudo-terminal, same_device leaves the file system out of the comparison.
             fake_system_device("/tmp/kline", 188, 0, 0, 0, 0600);
             process("1234", "picocom");
             open_file("1234", "3", "/tmp/kline");
         },
         true, "picocom 1234,", 0, 0, "", false},
        {"a file of the same name elsewhere is not it", "/dev/ttyUSB0",
         [] {
             // The name matches but the node is no character device, which same_device requires
             // before it looks at any number.
             fake_system_file("/home/alice/ttyUSB0", "");
             process("1234", "less");
             open_file("1234", "3", "/home/alice/ttyUSB0");
         },
         false, "", 0, 0, "", false},
        {"our own descriptors", "/dev/ttyUSB0", [] { open_file("4242", "5", "/dev/ttyUSB0"); }, false, "", 0, 0, "",
         false},
        {"gpsd", "/dev/ttyUSB0",
         [] {
             process("900", "gpsd");
             open_file("900", "7", "/dev/ttyUSB0");
         },
         true, "gpsd 900,", 0, 0, "", false},
        // /proc/locks names another user's process whose files are hidden.
        {"a lock by another user's process", "/dev/ttyUSB0",
         [] {
             system_node node{};
             system_stat("/dev/ttyUSB0", &node);
             char locks[128];
             snprintf(locks, sizeof locks, "2: FLOCK  ADVISORY  WRITE 812 00:05:%llu 0 EOF\n",
                      static_cast<unsigned long long>(node.inode));
             fake_system_file("/proc/locks", locks);
             // The pid is counted twice on purpose: find_locks lists it as a holder, then its
             // descriptors cannot be read and it adds 1 to unseen as well.
             other_users_process("812", "ModemManager");
         },
         true, "ModemManager 812,", 1, 0, "", false},
        // Found by its lock and by its descriptor: one holder.
        {"a lock and an open file of one process", "/dev/ttyUSB0",
         [] {
             // find_locks adds pid 812 first; the descriptor then leads to add_holder again, which
             // returns early on a pid it already has.
             lock_of("812", "/dev/ttyUSB0");
             process("812", "ModemManager");
             open_file("812", "9", "/dev/ttyUSB0");
         },
         true, "ModemManager 812,", 0, 0, "", false},
        {"a lock below another file's", "/dev/ttyUSB0",
         [] {
             lock_of("812", "/dev/ttyUSB0");
             // The process has a readable list of descriptors without the device in it, so the
             // lock alone makes it a holder and nothing is unseen.
             process("812", "picocom");
         },
         true, "picocom 812,", 0, 0, "", false},
        {"a holder and another program's lock file", "/dev/ttyUSB0",
         [] {
             process("88", "cat");
             open_file("88", "0", "/dev/ttyUSB0");
             // Pid 1500 is not among the holders yet and its descriptors cannot be read, so
             // what_process_holds gives -1. Only a 0 would make the lock file stale; with -1 the
             // pid is added as a holder by its lock file, after cat.
             fake_system_file("/run/lock/LCK..ttyUSB0", "      1500\n");
             other_users_process("1500", "minicom");
         },
         true, "cat 88,minicom 1500 (lock file),", 1, 0, "/run/lock/LCK..ttyUSB0", false},
        {"other users' processes cannot be seen", "/dev/ttyUSB0",
         [] {
             other_users_process("1", "systemd");
             other_users_process("700", "sshd");
             // A kernel thread holds no files: not counted.
             fake_system_file("/proc/3/comm", "kworker/0:0\n");
             // is_kernel_thread searches for "PPid:" with a newline before it, so the Name line
             // has to come first. The parent 2 is what keeps this pid out of the count.
             fake_system_file("/proc/3/status", "Name:\tkworker/0:0\nPPid:\t2\n");
             // With a readable list the thread would simply hold nothing; the test for a kernel
             // thread is reached only when the descriptors cannot be read. Unseen therefore stays
             // 2, for pids 1 and 700.
             fake_system_unreadable("/proc/3/fd");
         },
         false, "", 2, 0, "", false},
        {"the lock file of a running program", "/dev/ttyUSB0",
         [] {
             // Six blanks and four digits fill the ten columns of the HDB format; lock_file_pid
             // skips the blanks and needs a newline or the end right after the number.
             fake_system_file("/run/lock/LCK..ttyUSB0", "      1500\n");
             other_users_process("1500", "minicom");
         },
         true, "minicom 1500 (lock file),", 1, 0, "/run/lock/LCK..ttyUSB0", false},
        {"the lock file of a program that has it open", "/dev/ttyUSB0",
         [] {
             // The second of the lock folders: with no such file in /run/lock the search goes on
             // to this one.
             fake_system_file("/var/lock/LCK..ttyUSB0", "      1500\n");
             process("1500", "minicom");
             // Already found by its descriptor when the lock file is read, so it stays a single
             // holder without the "(lock file)" mark, while the path is still reported.
             open_file("1500", "3", "/dev/ttyUSB0");
         },
         true, "minicom 1500,", 0, 0, "/var/lock/LCK..ttyUSB0", false},
        {"the lock file of a pid that is gone", "/dev/ttyUSB0",
         [] { fake_system_file("/run/lock/LCK..ttyUSB0", "       999\n"); }, false, "", 0, 0, "/run/lock/LCK..ttyUSB0",
         true},
        {"the lock file of a pid that runs another program now", "/dev/ttyUSB0",
         [] {
             fake_system_file("/run/lock/LCK..ttyUSB0", "       999\n");
             // The pid runs and its descriptors can be read, but the device is not among them:
             // what_process_holds gives 0, which makes the file stale and adds no holder.
             process("999", "bash");
         },
         false, "", 0, 0, "/run/lock/LCK..ttyUSB0", true},
        {"a lock file that names no pid", "/dev/ttyUSB0", [] { fake_system_file("/run/lock/LCK..ttyUSB0", "garbage"); },
         false, "", 0, 0, "/run/lock/LCK..ttyUSB0", false},
        // The master's process is the line's other side, its slave too.
        {"a simulator on the pty", "/dev/pts/5",
         [] {
             pty_machine();
             process("77", "corvane-sim");
             pty_master("77", "3", 5);
             // Pid 77 now has both bits set, HOLDS_DEVICE and HOLDS_MASTER. find_open_files tests
             // the master first, so the process becomes line_pid and its slave descriptor makes it
             // no holder.
             open_file("77", "4", "/dev/pts/5");
         },
         false, "", 0, 77, "", false},
        {"cat on the simulator's pty", "/dev/pts/5",
         [] {
             pty_machine();
             process("77", "corvane-sim");
             pty_master("77", "3", 5);
             open_file("77", "4", "/dev/pts/5");
             // Has the slave open without the master, which is what sets a real user of the port
             // apart from the line's other side.
             process("88", "cat");
             open_file("88", "0", "/dev/pts/5");
         },
         true, "cat 88,", 0, 77, "", false},
        // Its lock, its lock file and a pty of two digits are the line's too.
        {"a simulator that locks its pty", "/dev/pts/12",
         [] {
             pty_machine();
             // Major 136 and minor 12 give the index (136 - 136) * 256 + 12 = 12, which must equal
             // the master's "tty-index:" read as a whole number, not as its first digit.
             fake_system_device("/dev/pts/12", 136, 12, ALICE, 5, 0620);
             process("77", "corvane-sim");
             pty_master("77", "3", 12);
             open_file("77", "4", "/dev/pts/12");
             // Locks are searched before descriptors, so a match would list pid 77 as a holder
             // while line_pid is still 0. The last loop of find_port_holders takes such an entry
             // out again.
             lock_of("77", "/dev/pts/12");
             // The name after /dev/ is "pts/12", and its '/' becomes '_' in the lock file's name.
             // As the pid in it is line_pid, lock_file is emptied again and the case expects none.
             fake_system_file("/run/lock/LCK..pts_12", "        77\n");
         },
         false, "", 0, 77, "", false},
        // The master of another pty makes no process the line.
        {"the master of another pty", "/dev/pts/5",
         [] {
             pty_machine();
             process("77", "tmux");
             // Index 6 against the examined pty's 5: the descriptor sets no HOLDS_MASTER bit, so
             // line_pid stays 0 and the open slave below makes tmux an ordinary holder.
             pty_master("77", "3", 6);
             open_file("77", "4", "/dev/pts/5");
         },
         true, "tmux 77,", 0, 0, "", false},
        {"a login", "/dev/ttyS0",
         [] {
             process("812", "agetty");
             open_file("812", "0", "/dev/ttyS0");
             // Two descriptors on the device set the same bit, and add_holder is called once for
             // the process, so it appears once.
             open_file("812", "1", "/dev/ttyS0");
         },
         true, "agetty 812,", 0, 0, "", false},
        {"the kernel's console", "/dev/ttyS0",
         [] { fake_system_file("/sys/class/tty/console/active", "tty0 ttyS0\n"); }, true, "", 0, 0, "", false},
        {"the console on another port", "/dev/ttyUSB0",
         [] { fake_system_file("/sys/class/tty/console/active", "tty0 ttyS0\n"); }, false, "", 0, 0, "", false},
        {"the kernel's console first of two", "/dev/ttyS0",
         [] { fake_system_file("/sys/class/tty/console/active", "ttyS0 tty0\n"); }, true, "", 0, 0, "", false},
        // A name is a whole word of the list: ttyS1 is not ttyS10.
        {"the console on a port of a longer name", "/dev/ttyS1",
         [] { fake_system_file("/sys/class/tty/console/active", "tty0 ttyS10\n"); }, false, "", 0, 0, "", false},
        // The terminal this runs in: its shell is no holder (the open
        // refuses the port for what it is).
        {"our own terminal", "/dev/pts/5",
         [] {
             pty_machine();
             // Descriptor 1 is one of the three standard streams that is_own_terminal examines;
             // the search then ends before any process is looked at, and bash is not listed. In
             // the case of our own descriptors above it is number 5, so the search runs and skips
             // our pid instead.
             open_file("4242", "1", "/dev/pts/5");
             process("300", "bash");
             open_file("300", "0", "/dev/pts/5");
         },
         false, "", 0, 0, "", false},
        // Everyone has /dev/null open: it is no tty, and nothing is looked for.
        {"no tty", "/dev/null",
         [] {
             // The device has no entry under /sys/class/tty, so is_tty is false and the search
             // returns before it reads any process.
             process("300", "bash");
             open_file("300", "0", "/dev/null");
         },
         false, "", 0, 0, "", false},
    };
    for (const search_case &c : cases) {
        SCOPED_TRACE(c.name);
        // The common machine comes first, the case's changes next and the examination last,
        // because the facts about the device are read from the machine as it stands at that
        // moment.
        linux_machine();
        c.machine();
        device_facts device{};
        examine_device_path(c.port, &device);
        // The search returns at once when tree is false, and every case that expects a finding
        // would fail. It is set after the examination so that nothing overwrites it.
        device.tree = true;
        device.named = true;
        port_holders found{};
        find_port_holders(device, &found);
        EXPECT_EQ(port_is_held(found), c.held);
        EXPECT_EQ(holders_text(found), c.holders);
        EXPECT_EQ(found.unseen, c.unseen);
        EXPECT_EQ(found.line_pid, c.line_pid);
        EXPECT_EQ(std::string(found.lock_file), c.lock_file);
        EXPECT_EQ(found.lock_stale, c.lock_stale);
    }
    // Windows opens a COM port exclusively: nothing to look for.
    fake_system_reset(SYSTEM_WINDOWS);
    device_facts device{};
    examine_device("\\\\.\\com3", &device);
    port_holders found{};
    find_port_holders(device, &found);
    // With looked false the other fields are no answers, so a caller must not read the empty
    // result as a port seen to be free.
    EXPECT_FALSE(found.looked);
    EXPECT_FALSE(port_is_held(found));
}

// Every line fits an 80-column terminal, so none breaks inside a word.
void expect_narrow(const std::string &report)
{
    // Works with or without a final newline: after a last newline at equals the size and the loop
    // ends, otherwise the rest is measured once and the break leaves the loop.
    for (size_t at = 0; at < report.size();) {
        const size_t end = report.find('\n', at);
        const std::string l = report.substr(at, end == std::string::npos ? std::string::npos : end - at);
        // Counts bytes without the newline: 80 pass, 81 fail. The line itself is printed on
        // failure.
        EXPECT_LE(l.size(), 80u) << l;
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
}

// One machine and the report expected from the whole check. The line is compared in full, the
// piece under it only has to occur somewhere, so a case can pick the part that matters to it.
struct busy_case {
    const char *name;
    const char *port;
    void (*machine)();
    const char *line;
    const char *under;  // a piece of what stands under it
};

// A held port: the busy line names the holder and its fix, and the port
// is never opened, so nothing reaches the line and no setting changes.
TEST_F(CheckDevice, AHeldPortIsNamedAndNotOpened)
{
    const busy_case cases[] = {
        {"cat", "/dev/pts/5",
         [] {
             pty_machine();
             process("77", "corvane-sim");
             // Here the simulator has only the master open. It must not appear in the busy line,
             // which names cat alone, nor in the kill command.
             pty_master("77", "3", 5);
             process("88", "cat");
             open_file("88", "0", "/dev/pts/5");
         },
         "FAIL  busy           /dev/pts/5 is in use by cat (pid 88)",
         "      fix: quit cat, or end it: kill 88; then run the check again\n"},
        {"two programs", "/dev/ttyUSB0",
         [] {
             process("88", "cat");
             open_file("88", "0", "/dev/ttyUSB0");
             // The second holder moves below the busy line, and the fix changes to the plural with
             // both pids in one kill command.
             process("99", "screen");
             open_file("99", "5", "/dev/ttyUSB0");
         },
         "FAIL  busy           /dev/ttyUSB0 is in use by cat (pid 88)",
         "      and by screen (pid 99)\n      fix: quit them, or end them: kill 88 99; then run the check again\n"},
        {"nine programs", "/dev/ttyUSB0",
         [] {
             // One more than MAX_HOLDERS: pids 101 to 108 fill the list and 109 only sets more.
             // The report thus ends in "and by more", and the kill command can name just the
             // eight.
             for (int pid = 101; pid <= 109; ++pid) {
                 process(std::to_string(pid).c_str(), "cat");
                 open_file(std::to_string(pid).c_str(), "3", "/dev/ttyUSB0");
             }
         },
         "FAIL  busy           /dev/ttyUSB0 is in use by cat (pid 101)",
         "      and by cat (pid 108)\n      and by more\n"
         "      fix: quit them, or end them: kill 101 102 103 104 105 106 107 108; then\n"
         "           run the check again\n"},
        {"gpsd", "/dev/ttyUSB0",
         [] {
             process("900", "gpsd");
             open_file("900", "7", "/dev/ttyUSB0");
         },
         "FAIL  busy           /dev/ttyUSB0 is in use by gpsd (pid 900)",
         "      gpsd's udev rules take CP210x and PL2303 adapters at plug-in;\n"
         "      a stop lasts until the next plug-in, when its udev rule starts it again\n"
         "      fix: sudo systemctl stop gpsd.socket gpsd\n"
         "      fix: to keep it off the adapter: USBAUTO=\"false\" in /etc/default/gpsd\n"},
        {"locked by ModemManager", "/dev/ttyUSB0",
         [] {
             // The process can be recognised by its lock alone, as its descriptors are unreadable;
             // the busy line must name it all the same.
             system_node node{};
             system_stat("/dev/ttyUSB0", &node);
             char locks[128];
             snprintf(locks, sizeof locks, "2: FLOCK  ADVISORY  WRITE 812 00:05:%llu 0 EOF\n",
                      static_cast<unsigned long long>(node.inode));
             fake_system_file("/proc/locks", locks);
             other_users_process("812", "ModemManager");
         },
         "FAIL  busy           /dev/ttyUSB0 is in use by ModemManager (pid 812)", "ENV{ID_MM_DEVICE_IGNORE}=\"1\""},
        {"minicom's lock file", "/dev/ttyUSB0",
         [] {
             fake_system_file("/run/lock/LCK..ttyUSB0", "      1500\n");
             other_users_process("1500", "minicom");
         },
         "FAIL  busy           /dev/ttyUSB0 is in use by minicom (pid 1500)",
         "      its lock file: /run/lock/LCK..ttyUSB0\n"},
        {"the kernel's console", "/dev/ttyS0",
         [] {
             fake_system_file("/sys/class/tty/console/active", "tty0 ttyS0\n");
             // The search reads only the active list; the command line is what lets the report
             // quote console=ttyS0 as the setting to remove.
             fake_system_file("/proc/cmdline", "quiet console=ttyS0 panic=1\n");
         },
         "FAIL  busy           /dev/ttyS0 is the kernel's console",
         "      the kernel writes its messages to it, and a wake-up would go into it\n"
         "      the kernel's command line has console=ttyS0\n"
         "      fix: use the K-line interface's port: corvane --check /dev/ttyUSB0\n"
         "      fix: or remove console=ttyS0 from the kernel's command line, and restart\n"},
        // A Raspberry Pi's console is serial0 in its boot files, which
        // raspi-config changes; with no USB cable that one is the way out.
        {"a Raspberry Pi's console", "/dev/ttyS0",
         [] {
             // Replaces the machine from SetUp by one without a USB adapter, so the fix suggests
             // getting a cable instead of naming a port that is present.
             linux_machine(false);
             fake_system_file("/sys/class/tty/console/active", "tty1 ttyS0\n");
             fake_system_file("/proc/cmdline", "coherent_pool=1M console=ttyS0,115200 console=tty1\n");
             // The boot file says serial0 while the kernel's list and command line say ttyS0; the
             // report has to quote the boot file's own spelling, since that is the text to look
             // for there.
             fake_system_file("/boot/firmware/cmdline.txt", "console=serial0,115200 console=tty1 rootwait\n");
         },
         "FAIL  busy           /dev/ttyS0 is the kernel's console",
         "      on a Raspberry Pi /boot/firmware/cmdline.txt has console=serial0,115200\n"
         "      fix: use a USB K-line cable (/dev/ttyUSB0): it leaves the UART alone\n"
         "      fix: or sudo raspi-config, Interface Options, Serial Port:\n"
         "           no login shell, the port on; restart\n"},
        // A Pi's boot file without its serial console: the console is
        // then where the kernel's command line puts it.
        {"a Raspberry Pi's console set elsewhere", "/dev/ttyS0",
         [] {
             fake_system_file("/sys/class/tty/console/active", "tty0 ttyS0\n");
             fake_system_file("/proc/cmdline", "console=ttyS0 quiet\n");
             // The file exists but names no serial console, so its mere presence must not lead to
             // the raspi-config advice.
             fake_system_file("/boot/firmware/cmdline.txt", "console=tty1 rootwait\n");
         },
         "FAIL  busy           /dev/ttyS0 is the kernel's console",
         "      the kernel's command line has console=ttyS0\n"
         "      fix: use the K-line interface's port: corvane --check /dev/ttyUSB0\n"
         "      fix: or remove console=ttyS0 from the kernel's command line, and restart\n"},
        // An older one has its boot files in /boot.
        {"an older Raspberry Pi's console", "/dev/ttyS0",
         [] {
             fake_system_file("/sys/class/tty/console/active", "tty1 ttyS0\n");
             fake_system_file("/boot/cmdline.txt", "console=serial0,115200 console=tty1 rootwait\n");
         },
         "FAIL  busy           /dev/ttyS0 is the kernel's console",
         "      on a Raspberry Pi /boot/cmdline.txt has console=serial0,115200\n"
         "      fix: use the K-line interface's port: corvane --check /dev/ttyUSB0\n"
         "      fix: or sudo raspi-config, Interface Options, Serial Port:\n"},
        // With a login on it, the login goes too; without an adapter there
        // is no other port to name.
        {"the kernel's console with a login on it, no USB adapter", "/dev/ttyS0",
         [] {
             linux_machine(false);
             fake_system_file("/sys/class/tty/console/active", "ttyS0\n");
             // Both findings apply at once: the console decides the busy line, and the login shows
             // up only as a second fix. No /proc/cmdline is set up by this case, and the expected
             // piece has no line quoting it.
             process("812", "agetty");
             open_file("812", "0", "/dev/ttyS0");
         },
         "FAIL  busy           /dev/ttyS0 is the kernel's console",
         "      the kernel writes its messages to it, and a wake-up would go into it\n"
         "      fix: remove console=ttyS0 from the kernel's command line, and restart\n"
         "      fix: and its login: sudo systemctl disable --now serial-getty@ttyS0\n"},
        {"a login", "/dev/ttyS0",
         [] {
             process("812", "agetty");
             open_file("812", "0", "/dev/ttyS0");
         },
         "FAIL  busy           /dev/ttyS0 has a login on it: agetty (pid 812)",
         "      fix: use the K-line interface's port: corvane --check /dev/ttyUSB0\n"
         "      fix: or stop the login: sudo systemctl stop serial-getty@ttyS0\n"},
        {"a login, no USB adapter", "/dev/ttyS0",
         [] {
             // Without an adapter there is no other port to offer, so stopping the login becomes
             // the first fix and loses its "or".
             linux_machine(false);
             process("812", "getty");
             open_file("812", "0", "/dev/ttyS0");
         },
         "FAIL  busy           /dev/ttyS0 has a login on it: getty (pid 812)",
         "      fix: stop the login: sudo systemctl stop serial-getty@ttyS0\n"},
    };
    for (const busy_case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture sets up once per test, not per case, so it is called again here to keep one
        // case's processes and files from reaching the next.
        SetUp();
        c.machine();
        EXPECT_EQ(run(c.port), 1);
        EXPECT_EQ(line("busy"), c.line) << report;
        // The report goes into the failure message, since a missing piece alone would not show
        // what was printed instead.
        EXPECT_NE(under("busy").find(c.under), std::string::npos) << report;
        // Together with the empty timeline and the missing echo line below, this shows that the
        // check stopped at the busy line and did not merely report the holder and carry on.
        EXPECT_EQ(fake_serial_opened_name(), "") << report;
        EXPECT_TRUE(fake_serial_timeline().empty());
        EXPECT_TRUE(line("echo").empty()) << report;
        // The udev rule for ModemManager is one command, however wide.
        if (std::string(c.name) != "locked by ModemManager")
            expect_narrow(report);
    }
}

// A port nobody holds is opened and checked on; what could not be seen, a
// stale lock file and the line's other side are said under the busy line.
TEST_F(CheckDevice, AFreePortSaysWhatItCouldNotSee)
{
    const busy_case cases[] = {
        {"everything seen", "/dev/ttyUSB0", [] {}, "ok    busy           no other program holds it", ""},
        {"other users' processes", "/dev/ttyUSB0", [] { other_users_process("700", "sshd"); },
         "ok    busy           no program that can be seen holds it",
         "      the open files of 1 process of other users cannot be seen here\n"
         "      sudo fuser -v /dev/ttyUSB0 names every program that has it open\n"},
        {"gpsd, unseen", "/dev/ttyUSB0", [] { other_users_process("600", "gpsd"); },
         "ok    busy           no program that can be seen holds it",
         "      sudo fuser -v /dev/ttyUSB0 names every program that has it open\n"
         "      gpsd (pid 600) runs; its udev rules take CP210x and PL2303 adapters\n"},
        {"a stale lock file", "/dev/ttyUSB0", [] { fake_system_file("/run/lock/LCK..ttyUSB0", "       999\n"); },
         "warn  busy           a stale lock file: /run/lock/LCK..ttyUSB0",
         "      its pid 999 runs no program that has the port open\n"
         "      minicom and kin refuse the port while it is there\n"
         "      fix: sudo rm /run/lock/LCK..ttyUSB0\n"},
        {"the simulator on the pty", "/dev/pts/5",
         [] {
             // The same simulator as in the search cases, with master and slave both open: the
             // port counts as free, and the process is mentioned only as the other side.
             pty_machine();
             process("77", "corvane-sim");
             pty_master("77", "3", 5);
             open_file("77", "4", "/dev/pts/5");
         },
         "ok    busy           no other program holds it",
         "      the other side of the line: corvane-sim (pid 77), on the pty's master\n"},
    };
    for (const busy_case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.machine();
        // The exit code is not compared: what follows the busy line may succeed or fail without
        // mattering here.
        run(c.port);
        EXPECT_EQ(line("busy"), c.line) << report;
        EXPECT_NE(under("busy").find(c.under), std::string::npos) << report;
        // The opened name is the port behind the \\.\com prefix, for example \\.\com/dev/ttyUSB0.
        // It proves that the check went on to the open, even after the warning about a stale lock
        // file.
        EXPECT_EQ(fake_serial_opened_name(), std::string("\\\\.\\com") + c.port) << report;
        // Measures the report only up to the settings line, so wider lines after it do not fail
        // this test. If that line is absent, the whole report is measured.
        expect_narrow(report.substr(0, report.find("\nok    settings")));
    }
}

// The open refuses a port the search did not see held (another user's
// program in exclusive mode): what may hold it, and how to look.
TEST_F(CheckDevice, ABusyOpenWithNoHolderSeenSaysHowToLook)
{
    // In these cases the search itself finds no holder, and the refusal comes from the open with
    // SERIAL_BUSY. The busy line can then name no program, and the lines under it offer a running
    // suspect or the command that would tell.
    const refusal_case cases[] = {
        {"ModemManager running", SERIAL_BUSY, [] { other_users_process("600", "ModemManager"); },
         "FAIL  busy           /dev/ttyUSB0 is in use by another program",
         "      the open files of 1 process of other users cannot be seen here\n"
         "      ModemManager (pid 600) runs: older ones probe new serial ports\n"},
        {"gpsd running", SERIAL_BUSY, [] { other_users_process("600", "gpsd"); },
         "FAIL  busy           /dev/ttyUSB0 is in use by another program",
         "      gpsd (pid 600) runs; its udev rules take CP210x and PL2303 adapters\n"},
        {"holder unknown", SERIAL_BUSY, [] {}, "FAIL  busy           /dev/ttyUSB0 is in use by another program",
         "sudo fuser -v /dev/ttyUSB0 names it"},
    };
    expect_refusals("busy", cases);
}

}  // namespace
