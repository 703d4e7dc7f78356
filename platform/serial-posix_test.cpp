// The termios serial port on a pseudo-terminal pair: the test holds the
// master as the far side (interface and ECU), the port opens the slave.
#include "platform/serial-posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/error_text-posix.h"
#include "platform/pty_test_support.h"
#include "platform/serial.h"
#include "platform/serial_test_support.h"

namespace {
// Win32 device-name prefix. What follows it is either a COM number or, here, a path, so a test
// opens a name such as \\.\com/dev/pts/7.
const std::string PREFIX = "\\\\.\\com";

// Processor time used by the whole process, all threads together. Time spent asleep or blocked in
// poll adds almost nothing, which lets a test tell a waiting read from a spinning one. 5 s and
// 250000000 ns give 5.25.
double cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The clock counts microseconds, so 1500000 becomes 1.5. Tests use differences between two calls,
// not the value itself.
double now_seconds() { return static_cast<double>(clock_now_us()) / 1e6; }

// The settings the link layer asks for: 4800 8N1, every flow control off,
// DTR and RTS held off.
serial_settings k_line_settings(serial_settings s)
{
    // Works on the caller's copy, so a field not named here keeps what serial_get_settings
    // reported.
    s.baud_rate = 4800;
    s.binary = true;
    s.parity_check = false;
    s.outx_cts_flow = false;
    s.outx_dsr_flow = false;
    s.dtr_control = SERIAL_DTR_CONTROL_DISABLE;
    s.dsr_sensitivity = false;
    s.tx_continue_on_xoff = true;
    s.out_x = false;
    s.in_x = false;
    s.error_char = false;
    // Stripping NULs would drop data: 0x00 is an ordinary byte on this line, as the six-byte
    // answer in a later test shows.
    s.null_strip = false;
    s.rts_control = SERIAL_RTS_CONTROL_DISABLE;
    s.abort_on_error = false;
    s.byte_size = 8;
    s.parity = SERIAL_NOPARITY;
    s.stop_bits = SERIAL_ONESTOPBIT;
    return s;
}

// Gives each test a fresh pseudo-terminal pair. Bytes written to master arrive at the port as
// received data, and what the port writes is read back from master. The observer is a second
// descriptor on the slave, used to look at its modes and at waiting input without consuming
// anything. A test calls open_configured itself, so it can also try opens that must be refused.
class pty_port : public ::testing::Test {
protected:
    void SetUp() override
    {
        master = open_pty_pair(&slave_path);
        ASSERT_GE(master, 0);
        // Opened before the port takes it exclusively, to look at its modes.
        observer = open(slave_path.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(observer, 0);
    }

    void TearDown() override
    {
        // A test that closes the port or the master itself must reset the member, or the handle
        // would be closed a second time here. The members keep their old values afterwards, so a
        // call in the middle of a test has to be followed by SetUp and open_configured.
        if (port != nullptr)
            serial_close(port);
        if (observer >= 0)
            close(observer);
        if (master >= 0)
            close(master);
    }

    // Opens the slave as the system does and gives it the K-line settings
    // and the total read time-out.
    void open_configured(uint32_t read_total_constant = 2000)
    {
        port = serial_open_named((PREFIX + slave_path).c_str());
        ASSERT_NE(port, nullptr);
        serial_settings s{};
        ASSERT_TRUE(serial_get_settings(port, &s));
        // Read, change, write back: the settings are applied on top of what the freshly opened
        // port reports.
        s = k_line_settings(s);
        ASSERT_TRUE(serial_set_settings(port, &s));
        serial_timeouts t{};
        ASSERT_TRUE(serial_get_timeouts(port, &t));
        // Only the read constant changes; the other time-outs stay as the port reported them after
        // opening.
        t.read_total_constant = read_total_constant;
        ASSERT_TRUE(serial_set_timeouts(port, &t));
    }

    void far_side_sends(const std::vector<unsigned char> &bytes)
    {
        // The port should already be configured. In line mode, poll would not report input until a
        // line end arrived, whereas the raw mode makes single bytes visible.
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        // Let the line discipline hand them over before the port looks.
        pollfd p{observer, POLLIN, 0};
        poll(&p, 1, 1000);
    }

    // What the port sent, as far as it has reached the far side.
    std::vector<unsigned char> far_side_receives(size_t count)
    {
        // Stops early after a second of silence or on a failed read, so a short result means
        // missing bytes. A single read may bring more than was asked for, so comparing the whole
        // vector also catches extra bytes that have arrived.
        std::vector<unsigned char> bytes;
        while (bytes.size() < count) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0)
                break;
            unsigned char buffer[256];
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        return bytes;
    }

