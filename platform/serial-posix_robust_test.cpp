// The termios port against what other programs do to the line and to the
// process: another holder of the line, and standard streams closed by
// whoever started the program.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/pty_test_support.h"
#include "platform/serial.h"
#include "platform/serial_test_support.h"

namespace {

// Whether the holder made its line exclusive (a running corvane does; a
// program that only locks it does not).
class HeldLine : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        master = open_pty_pair(&device);
        ASSERT_GE(master, 0);
        // The other program: its own open of the line, locked and made
        // exclusive, as a running corvane has it.
        holder = open(device.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
        if (GetParam()) {
            ASSERT_EQ(ioctl(holder, TIOCEXCL), 0);
        }
        ASSERT_EQ(tcgetattr(holder, &modes_before), 0);
    }

    void TearDown() override
    {
        if (holder >= 0)
            close(holder);
        if (master >= 0)
            close(master);
    }

    int master = -1;
    int holder = -1;
    std::string device;
    termios modes_before{};
};

TEST_P(HeldLine, RefusedOpenLeavesTheHoldersExclusiveModeAndModesAlone)
{
    std::string name = "\\\\.\\com" + device;
    EXPECT_EQ(serial_open_named(name.c_str()), nullptr);

    int exclusive = 0;
    ASSERT_EQ(ioctl(holder, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive != 0, GetParam()) << "the refused open changed the holder's exclusive mode";
    termios modes_after{};
    ASSERT_EQ(tcgetattr(holder, &modes_after), 0);
    EXPECT_EQ(modes_after.c_cc[VMIN], modes_before.c_cc[VMIN]);
    EXPECT_EQ(modes_after.c_cc[VTIME], modes_before.c_cc[VTIME]);
    EXPECT_EQ(modes_after.c_lflag, modes_before.c_lflag);
    EXPECT_EQ(cfgetospeed(&modes_after), cfgetospeed(&modes_before));
}

// A standard stream closed when the program starts must not become the
// port: the console would read the ECU's bytes as keys (a 0x71 from the ECU
// would quit, a 0x64 clear the fault memory) and write the screen onto the
// K-line.
class ClosedStandardStream : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        master = open_pty_pair(&device);
        ASSERT_GE(master, 0);
        stream = GetParam();
        saved = dup(stream);
        ASSERT_GE(saved, 0);
        ASSERT_EQ(close(stream), 0);
    }

    void TearDown() override
    {
        if (port != nullptr)
            serial_close(port);
        dup2(saved, stream);
        close(saved);
        close(master);
    }

    int master = -1;
    int stream = -1;
    int saved = -1;
    os_handle port = nullptr;
    std::string device;
};

TEST_P(ClosedStandardStream, DoesNotBecomeThePort)
{
    std::string name = "\\\\.\\com" + device;
    port = serial_open_named(name.c_str());
    ASSERT_NE(port, nullptr);

    struct stat line {};
    struct stat standard {};
    ASSERT_EQ(stat(device.c_str(), &line), 0);
    if (fstat(stream, &standard) == 0) {
        EXPECT_FALSE(S_ISCHR(standard.st_mode) && standard.st_rdev == line.st_rdev)
            << "standard stream " << stream << " is the K-line";
    }

    // The ECU's byte still reaches the port.
    serial_settings settings{};
    ASSERT_TRUE(serial_get_settings(port, &settings));
    settings.baud_rate = 4800;
    settings.byte_size = 8;
    settings.parity = SERIAL_NOPARITY;
    settings.stop_bits = SERIAL_ONESTOPBIT;
    ASSERT_TRUE(serial_set_settings(port, &settings));
    serial_timeouts timeouts{};
    timeouts.read_total_constant = 2000;
    ASSERT_TRUE(serial_set_timeouts(port, &timeouts));
    ASSERT_EQ(write(master, "q", 1), 1);
    uint8_t byte = 0;
    uint32_t got = 0;
    ASSERT_TRUE(serial_read(port, &byte, 1, &got));
    EXPECT_EQ(got, 1u);
    EXPECT_EQ(byte, 'q');
}

std::string stream_name(const ::testing::TestParamInfo<int> &info)
{
    static const char *const NAMES[] = {"Input", "Output", "Error"};
    return NAMES[info.param];
}

INSTANTIATE_TEST_SUITE_P(Stream, ClosedStandardStream, ::testing::Values(0, 1, 2), stream_name);

INSTANTIATE_TEST_SUITE_P(Holder, HeldLine, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "Exclusive" : "LockOnly";
                         });

}  // namespace
