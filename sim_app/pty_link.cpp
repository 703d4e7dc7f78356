// The pseudo-terminal side of the simulated interface: packet mode on the
// master shows the console's flushes, an inotify watch on the slave path
// shows its opens and closes.
#include "sim_app/pty_link.h"

#include "sim_app/line_speed.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr int QUEUE_SIZE = 8192;

int master_fd = -1;
int keep_fd = -1;  // our own slave descriptor: the line never hangs up
int watch_fd = -1;
int openers;             // programs other than us holding the device
termios fresh_settings;  // what a newly plugged-in port reports

// The settings as they stood at the last purge or input flush, the speed
// as a number.
termios purge_settings;
uint32_t purge_out_baud;
uint32_t purge_in_baud;
bool purge_seen;

// Flush bits seen since the console last wrote a byte. A purge of both
// directions may reach us as one control byte or as two.
uint8_t flush_bits;

// An input flush not yet given out, and when it was seen.
bool input_flush_held;
uint64_t input_flush_at;

uint64_t monotonic_us()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

// The settings at a flush: the console may close the device before the
// flush is handled, and the close resets them.
void keep_settings()
{
    purge_seen =
        tcgetattr(master_fd, &purge_settings) == 0 && line_speed_read(master_fd, &purge_out_baud, &purge_in_baud);
}

pty_event queue[QUEUE_SIZE];
int queue_head;
int queue_count;

bool queue_full() { return queue_count == QUEUE_SIZE; }

void queue_push(pty_event_kind kind, uint8_t byte)
{
    if (queue_full())
        return;
    queue[(queue_head + queue_count) % QUEUE_SIZE] = pty_event{kind, byte};
    queue_count++;
}

// An input flush held back is given out now: no output flush joined it.
void give_held_flush()
{
    if (!input_flush_held)
        return;
    input_flush_held = false;
    flush_bits = 0;
    queue_push(PTY_INPUT_FLUSH, 0);
}

// Reads the master until it is empty or the queue is full. Control bytes
// other than the flushes (flow-control state) mean nothing on a K-line.
void read_master(bool deliver)
{
    unsigned char buf[512];
    for (;;) {
        size_t room = static_cast<size_t>(QUEUE_SIZE - queue_count);
        if (deliver && room == 0)
            return;
        size_t want = deliver && room + 1 < sizeof buf ? room + 1 : sizeof buf;
        ssize_t n = read(master_fd, buf, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        if (!deliver)
            continue;
        if (buf[0] == TIOCPKT_DATA) {
            if (n > 1) {
                give_held_flush();
                flush_bits = 0;
            }
            for (ssize_t i = 1; i < n; i++)
                queue_push(PTY_DATA, buf[i]);
            continue;
        }
        flush_bits |= buf[0] & (TIOCPKT_FLUSHREAD | TIOCPKT_FLUSHWRITE);
        if (flush_bits == (TIOCPKT_FLUSHREAD | TIOCPKT_FLUSHWRITE)) {
            flush_bits = 0;
            input_flush_held = false;
            keep_settings();
            queue_push(PTY_PURGE, 0);
        } else if (flush_bits == TIOCPKT_FLUSHREAD && !input_flush_held) {
            input_flush_held = true;
            input_flush_at = monotonic_us();
            keep_settings();
        }
    }
}

// The last opener is gone: what it wrote before closing has already been
// taken; anything left in the terminal is thrown away and the device goes
// back to the state of a fresh port, so the next run has to set it up again.
void device_closed()
{
    tcsetattr(keep_fd, TCSANOW, &fresh_settings);
    ioctl(keep_fd, TIOCNXCL);
    tcflush(keep_fd, TCIOFLUSH);
    read_master(false);
    flush_bits = 0;
    input_flush_held = false;
}

void read_watch()
{
    alignas(inotify_event) char buf[4096];
    for (;;) {
        ssize_t n = read(watch_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            inotify_event event;
            memcpy(&event, buf + at, sizeof event);
            at += static_cast<ssize_t>(sizeof event + event.len);
            if (event.mask & IN_OPEN) {
                if (openers++ == 0) {
                    flush_bits = 0;
                    input_flush_held = false;
                    purge_seen = false;
                    queue_push(PTY_OPENED, 0);
                }
            }
            if ((event.mask & IN_CLOSE) && openers > 0) {
                if (openers == 1) {
                    read_master(true);
                    give_held_flush();
                }
                if (--openers == 0) {
                    device_closed();
                    queue_push(PTY_CLOSED, 0);
                }
            }
        }
    }
}

// Flags that break a raw 8N1 line without flow control: parity, a second
// stop bit, handshakes, byte translation, line editing, echo, signals.
struct forbidden_flag {
    tcflag_t termios::*field;
    tcflag_t bits;
    const char *name;
};

const forbidden_flag FORBIDDEN_FLAGS[] = {
    {&termios::c_cflag, PARENB, "PARENB set"},   {&termios::c_cflag, CSTOPB, "CSTOPB set"},
    {&termios::c_cflag, CRTSCTS, "CRTSCTS set"}, {&termios::c_iflag, IXON, "IXON set"},
    {&termios::c_iflag, IXOFF, "IXOFF set"},     {&termios::c_iflag, ISTRIP, "ISTRIP set"},
    {&termios::c_iflag, INLCR, "INLCR set"},     {&termios::c_iflag, IGNCR, "IGNCR set"},
    {&termios::c_iflag, ICRNL, "ICRNL set"},     {&termios::c_iflag, INPCK, "INPCK set"},
    {&termios::c_iflag, PARMRK, "PARMRK set"},   {&termios::c_oflag, OPOST, "OPOST set"},
    {&termios::c_lflag, ICANON, "ICANON set"},   {&termios::c_lflag, ECHO, "ECHO set"},
    {&termios::c_lflag, ECHONL, "ECHONL set"},   {&termios::c_lflag, ISIG, "ISIG set"},
    {&termios::c_lflag, IEXTEN, "IEXTEN set"},
};

// Appends one fault to the text in why; returns 1, the count of faults.
int note_fault(char *why, size_t why_size, size_t *used, const char *text)
{
    if (*used + 1 >= why_size)
        return 1;
    int n = snprintf(why + *used, why_size - *used, "%s%s", *used ? ", " : "", text);
    if (n > 0)
        *used = *used + static_cast<size_t>(n) < why_size ? *used + static_cast<size_t>(n) : why_size - 1;
    return 1;
}

}  // namespace

