// The serial port on termios: the Windows serial operations on one open
// tty device, with the total read time-out kept by poll(2).
#include "platform/serial-posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/serial.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/error_text-posix.h"
#include "platform/file.h"
#include "platform/serial.h"
#include "platform/way_out-posix.h"

namespace {
// The one open port.
struct posix_port {
    int fd;
    serial_timeouts timeouts;
};

posix_port the_port{-1, {}};
bool port_open;
// A byte went out since the last read. In the lock-step exchange its echo
// is still on the wire then, so the read that follows waits before it
// reads, and a read that could only say "not yet" is saved.
bool wrote_since_read;
// Kept for the tests, which have no modem lines to look at.
serial_modem_requests modem_requests{-1, -1};

// What the port had when it was opened, given back when it is closed, or
// when the run ends any other way (exit, a signal): the next program finds
// the port as the user left it. found_fd is the port's descriptor while
// there is something to give back, -1 otherwise (read by signal handlers).
volatile sig_atomic_t found_fd = -1;
termios found_modes;
bool found_lines_known;
int found_lines;
bool lines_changed;
bool found_low_latency;
bool low_latency_changed;
bool give_back_registered;

// With no read time-out set, a vanished device still must not be polled in
// a tight loop.
constexpr uint32_t VANISHED_DEVICE_WAIT_MS = 1000;
// With no write time-out set, how long a write may go without progress.
constexpr uint32_t STALLED_WRITE_MS = 2000;

struct baud_entry {
    uint32_t rate;
    speed_t speed;
};

const baud_entry BAUD_RATES[] = {
    {50, B50},         {75, B75},       {110, B110},     {134, B134},     {150, B150},       {200, B200},
    {300, B300},       {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400},     {4800, B4800},
    {9600, B9600},     {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B921600
    {921600, B921600},
#endif
};

posix_port *open_port(os_handle port) { return port_open && port == &the_port ? &the_port : nullptr; }

void set_modem_line(int fd, int line, bool on)
{
    lines_changed = true;
    if (line == TIOCM_DTR)
        modem_requests.dtr = on ? 1 : 0;
    else if (line == TIOCM_RTS)
        modem_requests.rts = on ? 1 : 0;
    // A device without modem lines (a pseudo-terminal) refuses; that is fine.
    ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line);
}

void request_low_latency(int fd)
{
#if defined(__linux__) && defined(TIOCGSERIAL) && defined(ASYNC_LOW_LATENCY)
    serial_struct info{};
    if (ioctl(fd, TIOCGSERIAL, &info) == 0) {
        found_low_latency = (info.flags & ASYNC_LOW_LATENCY) != 0;
        if (found_low_latency)
            return;
        info.flags |= ASYNC_LOW_LATENCY;
        low_latency_changed = ioctl(fd, TIOCSSERIAL, &info) == 0;
    }
#else
    (void)fd;
#endif
}

// The adapter's low-latency mode as it was found.
void give_back_low_latency(int fd)
{
#if defined(__linux__) && defined(TIOCGSERIAL) && defined(ASYNC_LOW_LATENCY)
    serial_struct info{};
    if (!low_latency_changed || ioctl(fd, TIOCGSERIAL, &info) != 0)
        return;
    if (found_low_latency)
        info.flags |= ASYNC_LOW_LATENCY;
    else
        info.flags &= ~static_cast<int>(ASYNC_LOW_LATENCY);
    ioctl(fd, TIOCSSERIAL, &info);
#else
    (void)fd;
#endif
}

// Remembers what the port has now, before anything of it is changed.
void keep_found_state(int fd, const termios &modes)
{
    found_modes = modes;
    found_lines_known = ioctl(fd, TIOCMGET, &found_lines) == 0;
    lines_changed = false;
    low_latency_changed = false;
}

// How long the close waits for bytes still going out at the old speed.
constexpr uint32_t CLOSE_DRAIN_MS = 500;

// The bytes handed to the port have gone out, or CLOSE_DRAIN_MS have
// passed: a speed changed under the last byte would garble it.
void wait_for_output_sent(int fd)
{
    const uint64_t deadline = clock_now_us() + uint64_t{CLOSE_DRAIN_MS} * 1000;
    int queued = 0;
    while (ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0 && clock_now_us() < deadline)
        clock_sleep_ms(2);
}

// Puts back what keep_found_state saw: the terminal modes (speed, framing,
// line discipline, flow control), the modem lines if the run moved them,
// and the low-latency mode. Only system calls that are safe in a signal
// handler when `drain` is false.
void give_back_found_state(bool drain)
{
    const int fd = found_fd;
    if (fd < 0)
        return;
    found_fd = -1;
    if (drain)
        wait_for_output_sent(fd);
    tcsetattr(fd, TCSANOW, &found_modes);
    if (lines_changed && found_lines_known) {
        const int raise_lines = found_lines & (TIOCM_DTR | TIOCM_RTS);
        const int drop_lines = ~found_lines & (TIOCM_DTR | TIOCM_RTS);
        if (raise_lines != 0)
            ioctl(fd, TIOCMBIS, &raise_lines);
        if (drop_lines != 0)
            ioctl(fd, TIOCMBIC, &drop_lines);
    }
    give_back_low_latency(fd);
}

void give_back_at_exit() { give_back_found_state(true); }

// Milliseconds from now to the deadline, rounded up; 0 when it has passed.
int ms_until(uint64_t deadline_us)
{
    uint64_t now = clock_now_us();
    if (now >= deadline_us)
        return 0;
    uint64_t ms = (deadline_us - now + 999) / 1000;
    return ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
}
bool is_own_terminal(int fd, const struct stat &device)
{
    pid_t session = getsid(0);
    if (session > 0 && tcgetsid(fd) == session)
        return true;  // our controlling terminal, /dev/tty included
    const int standard_fds[] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
    for (int standard : standard_fds) {
        struct stat info {};
        if (isatty(standard) && fstat(standard, &info) == 0 && info.st_rdev == device.st_rdev)
            return true;
    }
    return false;
}

// Says why the open gives no port, with the errno behind it; returns the
// null handle to give.
os_handle refuse_open(serial_open_reason *why, uint32_t *code, serial_open_reason failure, int error)
{
    *why = failure;
    *code = static_cast<uint32_t>(error);
    return nullptr;
}

// The reason an open(2) of the device failed with.
serial_open_reason failure_of_open_errno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
    case EIO:  // a port with no UART behind it, or an adapter already gone
        return SERIAL_NO_DEVICE;
    case EACCES:
    case EPERM:
    case EROFS: return SERIAL_NO_ACCESS;
    case EBUSY:  // held in exclusive mode (TIOCEXCL)
        return SERIAL_BUSY;
    case EISDIR: return SERIAL_NOT_SERIAL;
    default: return SERIAL_REFUSED;
    }
}

