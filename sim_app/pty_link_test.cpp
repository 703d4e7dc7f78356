// The pseudo-terminal as the simulated interface sees the console: opens
// and closes, bytes, the purge, the settings check, and nothing carried
// from one run of the console to the next.
#include "sim_app/pty_link.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The kernel hands pty data over asynchronously, so the tests wait for
// events, with a bound so that a missing one fails instead of hanging.
std::vector<pty_event> wait_events(size_t wanted, int limit_ms = 2000)
{
    std::vector<pty_event> got;
    // The limit counts rounds of 10 rather than clock time: 2000 allows 201 rounds, and a wait
    // that ends early still uses up a full 10. A round can bring up to 64 events, so the result
    // may hold more than wanted.
    for (int waited = 0; waited <= limit_ms && got.size() < wanted; waited += 10) {
        pty_event events[64];
        int n = pty_link_poll(events, 64);
        got.insert(got.end(), events, events + n);
        if (got.size() >= wanted)
            break;
        pollfd fds[2] = {{pty_link_master_fd(), POLLIN, 0}, {pty_link_watch_fd(), POLLIN, 0}};
        // A held input flush makes neither descriptor readable, so the 10 ms timeout is what
        // brings the next pty_link_poll that can release it.
        poll(fds, 2, 10);
    }
    return got;
}

// Everything that arrives within a short settling time.
std::vector<pty_event> settle() { return wait_events(1000000, 100); }

std::string kinds(const std::vector<pty_event> &events)
{
    std::string text;
    for (const pty_event &e : events) {
        // Indexed by the event's kind, so the order must follow pty_event_kind; a new kind needs
        // its name at the same position.
        static const char *const names[] = {"open", "close", "purge", "data", "input-flush"};
        if (!text.empty())
            text += ' ';
        text += names[e.kind];
    }
    return text;
}

// A failed ASSERT leaves just this helper and marks the test as failed; the calling test carries
// on with whatever settings the device has.
void make_raw_4800(int fd)
{
    termios t;
    ASSERT_EQ(tcgetattr(fd, &t), 0);
    cfmakeraw(&t);
    cfsetispeed(&t, B4800);
    cfsetospeed(&t, B4800);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(CSTOPB | CRTSCTS);  // cfmakeraw leaves these as they were
    t.c_iflag &= ~IXOFF;
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &t), 0);
}

// Gives each test a newly opened link and at most one console descriptor. The link keeps its state
// in file-level variables, so it has to be closed before another test opens it.
class PtyLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty_link_open(path, sizeof path));
        ASSERT_EQ(std::string(path).rfind("/dev/pts/", 0), 0u) << path;
    }
    void TearDown() override
    {
        // Still open when a test stopped early at a failed ASSERT or simply ended with the console
        // connected.
        if (console >= 0)
            close(console);
        pty_link_close();
    }
    // Opens the device as the console does and sets it up raw at 4800.
    void console_opens(bool raw = true)
    {
        // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling
        // terminal.
        console = open(path, O_RDWR | O_NOCTTY);
        ASSERT_GE(console, 0);
        if (raw)
            make_raw_4800(console);
    }
    void console_closes()
    {
        close(console);
        // Marks the descriptor as gone, so TearDown does not close the same number a second time.
        console = -1;
    }
    char path[64] = {};
    int console = -1;
};

TEST_F(PtyLink, OpenAndCloseOfTheDeviceAreSeenAndTheLineSurvivesACloseBetweenRuns)
{
    EXPECT_FALSE(pty_link_device_open());
    // The link opens a slave descriptor of its own before it starts the watch, so that open must
    // not show up as an event.
    EXPECT_EQ(kinds(settle()), "");
    for (int run = 0; run < 2; run++) {
        console_opens();
        EXPECT_EQ(kinds(wait_events(1)), "open");
        EXPECT_TRUE(pty_link_device_open());
        console_closes();
        EXPECT_EQ(kinds(wait_events(1)), "close");
        EXPECT_FALSE(pty_link_device_open());
    }
}

// Covers the values a terminal would treat specially outside raw mode, such as 0x0A, which output
// processing could turn into 0x0D 0x0A.
TEST_F(PtyLink, EveryByteValueTheConsoleWritesArrivesUnchangedAndInOrder)
{
    console_opens();
    ASSERT_EQ(kinds(wait_events(1)), "open");
    std::vector<uint8_t> sent;
    for (int b = 0; b < 256; b++)
        sent.push_back(static_cast<uint8_t>(b));
    ASSERT_EQ(write(console, sent.data(), sent.size()), 256);

    std::vector<pty_event> got = wait_events(256);
    ASSERT_EQ(got.size(), 256u);
    for (int b = 0; b < 256; b++) {
        EXPECT_EQ(got[b].kind, PTY_DATA);
        EXPECT_EQ(got[b].byte, b);
    }
}

