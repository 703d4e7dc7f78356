// The speed of the far side of a pseudo-terminal, set the old way or as a
// number (TCSETS2 with BOTHER), and the settings check that rests on it.
// The kernel's termios header is used here as the client tools use it, so
// <termios.h> stays out of this file.
#include "sim_app/line_speed.h"

#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "sim_app/pty_link.h"

namespace {

// Raw 8N1 without flow control, at the speeds given: a speed code, or
// BOTHER with the numbers.
termios2 raw_line(tcflag_t out_code, uint32_t out_baud, tcflag_t in_code, uint32_t in_baud)
{
    termios2 t{};
    t.c_cflag = CS8 | CREAD | CLOCAL | out_code | (in_code << IBSHIFT);
    t.c_ospeed = out_baud;
    t.c_ispeed = in_baud;
    t.c_cc[VMIN] = 1;
    return t;
}

struct speed_case {
    const char *what;
    termios2 settings;
    uint32_t out, in;  // what is read back
    const char *why;   // the settings check's verdict; empty: accepted
};

const speed_case SPEED_CASES[] = {
    {"B4800", raw_line(B4800, 0, 0, 0), 4800, 4800, ""},
    {"B4800 both ways", raw_line(B4800, 0, B4800, 0), 4800, 4800, ""},
    {"BOTHER at 4800", raw_line(BOTHER, 4800, 0, 0), 4800, 4800, ""},
    {"BOTHER at 4800 both ways", raw_line(BOTHER, 4800, BOTHER, 4800), 4800, 4800, ""},
    {"BOTHER at 4801", raw_line(BOTHER, 4801, 0, 0), 4801, 4801, "speed not 4800"},
    {"B9600", raw_line(B9600, 0, 0, 0), 9600, 9600, "speed not 4800"},
    {"4800 out, 9600 in", raw_line(BOTHER, 4800, BOTHER, 9600), 4800, 9600, "speed not 4800"},
};

TEST(LineSpeed, IsReadAsANumberHoweverItWasSetAndCheckedAsSuch)
{
    char path[64];
    ASSERT_TRUE(pty_link_open(path, sizeof path));
    int far_side = open(path, O_RDWR | O_NOCTTY);
    ASSERT_GE(far_side, 0);
    for (const speed_case &c : SPEED_CASES) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(ioctl(far_side, TCSETS2, &c.settings), 0);
        uint32_t out = 0, in = 0;
        ASSERT_TRUE(line_speed_read(pty_link_master_fd(), &out, &in));
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(in, c.in);
        char why[256];
        EXPECT_EQ(pty_link_settings_ok(why, sizeof why), c.why[0] == '\0');
        EXPECT_EQ(std::string(why), c.why);
    }
    close(far_side);
    pty_link_close();
}

TEST(LineSpeed, ASettingThatCannotBeReadIsSaid)
{
    uint32_t out = 1, in = 1;
    EXPECT_FALSE(line_speed_read(-1, &out, &in));
}

}  // namespace