bool pty_link_open(char *path, size_t path_size)
{
    if (path_size > 0)
        path[0] = '\0';
    master_fd = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_fd < 0)
        return false;
    char name[128];
    if (grantpt(master_fd) != 0 || unlockpt(master_fd) != 0 || ptsname_r(master_fd, name, sizeof name) != 0) {
        pty_link_close();
        return false;
    }
    int on = 1;
    fcntl(master_fd, F_SETFD, FD_CLOEXEC);
    if (fcntl(master_fd, F_SETFL, fcntl(master_fd, F_GETFL) | O_NONBLOCK) != 0 || ioctl(master_fd, TIOCPKT, &on) != 0) {
        pty_link_close();
        return false;
    }
    keep_fd = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (keep_fd < 0 || tcgetattr(keep_fd, &fresh_settings) != 0) {
        pty_link_close();
        return false;
    }
    // Watched after our own open, so only the console's opens count.
    watch_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch_fd < 0 || inotify_add_watch(watch_fd, name, IN_OPEN | IN_CLOSE) < 0) {
        pty_link_close();
        return false;
    }
    openers = 0;
    flush_bits = 0;
    input_flush_held = false;
    purge_seen = false;
    queue_head = 0;
    queue_count = 0;
    snprintf(path, path_size, "%s", name);
    return true;
}

void pty_link_close()
{
    int saved = errno;
    if (watch_fd >= 0)
        close(watch_fd);
    if (keep_fd >= 0)
        close(keep_fd);
    if (master_fd >= 0)
        close(master_fd);
    watch_fd = keep_fd = master_fd = -1;
    openers = 0;
    queue_count = 0;
    errno = saved;
}

int pty_link_master_fd() { return master_fd; }
int pty_link_watch_fd() { return watch_fd; }
bool pty_link_device_open() { return openers > 0; }

uint64_t pty_link_due_us()
{
    if (!input_flush_held)
        return UINT64_MAX;
    uint64_t held = monotonic_us() - input_flush_at;
    return held >= PTY_FLUSH_SETTLE_US ? 0 : PTY_FLUSH_SETTLE_US - held;
}

int pty_link_poll(pty_event *events, int max)
{
    if (master_fd < 0)
        return 0;
    read_watch();
    if (openers > 0)
        read_master(true);
    else
        read_master(false);
    if (pty_link_due_us() == 0)
        give_held_flush();
    int n = 0;
    while (n < max && queue_count > 0) {
        events[n++] = queue[queue_head];
        queue_head = (queue_head + 1) % QUEUE_SIZE;
        queue_count--;
    }
    return n;
}

bool pty_link_send(uint8_t byte)
{
    if (openers == 0)
        return false;
    for (;;) {
        ssize_t n = write(master_fd, &byte, 1);
        if (n == 1)
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

uint32_t pty_link_line_speed()
{
    termios t{};
    uint32_t out = purge_out_baud;
    uint32_t in = 0;
    if (!purge_seen && (tcgetattr(master_fd, &t) != 0 || !line_speed_read(master_fd, &out, &in)))
        return 0;
    return out;
}

bool pty_link_settings_ok(char *why, size_t why_size)
{
    if (why_size > 0)
        why[0] = '\0';
    termios t = purge_settings;
    uint32_t out = purge_out_baud;
    uint32_t in = purge_in_baud;
    if (!purge_seen && (tcgetattr(master_fd, &t) != 0 || !line_speed_read(master_fd, &out, &in))) {
        snprintf(why, why_size, "settings unreadable: %s", strerror(errno));
        return false;
    }
    size_t used = 0;
    int faults = 0;
    // A speed set as a number (TCSETS2 with BOTHER) is as good as B4800.
    if (out != 4800 || in != 4800)
        faults += note_fault(why, why_size, &used, "speed not 4800");
    if ((t.c_cflag & CSIZE) != CS8)
        faults += note_fault(why, why_size, &used, "not 8 data bits");
    for (const forbidden_flag &rule : FORBIDDEN_FLAGS) {
        if (t.*rule.field & rule.bits)
            faults += note_fault(why, why_size, &used, rule.name);
    }
    return faults == 0;
}