// The device is gone (cable pulled, adapter unplugged): the read still
// takes its time-out, so a caller that goes on reading does not spin.
// Reported as the failure it is.
bool wait_out_vanished(bool limited, uint64_t deadline_us)
{
    clock_sleep_ms(limited ? static_cast<uint32_t>(ms_until(deadline_us)) : VANISHED_DEVICE_WAIT_MS);
    return false;
}
}  // namespace

serial_modem_requests serial_last_modem_requests() { return modem_requests; }

void serial_give_back_at_signal() { give_back_found_state(false); }

os_handle serial_open(const char *name, serial_open_reason *why, uint32_t *code)
{
    char path[256];
    if (serial_map_port_name(name, path, sizeof path) != SERIAL_NAME_DEVICE)
        return refuse_open(why, code, SERIAL_NO_DEVICE, 0);
    if (port_open)
        return refuse_open(why, code, SERIAL_BUSY, 0);

    // A standard stream closed by whoever started us must not become the
    // port: the console would take the ECU's bytes for keys and write the
    // screen onto the K-line (and the port would pass for our own terminal
    // and be refused).
    file_fill_standard_streams();
    int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return refuse_open(why, code, failure_of_open_errno(errno), errno);
    // Only a serial line: K-line bytes must never go into a file.
    struct stat info {};
    termios modes{};
    if (fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode) || tcgetattr(fd, &modes) != 0) {
        int error = errno;
        close(fd);
        return refuse_open(why, code, SERIAL_NOT_SERIAL, S_ISCHR(info.st_mode) ? error : 0);
    }
    // The terminal we are shown on is no K-line: its keys and screen would
    // go to the ECU, and it would be left at 4800 baud, raw.
    if (is_own_terminal(fd, info)) {
        close(fd);
        return refuse_open(why, code, SERIAL_OWN_TERMINAL, 0);
    }
    // No second user of the port: the lock keeps out every program, root
    // too; TIOCEXCL, taken only once the lock is ours, the others early. A
    // refused open leaves the holder's exclusive mode as the holder set it.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        close(fd);
        return refuse_open(why, code, error == EWOULDBLOCK ? SERIAL_BUSY : SERIAL_REFUSED, error);
    }
    ioctl(fd, TIOCEXCL);
    keep_found_state(fd, modes);
    // Reads are paced by poll(2) and the time-outs kept here. VMIN 1 on a
    // non-blocking line: no byte is EAGAIN, and 0 can only mean hung up.
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &modes);
    request_low_latency(fd);

    the_port.fd = fd;
    the_port.timeouts = serial_timeouts{};
    port_open = true;
    found_fd = fd;
    if (!give_back_registered) {
        give_back_registered = true;
        atexit(give_back_at_exit);
    }
    way_out_catch_signals();
    *why = SERIAL_OPENED;
    *code = 0;
    return &the_port;
}

