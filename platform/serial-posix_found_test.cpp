// The termios port gives the line back as it found it: the settings a
// pseudo-terminal had before the open are the ones it has after the close,
// after exit() and after a signal that ends the program.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/pty_test_support.h"
#include "platform/serial.h"
#include "platform/serial_test_support.h"

namespace {

// Where a line may stand before the system takes it.
struct found_case {
    const char *name;
    speed_t speed;
    bool cooked;  // else raw, 7E2 with hardware flow control
};

const found_case FOUND_CASES[] = {
    {"38400 cooked", B38400, true},
    {"9600 raw 7E2 with hardware flow control", B9600, false},
};

termios found_modes(const termios &fresh, const found_case &c)
{
    termios modes = fresh;
    if (!c.cooked) {
        cfmakeraw(&modes);
        modes.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
        modes.c_cflag |= CS7 | PARENB | CSTOPB | CRTSCTS;
        modes.c_cc[VMIN] = 0;
        modes.c_cc[VTIME] = 5;
    } else {
        modes.c_iflag |= ICRNL | IXON;
        modes.c_oflag |= OPOST;
        modes.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    }
    cfsetispeed(&modes, c.speed);
    cfsetospeed(&modes, c.speed);
    return modes;
}

bool same_modes(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b) &&
           memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// The system's use of the line: the K-line's settings and time-out, one
// byte out. False when the port would not open.
bool take_line(const std::string &slave, os_handle *port)
{
    *port = serial_open_named(("\\\\.\\com" + slave).c_str());
    if (*port == nullptr)
        return false;
    serial_settings s{};
    serial_get_settings(*port, &s);
    s.baud_rate = 4800;
    s.byte_size = 8;
    s.parity = SERIAL_NOPARITY;
    s.stop_bits = SERIAL_ONESTOPBIT;
    s.outx_cts_flow = false;
    s.out_x = false;
    s.in_x = false;
    s.dtr_control = SERIAL_DTR_CONTROL_DISABLE;
    s.rts_control = SERIAL_RTS_CONTROL_DISABLE;
    serial_timeouts t{};
    t.read_total_constant = 2000;
    const uint8_t byte = 0x55;
    uint32_t written = 0;
    return serial_set_settings(*port, &s) && serial_set_timeouts(*port, &t) &&
           serial_write(*port, &byte, 1, &written) && written == 1;
}

class found_line : public ::testing::TestWithParam<found_case> {
protected:
    void SetUp() override
    {
        master = open_pty_pair(&slave);
        ASSERT_GE(master, 0);
        observer = open(slave.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(observer, 0);
        termios fresh{};
        ASSERT_EQ(tcgetattr(observer, &fresh), 0);
        before = found_modes(fresh, GetParam());
        ASSERT_EQ(tcsetattr(observer, TCSANOW, &before), 0);
        ASSERT_EQ(tcgetattr(observer, &before), 0);
    }

    void TearDown() override
    {
        close(observer);
        close(master);
    }

    // True when the line runs at 4800 baud, raw, as the K-line wants it.
    bool taken_for_the_k_line()
    {
        termios now{};
        return tcgetattr(observer, &now) == 0 && cfgetospeed(&now) == B4800 && (now.c_lflag & ICANON) == 0 &&
               (now.c_cflag & CRTSCTS) == 0;
    }

    termios after()
    {
        termios now{};
        tcgetattr(observer, &now);
        return now;
    }

    int master = -1;
    int observer = -1;
    std::string slave;
    termios before{};
};

TEST_P(found_line, the_close_gives_the_line_back_as_it_was_found)
{
    os_handle port = nullptr;
    ASSERT_TRUE(take_line(slave, &port));
    EXPECT_TRUE(taken_for_the_k_line());
    ASSERT_TRUE(serial_close(port));
    EXPECT_TRUE(same_modes(after(), before));
    // A second close has nothing left to give back, and changes nothing.
    EXPECT_FALSE(serial_close(port));
    EXPECT_TRUE(same_modes(after(), before));
}

// The program ends without closing the port: by exit(), or killed by a
// signal while it holds the line.
TEST_P(found_line, every_way_out_of_the_program_gives_the_line_back)
{
    struct way_out {
        const char *name;
        int signal;  // 0: exit(3)
    };
    const way_out ways[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}, {"exit(3)", 0}};
    for (const way_out &way : ways) {
        ASSERT_EQ(tcsetattr(observer, TCSANOW, &before), 0);
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            os_handle port = nullptr;
            const char taken = take_line(slave, &port) ? 'y' : 'n';
            if (write(ready[1], &taken, 1) != 1 || taken != 'y')
                _exit(2);
            if (way.signal == 0)
                exit(3);
            for (;;)
                pause();
        }
        close(ready[1]);
        char taken = 0;
        ASSERT_EQ(read(ready[0], &taken, 1), 1) << way.name;
        close(ready[0]);
        EXPECT_EQ(taken, 'y') << way.name;
        if (way.signal != 0) {
            EXPECT_TRUE(taken_for_the_k_line()) << way.name;
            kill(child, way.signal);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (way.signal != 0)
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == way.signal) << way.name << ": " << status;
        else
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << way.name << ": " << status;
        EXPECT_TRUE(same_modes(after(), before)) << way.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, found_line, ::testing::ValuesIn(FOUND_CASES),
                         [](const ::testing::TestParamInfo<found_case> &info) {
                             std::string name;
                             for (const char *p = info.param.name; *p != '\0'; ++p)
                                 name +=
                                     (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9')
                                         ? *p
                                         : '_';
                             return name;
                         });

}  // namespace