// On the last close the link reads the master before it flushes the terminal and queues the close
// event. If the flush came first, these two bytes would be lost.
TEST_F(PtyLink, BytesWrittenJustBeforeTheCloseAreDeliveredBeforeIt)
{
    console_opens();
    ASSERT_EQ(kinds(wait_events(1)), "open");
    ASSERT_EQ(write(console, "\x55\xaa", 2), 2);
    tcdrain(console);
    console_closes();
    std::vector<pty_event> got = wait_events(3);
    EXPECT_EQ(kinds(got), "data data close");
}

TEST_F(PtyLink, APurgeIsAFlushOfBothDirectionsAndAnInputFlushAloneIsToldApart)
{
    struct flush_case {
        const char *what;
        std::vector<int> flushes;  // tcflush queues, -1: write one byte, -2: wait past the settling
        const char *expected;
    };
    // The halves are collected as bits that a data byte clears. Output then input makes a purge
    // because the output bit simply waits, while an output flush alone yields no event. Once an
    // input flush has been given out, by a byte or by the settling time, the bits are cleared and
    // a later output half no longer completes a purge.
    const flush_case cases[] = {
        {"both at once", {TCIOFLUSH}, "purge"},
        {"input then output", {TCIFLUSH, TCOFLUSH}, "purge"},
        {"output then input", {TCOFLUSH, TCIFLUSH}, "purge"},
        {"input only", {TCIFLUSH}, "input-flush"},
        {"output only", {TCOFLUSH}, ""},
        {"a byte between the halves", {TCIFLUSH, -1, TCOFLUSH}, "input-flush data"},
        {"the output half long after", {TCIFLUSH, -2, TCOFLUSH}, "input-flush"},
        {"two input flushes", {TCIFLUSH, -1, TCIFLUSH}, "input-flush data input-flush"},
        {"two purges", {TCIOFLUSH, -1, TCIOFLUSH}, "purge data purge"},
    };
    for (const flush_case &c : cases) {
        SCOPED_TRACE(c.what);
        console_opens();
        ASSERT_EQ(kinds(wait_events(1)), "open");
        std::vector<pty_event> got;
        for (int f : c.flushes) {
            if (f == -1) {
                // The byte reaches us before the next flush is made.
                ASSERT_EQ(write(console, "x", 1), 1);
                std::vector<pty_event> byte = wait_events(1);
                got.insert(got.end(), byte.begin(), byte.end());
                // The held input flush may come out in one poll and the byte in a later one. If
                // the last event is not the byte, a second wait fetches it, so the next flush
                // cannot overtake it.
                if (!byte.empty() && byte.back().kind != PTY_DATA) {
                    byte = wait_events(1);
                    got.insert(got.end(), byte.begin(), byte.end());
                }
            } else if (f == -2) {
                // Eleven rounds of up to 10 ms outlast the 10 ms settling time, so the flush is
                // given out before the output half is made.
                std::vector<pty_event> held = settle();
                got.insert(got.end(), held.begin(), held.end());
            } else {
                tcflush(console, f);
            }
        }
        // Waits out the full time instead of stopping at an expected count, so a surplus event
        // shows up as a mismatch.
        std::vector<pty_event> rest = settle();
        got.insert(got.end(), rest.begin(), rest.end());
        std::string seen = kinds(got);
        EXPECT_EQ(seen, c.expected);
        // Ending the run clears the flush bits. Otherwise the output half left by "output only"
        // would join the input flush of the following case and turn it into a purge.
        console_closes();
        EXPECT_EQ(kinds(wait_events(1)), "close");
    }
}

TEST_F(PtyLink, NothingIsSentWhileTheDeviceIsClosedNorKeptForTheNextRun)
{
    EXPECT_FALSE(pty_link_send(0x55));

    console_opens();
    ASSERT_EQ(kinds(wait_events(1)), "open");
    ASSERT_TRUE(pty_link_send(0x55));
    ASSERT_TRUE(pty_link_send(0x01));
    pollfd in = {console, POLLIN, 0};
    // The kernel passes the bytes on in its own time, so the read waits until one is there.
    ASSERT_EQ(poll(&in, 1, 2000), 1);
    uint8_t got[2] = {};
    ASSERT_EQ(read(console, got, 1), 1);
    EXPECT_EQ(got[0], 0x55);
    // The second byte is still waiting when the console goes away.
    console_closes();
    // The discard happens while this close event is handled: the link flushes its own slave
    // descriptor, which drops the unread 0x01.
    ASSERT_EQ(kinds(wait_events(1)), "close");
    EXPECT_FALSE(pty_link_send(0x8A));

    console_opens();
    ASSERT_EQ(kinds(wait_events(1)), "open");
    in.fd = console;
    // A timeout is the pass here: nothing became readable within 100 ms of the new run.
    EXPECT_EQ(poll(&in, 1, 100), 0) << "a byte of the last run reached the next";
}

