// The termios port when another program holds the line: the refused open
// must leave the holder's line exactly as the holder set it up.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/serial.h"

namespace {

// Whether the holder made its line exclusive (a running corvane does; a
// program that only locks it does not).
class HeldLine : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master, 0);
        ASSERT_EQ(grantpt(master), 0);
        ASSERT_EQ(unlockpt(master), 0);
        device = ptsname(master);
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
    EXPECT_EQ(serial_open(name.c_str()), nullptr);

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

INSTANTIATE_TEST_SUITE_P(Holder, HeldLine, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "Exclusive" : "LockOnly";
                         });

}  // namespace