    // -1 and null stand for "not open", which is what TearDown checks before closing.
    int master = -1;
    int observer = -1;
    std::string slave_path;
    os_handle port = nullptr;
};

// Terminal modes belong to the terminal and not to a descriptor, so the observer sees what the
// port set through its own handle.
TEST_F(pty_port, settings_give_a_raw_4800_8n1_line_without_flow_control)
{
    open_configured();
    termios modes{};
    ASSERT_EQ(tcgetattr(observer, &modes), 0);
    EXPECT_EQ(cfgetospeed(&modes), static_cast<speed_t>(B4800));
    EXPECT_EQ(cfgetispeed(&modes), static_cast<speed_t>(B4800));
    // The character size is a field of several bits, so it is masked out and compared as a whole.
    EXPECT_EQ(modes.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(modes.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(modes.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    // Each of these would react to or alter received data: ICRNL turns 0x0D into 0x0A, ISTRIP
    // turns 0x8A into 0x0A, and IXON takes 0x11 and 0x13 for itself.
    EXPECT_EQ(modes.c_iflag & (IXON | IXOFF | IXANY | INPCK | ISTRIP | INLCR | ICRNL | IGNCR | PARMRK | BRKINT), 0u);
    EXPECT_EQ(modes.c_oflag & OPOST, 0u);
    // With ISIG on, a received 0x03 would raise a signal instead of being delivered; with ECHO on,
    // received bytes would be sent back to the far side.
    EXPECT_EQ(modes.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);

    // The same settings must also come back through the port's own interface, not just show in the
    // terminal's modes.
    serial_settings reported{};
    ASSERT_TRUE(serial_get_settings(port, &reported));
    EXPECT_EQ(reported.baud_rate, 4800u);
    EXPECT_EQ(reported.byte_size, 8);
    EXPECT_EQ(reported.parity, SERIAL_NOPARITY);
    EXPECT_EQ(reported.stop_bits, SERIAL_ONESTOPBIT);
    EXPECT_FALSE(reported.outx_cts_flow);
    EXPECT_FALSE(reported.out_x);
    EXPECT_FALSE(reported.in_x);
    EXPECT_FALSE(reported.parity_check);

    serial_timeouts t{};
    ASSERT_TRUE(serial_get_timeouts(port, &t));
    EXPECT_EQ(t.read_total_constant, 2000u);
}

// Some K-line interfaces take power or a pull-up from DTR or RTS, so the
// K-line settings hold both off; a pseudo-terminal has no modem lines, so
// what was asked of them is what is checked.
TEST_F(pty_port, modem_lines_are_asked_as_the_settings_say)
{
    // In the last two fields 1 means the line was asked to be raised, 0 asked to be dropped, and
    // -1 not asked for at all.
    struct line_case {
        const char *name;
        uint8_t dtr_control;
        uint8_t rts_control;
        int dtr;
        int rts;
    };
    // The two handshakes differ: with RTS the port is expected to make no request, giving -1,
    // while with DTR it is expected to raise the line, giving 1.
    const line_case cases[] = {
        {"both enabled", SERIAL_DTR_CONTROL_ENABLE, SERIAL_RTS_CONTROL_ENABLE, 1, 1},
        {"the K-line settings: both off", SERIAL_DTR_CONTROL_DISABLE, SERIAL_RTS_CONTROL_DISABLE, 0, 0},
        {"DTR on, RTS off", SERIAL_DTR_CONTROL_ENABLE, SERIAL_RTS_CONTROL_DISABLE, 1, 0},
        {"DTR off, RTS on", SERIAL_DTR_CONTROL_DISABLE, SERIAL_RTS_CONTROL_ENABLE, 0, 1},
        // RTS under flow control is the line discipline's, not ours.
        {"RTS handshake", SERIAL_DTR_CONTROL_DISABLE, SERIAL_RTS_CONTROL_HANDSHAKE, 0, -1},
        {"DTR handshake", SERIAL_DTR_CONTROL_HANDSHAKE, SERIAL_RTS_CONTROL_DISABLE, 1, 0},
    };
    open_configured();
    serial_settings k_line{};
    ASSERT_TRUE(serial_get_settings(port, &k_line));
    k_line = k_line_settings(k_line);
    // open_configured has already applied the K-line settings, so this looks at the request made
    // by that call.
    EXPECT_EQ(serial_last_modem_requests().dtr, 0) << "the K-line settings raise DTR";
    EXPECT_EQ(serial_last_modem_requests().rts, 0) << "the K-line settings raise RTS";
    for (const line_case &c : cases) {
        // Each row starts from the K-line settings, so nothing carries over from the row before
        // and just the two controls vary.
        serial_settings s = k_line;
        s.dtr_control = c.dtr_control;
        s.rts_control = c.rts_control;
        ASSERT_TRUE(serial_set_settings(port, &s)) << c.name;
        EXPECT_EQ(serial_last_modem_requests().dtr, c.dtr) << c.name;
        EXPECT_EQ(serial_last_modem_requests().rts, c.rts) << c.name;
    }
    // Settings the line refuses ask nothing of the lines.
    serial_settings refused = k_line;
    // There is no termios speed constant for 12345.
    refused.baud_rate = 12345;
    EXPECT_FALSE(serial_set_settings(port, &refused));
    // The last row left 1 and 0 behind. Finding -1 shows that the refused call cleared the record
    // and made no request of its own.
    EXPECT_EQ(serial_last_modem_requests().dtr, -1);
    EXPECT_EQ(serial_last_modem_requests().rts, -1);
}

TEST_F(pty_port, a_setting_the_line_cannot_take_leaves_the_port_as_it_was)
{
    open_configured();
    termios before{};
    ASSERT_EQ(tcgetattr(observer, &before), 0);
    serial_settings s{};
    ASSERT_TRUE(serial_get_settings(port, &s));
    serial_settings odd_rate = s;
    // One off a valid rate, so a port that rounded to the nearest speed instead of refusing would
    // be caught.
    odd_rate.baud_rate = 4801;
    serial_settings odd_size = s;
    // Termios character sizes end at CS8.
    odd_size.byte_size = 9;
    EXPECT_FALSE(serial_set_settings(port, &odd_rate));
    EXPECT_FALSE(serial_set_settings(port, &odd_size));
    termios after{};
    ASSERT_EQ(tcgetattr(observer, &after), 0);
    // The comparison is with the modes before the refused calls, so a change applied in part
    // before the failure shows up here.
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    EXPECT_EQ(after.c_cflag, before.c_cflag);
}

TEST_F(pty_port, a_read_on_a_silent_line_returns_nothing_after_the_time_out)
{
    open_configured(2000);
    // Both start with values the call could not leave by accident: 0xA5 must survive because
    // nothing was received, and 99 must be replaced by 0.
    unsigned char byte = 0xA5;
    uint32_t got = 99;
    double start = now_seconds();
    // Running out of time is a success with a count of 0. The caller tells silence from a lost
    // device by the return value.
    EXPECT_TRUE(serial_read(port, &byte, 1, &got));
    double elapsed = now_seconds() - start;
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(byte, 0xA5);
    // Slightly under the 2000 ms asked for, to allow for clock granularity; the upper bound is
    // wide so a loaded machine does not fail the test.
    EXPECT_GE(elapsed, 1.9);
    EXPECT_LT(elapsed, 4.0);
}

TEST_F(pty_port, a_vanished_far_side_costs_the_time_out_not_a_busy_loop)
{
    open_configured(2000);
    // Closing the master hangs up the slave. Reads on it then return at once instead of blocking,
    // so the port has to spend the time-out by other means.
    close(master);
    // Keeps TearDown from closing the descriptor number again, which by then might belong to
    // something else.
    master = -1;
    unsigned char byte = 0xA5;
    uint32_t got = 99;
    double start = now_seconds();
    double cpu_start = cpu_seconds();
    EXPECT_FALSE(serial_read(port, &byte, 1, &got)) << "a lost device is a failure, not a time-out";
    double elapsed = now_seconds() - start;
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(byte, 0xA5);
    EXPECT_GE(elapsed, 1.9);
    EXPECT_LT(elapsed, 4.0);
    // A loop that kept retrying for the 2 s would use close to 2 s of processor time; sleeping
    // through it uses almost none.
    EXPECT_LT(cpu_seconds() - cpu_start, 0.2);
}

// The interface gone (here the far side of the pseudo-terminal): a write
// fails at once and a read after its time-out, each with the system's
// reason kept for the message that says so; a hung-up line, which brings no
// error of its own, is the device that is gone.
TEST_F(pty_port, a_vanished_far_side_says_why_its_writes_and_reads_fail)
{
    open_configured(100);
    close(master);
    master = -1;
    char io_error[96];
    char no_device[96];
    error_text(EIO, io_error, sizeof io_error);
    error_text(ENODEV, no_device, sizeof no_device);
    const unsigned char byte = 0x55;
    uint32_t moved = 99;
    EXPECT_FALSE(serial_write(port, &byte, 1, &moved));
    EXPECT_EQ(moved, 0u);
    // Writing to a hung-up terminal fails with EIO, so this reason is exact, while the read below
    // may give either of two.
    EXPECT_STREQ(serial_io_failure(), io_error);
    unsigned char in = 0;
    EXPECT_FALSE(serial_read(port, &in, 1, &moved));
    const std::string read_reason = serial_io_failure();
    // A read on a hung-up line can fail with EIO or just report end of input. The second carries
    // no error code and is named as ENODEV.
    EXPECT_TRUE(read_reason == io_error || read_reason == no_device) << read_reason;
}

// The far side going while a read waits for it, as a cable pulled in the
// middle of a pass: the line hangs up, which is the device gone.
TEST_F(pty_port, a_far_side_that_goes_while_a_read_waits_is_the_device_gone)
{
    // The far side goes after 100 ms, well inside the 1000 ms, so the hang-up comes while the read
    // is still waiting.
    open_configured(1000);
    std::thread far_side([this] {
        clock_sleep_ms(100);
        close(master);
    });
    unsigned char in = 0xA5;
    uint32_t got = 99;
    EXPECT_FALSE(serial_read(port, &in, 1, &got));
    far_side.join();
    // Reset only after the join: the thread reads this member, and changing it earlier would race
    // with the close.
    master = -1;
    EXPECT_EQ(got, 0u);
    char no_device[96];
    error_text(ENODEV, no_device, sizeof no_device);
    EXPECT_STREQ(serial_io_failure(), no_device);
}

// A line that takes no bytes (nobody reads the far side, its buffer is
// full): the write fails once its time-out is over, saying so; with no
// write time-out once nothing has gone out for 2 s. The far side going
// meanwhile is the device gone.
TEST_F(pty_port, a_write_the_line_does_not_take_says_why_it_failed)
{
    struct stall_case {
        const char *name;
        uint32_t write_total_constant;
        bool far_side_goes;
        const char *reason;  // null: the device gone
    };
    // The texts follow from the time-outs: a constant of 100 must be named as 100 ms, and a
    // constant of 0 falls back to the 2000 ms limit on a write that makes no progress.
    const stall_case cases[] = {
        {"a write time-out", 100, false, "Not written within 100 ms"},
        {"no write time-out", 0, false, "Nothing written for 2000 ms"},
        {"the far side goes", 1000, true, nullptr},
    };
    for (const stall_case &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row left the pair with a full buffer or without its master, so each row
        // needs a new pair and a newly opened port.
        TearDown();
        SetUp();
        open_configured();
        serial_timeouts t{};
        ASSERT_TRUE(serial_get_timeouts(port, &t));
        t.write_total_constant = c.write_total_constant;
        ASSERT_TRUE(serial_set_timeouts(port, &t));
        // Captures by reference, which holds because the thread is joined before this iteration
        // ends.
        std::thread far_side([&] {
            if (c.far_side_goes) {
                clock_sleep_ms(100);
                close(master);
            }
        });
        // 1048576 bytes, far more than a pseudo-terminal buffers, so the write has to stall while
        // nobody reads the master.
        const std::vector<unsigned char> lots(1u << 20, 0x55);
        uint32_t written = 0;
        EXPECT_FALSE(serial_write(port, lots.data(), static_cast<uint32_t>(lots.size()), &written));
        far_side.join();
        if (c.far_side_goes)
            master = -1;
        // Part of the data may have gone into the buffer before the stall, so the count need not
        // be 0, but it must be less than the whole.
        EXPECT_LT(written, lots.size());
        char io_error[96];
        char no_device[96];
        error_text(EIO, io_error, sizeof io_error);
        error_text(ENODEV, no_device, sizeof no_device);
        const std::string reason = serial_io_failure();
        if (c.reason != nullptr)
            EXPECT_EQ(reason, c.reason);
        else
            EXPECT_TRUE(reason == io_error || reason == no_device) << reason;
    }
}

TEST_F(pty_port, bytes_sent_between_reads_all_arrive_in_order_unchanged)
{
    open_configured();
    // Bytes a cooked line would eat or change: CR, NL, XON, XOFF, Ctrl-C,
    // DEL, bytes with the top bit set, NUL.
    const std::vector<unsigned char> sent = {0x55, 0x0D, 0x0A, 0x11, 0x13, 0x03, 0x7F,
                                             0xFF, 0x80, 0x00, 0x1A, 0x04, 0xEF, 0x10};
    // Everything is waiting before the first read, so the bytes left over after each one-byte read
    // must be kept for the next.
    far_side_sends(sent);
    std::vector<unsigned char> received;
    double start = now_seconds();
    for (size_t i = 0; i < sent.size(); ++i) {
        unsigned char byte = 0;
        uint32_t got = 0;
        ASSERT_TRUE(serial_read(port, &byte, 1, &got));
        ASSERT_EQ(got, 1u) << "byte " << i;
        received.push_back(byte);
    }
    EXPECT_EQ(received, sent);
    // One bound for all fourteen reads together. A single read that sat out its 2000 ms time-out
    // would break it.
    EXPECT_LT(now_seconds() - start, 1.0) << "waiting bytes must come at once";
}

TEST_F(pty_port, a_read_of_six_returns_when_the_sixth_byte_is_in)
{
    open_configured();
    far_side_sends({0x55, 0x01, 0x8A, 0x00, 0x00, 0x00});
    // The buffer is two bytes longer than the read. The 0xEE bytes at the end must survive, which
    // shows that nothing is stored past the count asked for.
    unsigned char bytes[8] = {0, 0, 0, 0, 0, 0, 0xEE, 0xEE};
    uint32_t got = 0;
    double start = now_seconds();
    ASSERT_TRUE(serial_read(port, bytes, 6, &got));
    EXPECT_EQ(got, 6u);
    // The read must end on the count: waiting on for the 2000 ms time-out after the sixth byte
    // would fail here.
    EXPECT_LT(now_seconds() - start, 1.0);
    const unsigned char expected[8] = {0x55, 0x01, 0x8A, 0x00, 0x00, 0x00, 0xEE, 0xEE};
    EXPECT_EQ(memcmp(bytes, expected, sizeof bytes), 0);
}

// In the lock-step exchange a read follows each write; the port waits before
// reading then, which must neither lose an answer already waiting nor keep
// a read that may not wait from taking it at once.
TEST_F(pty_port, a_read_right_after_a_write_takes_the_answer_whenever_it_comes)
{
    struct read_case {
        const char *what;
        bool may_wait;        // 2000 ms total time-out, or "only what is there"
        int answer_after_ms;  // -1: waiting before the write; -2: never
        uint32_t expected_got;
    };
    const read_case cases[] = {
        {"answer waiting before the write", true, -1, 1},
        {"answer while the read waits", true, 50, 1},
        {"answer waiting, read that may not wait", false, -1, 1},
        {"nothing waiting, read that may not wait", false, -2, 0},
    };
    for (const read_case &c : cases) {
        // The port is closed at the end of each row and opened again here, which also puts back
        // the 2000 ms time-out that a row may have replaced.
        open_configured();
        if (!c.may_wait) {
            serial_timeouts t{};
            // The largest interval with both read totals at 0 is the Win32 way of asking for what
            // has already arrived, without waiting.
            t.read_interval = UINT32_MAX;
            ASSERT_TRUE(serial_set_timeouts(port, &t));
        }
        // Sent before the request is written, so the answer is already in the input when the write
        // happens and has to survive it.
        if (c.answer_after_ms == -1)
            far_side_sends({0xAA});
        const unsigned char request = 0x55;
        uint32_t written = 0;
        ASSERT_TRUE(serial_write(port, &request, 1, &written));
        std::thread far_side;
        if (c.answer_after_ms >= 0)
            far_side = std::thread([this, &c] {
                usleep(static_cast<useconds_t>(c.answer_after_ms) * 1000);
                const unsigned char answer = 0xAA;
                (void)!write(master, &answer, 1);
            });
        unsigned char byte = 0;
        uint32_t got = 99;
        double start = now_seconds();
        EXPECT_TRUE(serial_read(port, &byte, 1, &got)) << c.what;
        double elapsed = now_seconds() - start;
        // Rows without a delayed answer leave the thread unstarted, and joining such a thread
        // would throw.
        if (far_side.joinable())
            far_side.join();
        EXPECT_EQ(got, c.expected_got) << c.what;
        if (c.expected_got == 1) {
            EXPECT_EQ(byte, 0xAA) << c.what;
        }
        // Applies to the row without an answer as well: a read that may not wait has to come back
        // empty at once.
        EXPECT_LT(elapsed, 1.0) << c.what;
        // Checks that the request alone went out, with no echo of 0xAA, and empties the master so
        // the next row does not find this row's byte.
        EXPECT_EQ(far_side_receives(1), std::vector<unsigned char>{request}) << c.what;
        serial_close(port);
        port = nullptr;
    }
}

TEST_F(pty_port, writes_reach_the_far_side_unchanged)
{
    open_configured();
    // With output processing on, 0x0A could leave as 0x0D 0x0A, and the far side would receive
    // more bytes than were sent.
    const std::vector<unsigned char> sent = {0x10, 0x0A, 0x0D, 0x03, 0x11, 0x13, 0xFF, 0x00, 0x7F};
    for (unsigned char byte : sent) {
        uint32_t written = 0;
        ASSERT_TRUE(serial_write(port, &byte, 1, &written));
        EXPECT_EQ(written, 1u);
    }
    EXPECT_EQ(far_side_receives(sent.size()), sent);
}

TEST_F(pty_port, purge_throws_away_what_was_received)
{
    open_configured();
    // Returns once input is readable on the slave, so the purge has something to discard.
    far_side_sends({1, 2, 3, 4});
    ASSERT_TRUE(
        serial_purge(port, SERIAL_PURGE_TXABORT | SERIAL_PURGE_RXABORT | SERIAL_PURGE_TXCLEAR | SERIAL_PURGE_RXCLEAR));
    // Only what is there already: no wait.
    serial_timeouts t{UINT32_MAX, 0, 0, 0, 0};
    ASSERT_TRUE(serial_set_timeouts(port, &t));
    unsigned char byte = 0;
    uint32_t got = 99;
    serial_read(port, &byte, 1, &got);
    EXPECT_EQ(got, 0u);
    // The port must still receive after the purge. 9 is not among the purged values, so a leftover
    // byte could not pass for it.
    far_side_sends({9});
    EXPECT_TRUE(serial_read(port, &byte, 1, &got));
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(byte, 9);
}

// A pseudo-terminal has no wire to hold in the break state, yet both calls must report success so
// that a caller's break sequence can run through.
TEST_F(pty_port, break_is_accepted_where_the_line_has_none)
{
    open_configured();
    EXPECT_TRUE(serial_set_break(port));
    EXPECT_TRUE(serial_clear_break(port));
}

TEST_F(pty_port, a_second_open_of_the_port_fails_until_it_is_closed)
{
    open_configured();
    std::string name = PREFIX + slave_path;
    // Preset to values a refusal must replace, so a call that left the outputs alone would be
    // noticed.
    serial_open_reason why = SERIAL_OPENED;
    uint32_t code = 99;
    EXPECT_EQ(serial_open(name.c_str(), &why, &code), nullptr);
    EXPECT_EQ(why, SERIAL_BUSY);
    EXPECT_EQ(code, 0u);  // our own hold: no system code
    // The port is opened again under the same name right away, so closing must release both the
    // hold within this process and the lock on the device.
    ASSERT_TRUE(serial_close(port));
    port = serial_open_named(name.c_str());
    EXPECT_NE(port, nullptr);
}

TEST_F(pty_port, another_program_holding_the_lock_keeps_the_port_closed)
{
    // A second process cannot share our record, so it is the lock (and
    // TIOCEXCL for others than root) that must keep it out.
    open_configured();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child opens the slave anew because flock belongs to the open file description: a
        // descriptor inherited over fork would share the parent's lock and get it granted again.
        int fd = open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        // A refused open counts as kept out just as a refused lock does; the child reports 1 only
        // if it got both.
        bool locked = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
        // Leaves without running the exit handlers and flushing the output buffers copied from the
        // test process.
        _exit(locked ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a second program could take the port";
}

TEST_F(pty_port, a_port_another_program_locked_is_refused_as_busy)
{
    // The child reports over this pipe once it has tried the lock, so the parent does not open the
    // port too early.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int fd = open(slave_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        char done = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &done, 1);
        // Keeps the descriptor, and with it the lock, until the parent kills the child.
        pause();
        _exit(0);
    }
    char locked = 0;
    ASSERT_EQ(read(ready[0], &locked, 1), 1);
    EXPECT_EQ(locked, 'y');
    serial_open_reason why = SERIAL_OPENED;
    uint32_t code = 0;
    EXPECT_EQ(serial_open((PREFIX + slave_path).c_str(), &why, &code), nullptr);
    EXPECT_EQ(why, SERIAL_BUSY);
    // Here the refusal comes from flock, so its code is passed on; a port already held by this
    // process gives SERIAL_BUSY with code 0.
    EXPECT_EQ(code, static_cast<uint32_t>(EWOULDBLOCK));
    kill(child, SIGKILL);
    // Waiting for the child makes sure it has ended and its lock is gone before the port is opened
    // again.
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    // Once the holder is gone the port opens, and says so.
    port = serial_open((PREFIX + slave_path).c_str(), &why, &code);
    EXPECT_NE(port, nullptr);
    EXPECT_EQ(why, SERIAL_OPENED);
    EXPECT_EQ(code, 0u);
}

TEST_F(pty_port, operations_on_a_closed_or_foreign_handle_fail)
{
    open_configured();
    ASSERT_TRUE(serial_close(port));
    os_handle closed = port;
    port = nullptr;
    int foreign = 0;
    // A handle that was valid once, a non-null address that never was a port, and null. Each must
    // be turned down by every call below, with the count set to 0.
    for (os_handle h : {closed, static_cast<os_handle>(&foreign), static_cast<os_handle>(nullptr)}) {
        unsigned char byte = 0;
        uint32_t count = 99;
        EXPECT_FALSE(serial_read(h, &byte, 1, &count));
        EXPECT_EQ(count, 0u);
        count = 99;
        EXPECT_FALSE(serial_write(h, &byte, 1, &count));
        EXPECT_EQ(count, 0u);
        serial_settings s{};
        EXPECT_FALSE(serial_get_settings(h, &s));
        EXPECT_FALSE(serial_close(h));
    }
}

TEST(serial_posix_open, paths_that_are_not_serial_lines_are_refused)
{
    char file_template[] = "/tmp/corvane-serial-test.XXXXXX";
    int fd = mkstemp(file_template);
    ASSERT_GE(fd, 0);
    // Known content, read back at the end to show that the refused opens neither truncated the
    // file nor wrote to it.
    ASSERT_EQ(write(fd, "untouched", 9), 9);
    close(fd);
    char dir_template[] = "/tmp/corvane-serial-dir.XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);

    struct refused_case {
        std::string path;
        serial_open_reason failure;
        uint32_t code;
    };
    // The code tells which step refused. A regular file opens without a system error and gives 0,
    // a directory cannot be opened for writing and gives EISDIR, and the null and zero devices
    // open but are no terminals and give ENOTTY.
    const refused_case refused[] = {
        {file_template, SERIAL_NOT_SERIAL, 0},
        {dir_template, SERIAL_NOT_SERIAL, EISDIR},
        {"/dev/null", SERIAL_NOT_SERIAL, ENOTTY},
        {"/dev/zero", SERIAL_NOT_SERIAL, ENOTTY},
        {"/no/such/port", SERIAL_NO_DEVICE, ENOENT},
        {"/tmp/corvane-no-such-device", SERIAL_NO_DEVICE, ENOENT},
        {std::string(file_template) + "/below-a-file", SERIAL_NO_DEVICE, ENOTDIR},
    };
    for (const refused_case &c : refused) {
        SCOPED_TRACE(c.path);
        serial_open_reason why = SERIAL_OPENED;
        uint32_t code = 99;
        os_handle h = serial_open((PREFIX + c.path).c_str(), &why, &code);
        EXPECT_EQ(h, nullptr);
        if (h != nullptr)
            serial_close(h);
        EXPECT_EQ(why, c.failure);
        EXPECT_EQ(code, c.code);
    }

    FILE *f = fopen(file_template, "rb");
    ASSERT_NE(f, nullptr);
    char content[32] = {};
    size_t n = fread(content, 1, sizeof content, f);
    fclose(f);
    EXPECT_EQ(std::string(content, n), "untouched");
    unlink(file_template);
    rmdir(dir_template);
}

TEST(serial_posix_open, a_path_the_user_may_not_open_is_refused_as_no_access)
{
    // Root passes file permission checks, so the open would not be refused with EACCES.
    if (geteuid() == 0)
        GTEST_SKIP() << "root may open anything";
    char file_template[] = "/tmp/corvane-serial-access.XXXXXX";
    int fd = mkstemp(file_template);
    ASSERT_GE(fd, 0);
    close(fd);
    // With no permission bits set, even the owner, which is this process, is denied.
    ASSERT_EQ(chmod(file_template, 0), 0);
    serial_open_reason why = SERIAL_OPENED;
    uint32_t code = 0;
    EXPECT_EQ(serial_open((PREFIX + file_template).c_str(), &why, &code), nullptr);
    EXPECT_EQ(why, SERIAL_NO_ACCESS);
    EXPECT_EQ(code, static_cast<uint32_t>(EACCES));
    unlink(file_template);
}

TEST(serial_posix_open, port_names_map_to_devices)
{
    struct name_case {
        std::string name;
        int kind;
        std::string path;
    };
    // COM numbers count from 1 and ttyS devices from 0, so com12 becomes /dev/ttyS11. Among the
    // refused, 4294967297 is 2^32 + 1 and would become 1 if cut to 32 bits, reaching /dev/ttyS0,
    // and the 300-character path does not fit the 256-byte buffer.
    const name_case cases[] = {
        {PREFIX + "1", SERIAL_NAME_DEVICE, "/dev/ttyS0"},
        {PREFIX + "3", SERIAL_NAME_DEVICE, "/dev/ttyS2"},
        {PREFIX + "12", SERIAL_NAME_DEVICE, "/dev/ttyS11"},
        {PREFIX + "/dev/ttyUSB0", SERIAL_NAME_DEVICE, "/dev/ttyUSB0"},
        {PREFIX + "/dev/pts/7", SERIAL_NAME_DEVICE, "/dev/pts/7"},
        // The simulated ECU is the link's to recognise, never a device.
        {PREFIX + "sim", SERIAL_NAME_REFUSED, ""},
        {PREFIX + "0", SERIAL_NAME_REFUSED, ""},
        {PREFIX + "03", SERIAL_NAME_REFUSED, ""},
        {PREFIX + "abc", SERIAL_NAME_REFUSED, ""},
        {PREFIX + "", SERIAL_NAME_REFUSED, ""},
        {PREFIX + "3x", SERIAL_NAME_REFUSED, ""},
        {PREFIX + "-1", SERIAL_NAME_REFUSED, ""},
        {PREFIX + " 3", SERIAL_NAME_REFUSED, ""},
        {PREFIX + "simulator", SERIAL_NAME_REFUSED, ""},
        {PREFIX + "dev/ttyUSB0", SERIAL_NAME_REFUSED, ""},
        {PREFIX + "99999999999999999999", SERIAL_NAME_REFUSED, ""},
        {PREFIX + "4294967297", SERIAL_NAME_REFUSED, ""},
        {PREFIX + "/" + std::string(300, 'x'), SERIAL_NAME_REFUSED, ""},
        {"\\\\.\\COM", SERIAL_NAME_REFUSED, ""},
        {"/dev/ttyS0", SERIAL_NAME_REFUSED, ""},
        {"", SERIAL_NAME_REFUSED, ""},
    };
    for (const name_case &c : cases) {
        char path[256] = "unchanged";
        int kind = serial_map_port_name(c.name.c_str(), path, sizeof path);
        EXPECT_EQ(kind, c.kind) << c.name;
        // The path is compared only for names that map to a device; what the buffer holds after a
        // refusal is left open.
        if (c.kind == SERIAL_NAME_DEVICE) {
            EXPECT_EQ(std::string(path), c.path) << c.name;
        }
    }
    EXPECT_EQ(serial_map_port_name(nullptr, nullptr, 0), SERIAL_NAME_REFUSED);
}

TEST(serial_posix_open, a_refused_name_opens_nothing)
{
    for (const char *name : {"\\\\.\\com0", "\\\\.\\comabc", "\\\\.\\com", "\\\\.\\com3x"}) {
        serial_open_reason why = SERIAL_OPENED;
        uint32_t code = 99;
        EXPECT_EQ(serial_open(name, &why, &code), nullptr) << name;
        EXPECT_EQ(why, SERIAL_NO_DEVICE) << name;
        // The name is turned down before any system call could fail, so there is no system code to
        // pass on.
        EXPECT_EQ(code, 0u);
    }
}
}  // namespace

namespace {
TEST_F(pty_port, the_terminal_we_are_shown_on_is_refused)
{
    // As standard input: the slave is the user's terminal.
    int saved_stdin = dup(STDIN_FILENO);
    ASSERT_GE(saved_stdin, 0);
    dup2(observer, STDIN_FILENO);
    serial_open_reason why = SERIAL_OPENED;
    uint32_t code = 99;
    os_handle shown_on = serial_open((PREFIX + slave_path).c_str(), &why, &code);
    dup2(saved_stdin, STDIN_FILENO);
    close(saved_stdin);
    EXPECT_EQ(shown_on, nullptr);
    EXPECT_EQ(why, SERIAL_OWN_TERMINAL);
    EXPECT_EQ(code, 0u);
    if (shown_on != nullptr)
        serial_close(shown_on);

    // As the controlling terminal, reached by its own name and as /dev/tty.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only a session leader without a controlling terminal can take one. The forked child
        // leads no process group, so setsid succeeds.
        setsid();
        int fd = open(slave_path.c_str(), O_RDWR);
        // Status 2 means the set-up failed, kept apart from 1, which means the port opened a
        // terminal it should have refused.
        if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0)
            _exit(2);
        // Moves standard input off any terminal, so the refusals below must come from the
        // controlling terminal and not from the standard input case tested above.
        dup2(open("/dev/null", O_RDWR), STDIN_FILENO);
        bool refused = serial_open_named((PREFIX + "/dev/tty").c_str()) == nullptr &&
                       serial_open_named((PREFIX + slave_path).c_str()) == nullptr;
        _exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The raw wait status is printed: on Linux 256 is exit code 1 and 512 is exit code 2.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
}
}  // namespace