bool serial_get_settings(os_handle port, serial_settings *settings)
{
    posix_port *p = open_port(port);
    termios modes{};
    if (p == nullptr || tcgetattr(p->fd, &modes) != 0)
        return false;

    serial_settings s{};
    speed_t speed = cfgetospeed(&modes);
    for (const baud_entry &entry : BAUD_RATES)
        if (entry.speed == speed)
            s.baud_rate = entry.rate;
    s.binary = true;
    s.parity_check = (modes.c_iflag & INPCK) != 0;
    s.outx_cts_flow = (modes.c_cflag & CRTSCTS) != 0;
    s.outx_dsr_flow = false;
    int lines = 0;
    bool have_lines = ioctl(p->fd, TIOCMGET, &lines) == 0;
    s.dtr_control = !have_lines || (lines & TIOCM_DTR) ? SERIAL_DTR_CONTROL_ENABLE : SERIAL_DTR_CONTROL_DISABLE;
    if (s.outx_cts_flow)
        s.rts_control = SERIAL_RTS_CONTROL_HANDSHAKE;
    else
        s.rts_control = !have_lines || (lines & TIOCM_RTS) ? SERIAL_RTS_CONTROL_ENABLE : SERIAL_RTS_CONTROL_DISABLE;
    s.dsr_sensitivity = false;
    s.tx_continue_on_xoff = true;
    s.out_x = (modes.c_iflag & IXON) != 0;
    s.in_x = (modes.c_iflag & IXOFF) != 0;
    s.error_char = false;
    s.null_strip = false;
    s.abort_on_error = false;
    switch (modes.c_cflag & CSIZE) {
    case CS5: s.byte_size = 5; break;
    case CS6: s.byte_size = 6; break;
    case CS7: s.byte_size = 7; break;
    default: s.byte_size = 8; break;
    }
    s.parity = SERIAL_NOPARITY;
    if (modes.c_cflag & PARENB) {
        bool odd = (modes.c_cflag & PARODD) != 0;
        s.parity = odd ? SERIAL_ODDPARITY : SERIAL_EVENPARITY;
#ifdef CMSPAR
        if (modes.c_cflag & CMSPAR)
            s.parity = odd ? SERIAL_MARKPARITY : SERIAL_SPACEPARITY;
#endif
    }
    s.stop_bits =
        (modes.c_cflag & CSTOPB) ? (s.byte_size == 5 ? SERIAL_ONE5STOPBITS : SERIAL_TWOSTOPBITS) : SERIAL_ONESTOPBIT;
    *settings = s;
    return true;
}

bool serial_set_settings(os_handle port, const serial_settings *settings)
{
    modem_requests = serial_modem_requests{-1, -1};
    posix_port *p = open_port(port);
    termios modes{};
    if (p == nullptr || tcgetattr(p->fd, &modes) != 0)
        return false;

    // Anything the line cannot do leaves the port as it was.
    const baud_entry *baud = nullptr;
    for (const baud_entry &entry : BAUD_RATES)
        if (entry.rate == settings->baud_rate)
            baud = &entry;
    if (baud == nullptr)
        return false;
    tcflag_t size;
    switch (settings->byte_size) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    default: return false;
    }
    tcflag_t parity;
    switch (settings->parity) {
    case SERIAL_NOPARITY: parity = 0; break;
    case SERIAL_ODDPARITY: parity = PARENB | PARODD; break;
    case SERIAL_EVENPARITY: parity = PARENB; break;
#ifdef CMSPAR
    case SERIAL_MARKPARITY: parity = PARENB | PARODD | CMSPAR; break;
    case SERIAL_SPACEPARITY: parity = PARENB | CMSPAR; break;
#endif
    default: return false;
    }
    tcflag_t stop;
    switch (settings->stop_bits) {
    case SERIAL_ONESTOPBIT: stop = 0; break;
    // A UART gives 1.5 stop bits for "two" with 5 data bits.
    // NOLINTNEXTLINE(bugprone-branch-clone): termios has one flag for both
    case SERIAL_ONE5STOPBITS: stop = CSTOPB; break;
    case SERIAL_TWOSTOPBITS: stop = CSTOPB; break;
    default: return false;
    }

    // Raw bytes both ways: no translation, stripping or line editing.
    modes.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                            IXANY | INPCK | IGNPAR);