TEST_F(PtyLink, TheNextRunFindsAFreshPortAndNoExclusiveHold)
{
    console_opens();
    // The link's own slave descriptor keeps the terminal alive across the close, so this hold
    // would last into the next run if the link did not lift it.
    ASSERT_EQ(ioctl(console, TIOCEXCL), 0);
    ASSERT_EQ(kinds(wait_events(1)), "open");
    char why[256];
    EXPECT_TRUE(pty_link_settings_ok(why, sizeof why)) << why;
    console_closes();
    ASSERT_EQ(kinds(wait_events(1)), "close");

    // Opened without the raw setup, so the settings seen are those restored by the link at the
    // last close.
    console_opens(false);
    int exclusive = -1;
    // A privileged process can open the device in spite of a hold, so a successful open proves
    // little and the flag itself is read.
    ASSERT_EQ(ioctl(console, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    EXPECT_FALSE(pty_link_settings_ok(why, sizeof why));
}

TEST_F(PtyLink, TheSettingsCheckedAreThoseOfThePurgeEvenWhenTheConsoleHasGoneSince)
{
    console_opens();
    tcflush(console, TCIOFLUSH);
    console_closes();  // the close puts the port back to its fresh state
    // Nothing polls until the console has gone, so one pass over the watch handles both open and
    // close. The flush is read while the close is being handled, and the settings are copied then,
    // before the port is reset.
    EXPECT_EQ(kinds(wait_events(3)), "open purge close");
    char why[256];
    EXPECT_TRUE(pty_link_settings_ok(why, sizeof why)) << why;

    // The next run has not purged yet: its settings are read as they are.
    console_opens(false);
    EXPECT_EQ(kinds(wait_events(1)), "open");
    // A new open discards the copy taken at the last purge, so the check sees the fresh port and
    // not the raw settings that passed above.
    EXPECT_FALSE(pty_link_settings_ok(why, sizeof why));
}

// The speed each purge found reaches the simulated device: the cable
// check asks an AT-command device at 38400 and others, each after a purge,
// then goes back to 4800.
TEST_F(PtyLink, TheLineSpeedIsTheOneEachPurgeFound)
{
    console_opens();
    EXPECT_EQ(kinds(wait_events(1)), "open");
    EXPECT_EQ(pty_link_line_speed(), 4800u);  // before any purge: as it is
    for (speed_t code : {B38400, B9600, B4800}) {
        termios t;
        ASSERT_EQ(tcgetattr(console, &t), 0);
        cfsetispeed(&t, code);
        cfsetospeed(&t, code);
        ASSERT_EQ(tcsetattr(console, TCSANOW, &t), 0);
        // After the first purge the speed comes from the copy taken at a flush, so without this
        // call the new setting would not be reported.
        tcflush(console, TCIOFLUSH);
        // The copy is made when the link reads the flush, not when the console makes it, so the
        // speed must not change again before this event arrives.
        ASSERT_EQ(kinds(wait_events(1)), "purge");
        EXPECT_EQ(pty_link_line_speed(), code == B38400 ? 38400u : code == B9600 ? 9600u : 4800u);
    }
}

TEST_F(PtyLink, SettingsOtherThanRaw4800EightNoneOneAreNamed)
{
    // Each case turns these on over raw 4800 8N1. A pseudo-terminal keeps 8
    // data bits and no parity whatever it is told, so those cannot be shown.
    struct settings_case {
        const char *what;
        speed_t speed;
        tcflag_t cflag, iflag, oflag, lflag;
        const char *expected;  // empty: accepted
    };
    const settings_case cases[] = {
        {"raw 4800 8N1", B4800, 0, 0, 0, 0, ""},
        {"9600 baud", B9600, 0, 0, 0, 0, "speed not 4800"},
        {"two stop bits", B4800, CSTOPB, 0, 0, 0, "CSTOPB set"},
        {"hardware flow control", B4800, CRTSCTS, 0, 0, 0, "CRTSCTS set"},
        {"software flow control", B4800, 0, IXON | IXOFF, 0, 0, "IXON set, IXOFF set"},
        {"carriage return to newline", B4800, 0, ICRNL, 0, 0, "ICRNL set"},
        {"stripping bit 7", B4800, 0, ISTRIP, 0, 0, "ISTRIP set"},
        {"output processing", B4800, 0, 0, OPOST, 0, "OPOST set"},
        {"canonical with echo", B4800, 0, 0, 0, ICANON | ECHO, "ICANON set, ECHO set"},
        {"signals", B4800, 0, 0, 0, ISIG, "ISIG set"},
    };
    console_opens();
    ASSERT_EQ(kinds(wait_events(1)), "open");
    for (const settings_case &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case from the same base, so flags turned on by the case before do not pile
        // up.
        make_raw_4800(console);
        termios t;
        ASSERT_EQ(tcgetattr(console, &t), 0);
        cfsetispeed(&t, c.speed);
        cfsetospeed(&t, c.speed);
        t.c_cflag |= c.cflag;
        t.c_iflag |= c.iflag;
        t.c_oflag |= c.oflag;
        t.c_lflag |= c.lflag;
        ASSERT_EQ(tcsetattr(console, TCSANOW, &t), 0);
        char why[256];
        // No flush is made in this test, so each check reads the live settings; after a purge it
        // would keep judging the copy.
        bool ok = pty_link_settings_ok(why, sizeof why);
        EXPECT_EQ(ok, c.expected[0] == '\0');
        EXPECT_EQ(std::string(why), c.expected);
    }
}

TEST_F(PtyLink, AFreshPortIsRefusedWithEveryReasonAndTheTextStaysBounded)
{
    console_opens(false);
    ASSERT_EQ(kinds(wait_events(1)), "open");
    char why[256];
    EXPECT_FALSE(pty_link_settings_ok(why, sizeof why));
    std::string text(why);
    for (const char *reason : {"speed not 4800", "ICANON set", "ECHO set", "ICRNL set"})
        EXPECT_NE(text.find(reason), std::string::npos) << text;

    // The speed is checked first, so "speed not 4800" is cut to the seven characters "speed n" and
    // a terminator. Later faults find no room but still count, which keeps the verdict false.
    char tiny[8];
    EXPECT_FALSE(pty_link_settings_ok(tiny, sizeof tiny));
    EXPECT_LT(strlen(tiny), sizeof tiny);
    // With size 0 nothing is written through the pointer, so the verdict can be had without a
    // text.
    EXPECT_FALSE(pty_link_settings_ok(nullptr, 0));
}

TEST_F(PtyLink, AHeldInputFlushIsDueAfterItsSettlingAndGivenBeforeTheClose)
{
    EXPECT_EQ(pty_link_due_us(), UINT64_MAX);
    console_opens();
    ASSERT_EQ(kinds(wait_events(1)), "open");
    tcflush(console, TCIFLUSH);
    pty_event events[4];
    // Stops as soon as the link has seen the flush and holds it, normally well inside the settling
    // time. Until then each poll must return no event.
    for (int tries = 0; tries < 100 && pty_link_due_us() == UINT64_MAX; tries++) {
        ASSERT_EQ(pty_link_poll(events, 4), 0) << "given before its settling";
        usleep(1000);
    }
    // Also fails if the flush was never noticed, since the due time would still be UINT64_MAX.
    EXPECT_LE(pty_link_due_us(), PTY_FLUSH_SETTLE_US);
    console_closes();
    // The last close gives out a held flush before queuing its own event, so the order is the same
    // whether or not the settling time has passed by then.
    EXPECT_EQ(kinds(wait_events(2)), "input-flush close");
    EXPECT_EQ(pty_link_due_us(), UINT64_MAX);
}

TEST_F(PtyLink, EventsBeyondTheCallersRoomWaitForTheNextPoll)
{
    console_opens();
    ASSERT_EQ(write(console, "abc", 3), 3);
    std::vector<pty_event> got;
    // The console has already written when the first poll is made, yet the open comes first
    // because the watch is read before the master. Each poll takes one event and the others stay
    // queued in order. An empty poll sleeps 10 ms, which bounds the wait at about two seconds.
    for (int tries = 0; tries < 200 && got.size() < 4; tries++) {
        pty_event one[1];
        int n = pty_link_poll(one, 1);
        ASSERT_LE(n, 1);
        got.insert(got.end(), one, one + n);
        if (n == 0)
            usleep(10000);
    }
    EXPECT_EQ(kinds(got), "open data data data");
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[3].byte, 'c');
}

}  // namespace
