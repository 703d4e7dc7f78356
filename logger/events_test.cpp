// Events and the status file on the fake platform: a line each, printable
// and bounded; the waiting lines at most one a minute; the status replaced
// whole by a rename, on the disk when asked.
#include "logger/events.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/clock-fake.h"
#include "platform/console-fake.h"
#include "platform/file-fake.h"
#include "platform/file.h"

namespace {

// Fresh fakes and a new events_begin before each test: the paths, the last status line and the
// time of the last waiting line live in file-scope variables of events.cpp and would otherwise
// carry over from one test to the next.
class Events : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_clock_reset();
        fake_console_reset();
        fake_files_reset();
        // events_begin only formats the two paths and makes no folder, so the fake needs one
        // before a status is written.
        fake_files_add_folder("drives");
        events_begin("drives");
    }
    void TearDown() override { fake_files_reset(); }

    static std::string said() { return fake_console_plain_output(PLAIN_ERR); }
};

TEST_F(Events, EachEventIsOnePrintableLineOfBoundedLength)
{
    event_say("drive %u started: %s", 3u, "2027-01-04T081502Z.csv");
    event_say("port %s refused", "/dev/tty\x1b[31mUSB0\n");
    // The escape byte and the inner newline each become '?'; the line's own end is added after
    // that replacement and so stays a newline.
    EXPECT_EQ(said(), "drive 3 started: 2027-01-04T081502Z.csv\n"
                      "port /dev/tty?[31mUSB0? refused\n");
    fake_console_reset();
    event_say("%s", std::string(2000, 'x').c_str());
    // Of the 640 bytes, one goes to the newline and one to the terminator, which leaves 638 of the
    // 2000 characters.
    EXPECT_EQ(said(), std::string(EVENT_LINE_SIZE - 2, 'x') + "\n");
    fake_console_set_plain_fails(true);
    // The write's result is dropped in say_line, so the call simply returns.
    event_say("lost on a closed standard error");
}

TEST_F(Events, WaitingLinesComeAtMostOnceAMinuteAndAtOnceAfterAWaitEnds)
{
    int said_lines = 0;
    // Ten minutes of tries every 5 s.
    for (int i = 0; i < 120; ++i) {
        if (event_while_waiting("no answer (%d)", i))
            ++said_lines;
        fake_clock_advance_us(5000000);
    }
    // Tries 0, 12, 24 and so on to 108 are said: 12 tries of 5 s make exactly 60 s, and a line
    // exactly a minute old no longer holds back the next.
    EXPECT_EQ(said_lines, 10);
    // 14 and 15 characters, line ends included.
    EXPECT_EQ(said().substr(0, 29), "no answer (0)\nno answer (12)\n");
    event_wait_over();
    EXPECT_TRUE(event_while_waiting("waiting again"));
    EXPECT_FALSE(event_while_waiting("and again"));
}

TEST_F(Events, TheStatusIsReplacedWholeByARename)
{
    // What a run killed between the write and the rename left.
    fake_files_put("drives/status.new", "half a li");
    // Must have the size of file_error::reason, as write_status bounds its copy by that and not by
    // the caller's buffer.
    char why[sizeof file_error::reason] = "";
    ASSERT_TRUE(status_set(false, why, "waiting for the port %s: %s", "/dev/ttyUSB0", "no such device")) << why;
    EXPECT_EQ(fake_files_content("drives/status"), "waiting for the port /dev/ttyUSB0: no such device\n");
    ASSERT_TRUE(status_set(false, why, "drive %u at pass %u", 2u, 40u));
    EXPECT_EQ(fake_files_content("drives/status"), "drive 2 at pass 40\n");
    EXPECT_EQ(fake_files_names(), "drives drives/status");
    EXPECT_EQ(fake_files_syncs("drives/status"), 0u);
    EXPECT_EQ(fake_files_folder_syncs("drives"), 0u);
    EXPECT_STREQ(status_now(), "drive 2 at pass 40\n");

    ASSERT_TRUE(status_set(true, why, "stopped: asked to stop by SIGTERM"));
    // The sync is made on status.new before the rename, and its count is found here under the
    // final name.
    EXPECT_EQ(fake_files_syncs("drives/status"), 1u);
    EXPECT_EQ(fake_files_folder_syncs("drives"), 1u);
}

TEST_F(Events, AStatusThatCannotBeWrittenKeepsTheLastOneAndSaysWhy)
{
    char why[sizeof file_error::reason] = "";
    ASSERT_TRUE(status_set(false, why, "waking the ECU on sim"));
    // The disk is exactly filled by the present status, so the write to status.new fails before
    // any rename.
    fake_files_set_capacity(fake_files_content("drives/status").size());
    EXPECT_FALSE(status_set(false, why, "drive 1 at pass 0: 2027-01-04T081502Z.csv"));
    EXPECT_STREQ(why, "No space left on device");
    EXPECT_EQ(fake_files_content("drives/status"), "waking the ECU on sim\n");
    // The failed status.new is removed again.
    EXPECT_EQ(fake_files_names(), "drives drives/status");
}

}  // namespace