#ifdef IUCLC
    modes.c_iflag &= ~static_cast<tcflag_t>(IUCLC);
#endif
    if (settings->parity_check)
        modes.c_iflag |= INPCK;
    if (settings->out_x)
        modes.c_iflag |= IXON;
    if (settings->in_x)
        modes.c_iflag |= IXOFF;
    modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN);
    modes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
#ifdef CMSPAR
    modes.c_cflag &= ~static_cast<tcflag_t>(CMSPAR);
#endif
    modes.c_cflag |= CLOCAL | CREAD | size | parity | stop;
    if (settings->outx_cts_flow || settings->rts_control == SERIAL_RTS_CONTROL_HANDSHAKE)
        modes.c_cflag |= CRTSCTS;
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    if (cfsetispeed(&modes, baud->speed) != 0 || cfsetospeed(&modes, baud->speed) != 0)
        return false;
    if (tcsetattr(p->fd, TCSANOW, &modes) != 0)
        return false;

    set_modem_line(p->fd, TIOCM_DTR, settings->dtr_control != SERIAL_DTR_CONTROL_DISABLE);
    if (settings->rts_control == SERIAL_RTS_CONTROL_DISABLE || settings->rts_control == SERIAL_RTS_CONTROL_ENABLE)
        set_modem_line(p->fd, TIOCM_RTS, settings->rts_control == SERIAL_RTS_CONTROL_ENABLE);
    return true;
}

bool serial_get_timeouts(os_handle port, serial_timeouts *timeouts)
{
    posix_port *p = open_port(port);
    if (p == nullptr)
        return false;
    *timeouts = p->timeouts;
    return true;
}

bool serial_set_timeouts(os_handle port, const serial_timeouts *timeouts)
{
    posix_port *p = open_port(port);
    if (p == nullptr)
        return false;
    p->timeouts = *timeouts;
    return true;
}

namespace {

char io_failure[96];

// A read or write the port refused, with the system's reason kept for whoever
// asks. A line that hung up (the kernel hangs up a tty whose device has
// gone: a cable pulled, an adapter unplugged) brings no error of its own
// and is told as the device it no longer has.
bool io_failed(int error)
{
    error_text(error != 0 ? error : ENODEV, io_failure, sizeof io_failure);
    return false;
}

}  // namespace

const char *serial_io_failure() { return io_failure; }

bool serial_read(os_handle port, void *dest, uint32_t count, uint32_t *got)
{
    *got = 0;
    posix_port *p = open_port(port);
    if (p == nullptr)
        return false;
    if (count == 0)
        return true;

    const serial_timeouts &t = p->timeouts;
    // Interval "forever" with no totals: only what has arrived already.
    bool no_wait = t.read_interval == UINT32_MAX && t.read_total_multiplier == 0 && t.read_total_constant == 0;
    uint64_t total_ms =
        static_cast<uint64_t>(t.read_total_constant) + static_cast<uint64_t>(count) * t.read_total_multiplier;
    bool limited = total_ms > 0 || no_wait;
    uint64_t start = clock_now_us();
    uint64_t deadline = start + total_ms * 1000;
    bool use_interval = t.read_interval != 0 && t.read_interval != UINT32_MAX;
    uint64_t last_byte = start;

    unsigned char *bytes = static_cast<unsigned char *>(dest);
    bool said_ready = false;
    // Waiting first is only right for a read that may wait.
    bool wait_first = wrote_since_read && !no_wait;
    wrote_since_read = false;
    while (*got < count) {
        // A read not made counts as one that found nothing yet.
        ssize_t n = -1;
        errno = EAGAIN;
        if (!wait_first)
            n = read(p->fd, bytes + *got, count - *got);
        const int read_error = n < 0 ? errno : 0;
        wait_first = false;
        if (n > 0) {
            *got += static_cast<uint32_t>(n);
            last_byte = clock_now_us();
            said_ready = false;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Readable with nothing to read is a line that hung up, too.
        bool vanished = !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) || said_ready;
        if (no_wait)
            return !vanished;
        int wait_ms = -1;
        if (limited)
            wait_ms = ms_until(deadline);
        if (use_interval && *got > 0) {
            int gap_ms = ms_until(last_byte + static_cast<uint64_t>(t.read_interval) * 1000);
            if (gap_ms == 0)
                return true;
            if (wait_ms < 0 || gap_ms < wait_ms)
                wait_ms = gap_ms;
        }
        if (limited && wait_ms == 0)
            return true;
        if (vanished) {
            io_failed(said_ready ? 0 : read_error);
            return wait_out_vanished(limited, deadline);
        }
        pollfd pf{p->fd, POLLIN, 0};
        int ready = poll(&pf, 1, wait_ms);
        const int poll_error = ready < 0 ? errno : 0;
        if ((ready < 0 && poll_error != EINTR) ||
            (ready > 0 && !(pf.revents & POLLIN) && (pf.revents & (POLLHUP | POLLERR | POLLNVAL)))) {
            io_failed(poll_error);
            return wait_out_vanished(limited, deadline);
        }
        said_ready = ready > 0;
    }
    return true;
}

bool serial_write(os_handle port, const void *src, uint32_t count, uint32_t *written)
{
    *written = 0;
    posix_port *p = open_port(port);
    if (p == nullptr)
        return false;

    const serial_timeouts &t = p->timeouts;
    uint64_t total_ms =
        static_cast<uint64_t>(t.write_total_constant) + static_cast<uint64_t>(count) * t.write_total_multiplier;
    uint64_t deadline = clock_now_us() + (total_ms > 0 ? total_ms : STALLED_WRITE_MS) * 1000;
    const unsigned char *bytes = static_cast<const unsigned char *>(src);
    while (*written < count) {
        ssize_t n = write(p->fd, bytes + *written, count - *written);
        if (n > 0) {
            *written += static_cast<uint32_t>(n);
            wrote_since_read = true;
            if (total_ms == 0)
                // NOLINTNEXTLINE(bugprone-implicit-widening-of-multiplication-result): 2000 * 1000 fits 32 bits
                deadline = clock_now_us() + STALLED_WRITE_MS * 1000;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (!(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)))
            return io_failed(n < 0 ? errno : 0);
        int wait_ms = ms_until(deadline);
        if (wait_ms == 0) {
            if (total_ms > 0)
                snprintf(io_failure, sizeof io_failure, "Not written within %u ms", static_cast<unsigned>(total_ms));
            else
                snprintf(io_failure, sizeof io_failure, "Nothing written for %u ms", STALLED_WRITE_MS);
            return false;
        }
        pollfd pf{p->fd, POLLOUT, 0};
        int ready = poll(&pf, 1, wait_ms);
        const int poll_error = ready < 0 ? errno : 0;
        if ((ready < 0 && poll_error != EINTR) ||
            (ready > 0 && !(pf.revents & POLLOUT) && (pf.revents & (POLLHUP | POLLERR | POLLNVAL))))
            return io_failed(poll_error);
    }
    return true;
}

namespace {

char break_refusal[96];

// Since Linux 6.5 a usb-serial driver that cannot do a break says so: the
// refusal is kept for whoever asks, not swallowed.
bool break_request(os_handle port, unsigned long request)
{
    break_refusal[0] = '\0';
    posix_port *p = open_port(port);
    if (p == nullptr)
        return false;
    if (ioctl(p->fd, request) == 0)
        return true;
    error_text(errno, break_refusal, sizeof break_refusal);
    return false;
}

}  // namespace

bool serial_set_break(os_handle port) { return break_request(port, TIOCSBRK); }
bool serial_clear_break(os_handle port) { return break_request(port, TIOCCBRK); }
const char *serial_break_refusal() { return break_refusal; }

bool serial_purge(os_handle port, uint32_t flags)
{
    posix_port *p = open_port(port);
    if (p == nullptr)
        return false;
    bool input = (flags & (SERIAL_PURGE_RXABORT | SERIAL_PURGE_RXCLEAR)) != 0;
    bool output = (flags & (SERIAL_PURGE_TXABORT | SERIAL_PURGE_TXCLEAR)) != 0;
    if (!input && !output)
        return true;
    return tcflush(p->fd, input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH) == 0;
}

bool serial_close(os_handle port)
{
    posix_port *p = open_port(port);
    if (p == nullptr)
        return false;
    give_back_found_state(true);
    flock(p->fd, LOCK_UN);
    ioctl(p->fd, TIOCNXCL);
    close(p->fd);
    p->fd = -1;
    port_open = false;
    return true;
}
