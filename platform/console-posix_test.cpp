// The terminal console: the byte stream it writes (through a pipe in place
// of standard output), the keys it reads, and the terminal modes it leaves
// behind (a helper program on a pseudo-terminal).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "platform/cells.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/console_probe_test_support.h"
#include "platform/pty_test_support.h"

namespace {
// Everything read from the fd until it has been quiet for `quiet_ms`, or
// until `until` has appeared.
std::string drain(int fd, int quiet_ms, const std::string &until = "")
{
    std::string bytes;
    for (;;) {
        if (!until.empty() && bytes.find(until) != std::string::npos)
            return bytes;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, quiet_ms) <= 0)
            return bytes;
        char buffer[4096];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return bytes;
        bytes.append(buffer, static_cast<size_t>(n));
    }
}

// Standard output goes into a pipe from on() to taken(); the test's own
// reports go out in between.
class console_output : public ::testing::Test {
protected:
    void SetUp() override
    {
        console = console_open();
        ASSERT_NE(console, nullptr);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pipe_in = fds[1];
        pipe_out = fds[0];
        fcntl(pipe_out, F_SETFL, O_NONBLOCK);
        saved_stdout = dup(STDOUT_FILENO);
        // A known cell, and nothing left over from the last test.
        on();
        console_set_cursor(console, 0, 0);
        console_printf("%s", "");
        taken();
    }

    void TearDown() override
    {
        off();
        close(saved_stdout);
        close(pipe_in);
        close(pipe_out);
    }

    void on()
    {
        fflush(stdout);
        dup2(pipe_in, STDOUT_FILENO);
    }

    void off()
    {
        fflush(stdout);
        dup2(saved_stdout, STDOUT_FILENO);
    }

    // What the console wrote since on().
    std::string taken()
    {
        off();
        return drain(pipe_out, 0);
    }

    os_handle console = nullptr;
    int saved_stdout = -1;
    int pipe_in = -1;
    int pipe_out = -1;
};

TEST_F(console_output, text_follows_the_windows_cell_rules)
{
    struct text_case {
        int column;
        int row;
        std::string text;
        std::string expected;
    };
    const text_case cases[] = {
        {0, 0, "plain", "plain"},
        {0, 0, "ab\tc", "ab      c"},
        {0, 0, "\t|", "        |"},
        {8, 2, "\t|", "        |"},
        {5, 0, "\tx", "   x"},
        {0, 0, "a\nb", "a\r\nb"},
        {0, 0, "a\n\rb", "a\r\n\rb"},
        {0, 0, "ab\rc", "ab\rc"},
        {0, 24, "last\n", "last\r\n"},
        // Writing column 79 moves on at once.
        {75, 3, "12345678", "12345\r\n678"},
        {79, 3, "x", "x\r\n"},
        {79, 24, "x", "x\r\n"},
        {76, 0, "\tx", "    \r\nx"},
        {74, 0, "\tx", "      \r\nx"},
        // The wrap just after it is a newline of its own.
        {79, 0, "x\n", "x\r\n\r\n"},
        // A carriage return goes back to column 0, so the wrap comes after
        // 80 more cells.
        {0, 0, "ab\r" + std::string(80, 'x') + "y", "ab\r" + std::string(80, 'x') + "\r\ny"},
        {0, 0, "abc\n" + std::string(80, 'x'), "abc\r\n" + std::string(80, 'x') + "\r\n"},
        {0, 0, "100%", "100%"},
    };
    for (const text_case &c : cases) {
        on();
        bool placed = console_set_cursor(console, static_cast<int16_t>(c.column), static_cast<int16_t>(c.row));
        console_printf("%s", "");
        taken();
        ASSERT_TRUE(placed);
        on();
        int n = console_printf("%s", c.text.c_str());
        std::string written = taken();
        EXPECT_EQ(n, static_cast<int>(c.text.size()));
        EXPECT_EQ(written, c.expected) << "at " << c.column << "," << c.row << ": " << c.text;
    }
}

TEST_F(console_output, a_muted_console_writes_nothing)
{
    on();
    console_mute(true);
    console_set_title("muted");
    EXPECT_TRUE(console_set_attribute(console, 12));
    EXPECT_TRUE(console_set_cursor(console, 3, 3));
    console_printf("hidden %d", 1);
    console_mute(false);
    EXPECT_EQ(taken(), "");
    on();
    console_printf("shown");
    EXPECT_EQ(taken(), "shown");
}

TEST_F(console_output, control_bytes_never_reach_the_terminal_raw)
{
    struct text_case {
        std::string text;
        std::string expected;
    };
    const text_case cases[] = {
        {"\x1b[2J", "?[2J"}, {"\x1b]0;owned\x07", "?]0;owned?"}, {"\x08\x0b\x0c\x7f", "????"}, {"\x80\x9b\xff", "???"},
        {"ok\x01", "ok?"},
    };
    for (const text_case &c : cases) {
        on();
        console_set_cursor(console, 0, 0);
        console_printf("%s", "");
        taken();
        on();
        console_printf("%.*s", static_cast<int>(c.text.size()), c.text.c_str());
        std::string written = taken();
        EXPECT_EQ(written, c.expected) << c.expected;
    }
    // A NUL from %c is a cell like any other.
    on();
    console_printf("a%cb", 0);
    EXPECT_EQ(taken(), "a?b");
    // Each replaced byte took one cell: the wrap still comes after column 79.
    on();
    console_set_cursor(console, 70, 0);
    console_printf("%s", "");
    taken();
    on();
    console_printf("%s", "\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1b\x1bz");
    EXPECT_EQ(taken(), "??????????\r\nz");
}

// The bell is the one control byte that goes out raw, at once, and only
// when the console is not muted; the cells are not touched.
TEST_F(console_output, the_bell_is_one_bel_at_once)
{
    on();
    console_set_cursor(console, 5, 2);
    console_printf("%s", "");
    taken();
    on();
    console_bell();
    EXPECT_EQ(drain(pipe_out, 0), "\a");
    console_printf("x");
    EXPECT_EQ(taken(), "x");
    on();
    console_mute(true);
    console_bell();
    console_mute(false);
    EXPECT_EQ(taken(), "");
}

TEST_F(console_output, each_palette_attribute_has_its_colour_on_black)
{
    struct colour_case {
        uint16_t attribute;
        const char *sgr;
    };
    const colour_case cases[] = {
        {9, "\x1b[0;94;40m"},    {10, "\x1b[0;92;40m"},    {12, "\x1b[0;91;40m"},    {14, "\x1b[0;93;40m"},
        {15, "\x1b[0;97;40m"},   {7, "\x1b[0;37;40m"},     {0, "\x1b[0;30;40m"},     {1, "\x1b[0;34;40m"},
        {2, "\x1b[0;32;40m"},    {4, "\x1b[0;31;40m"},     {8, "\x1b[0;90;40m"},     {0x1F, "\x1b[0;97;44m"},
        {0x4E, "\x1b[0;93;41m"}, {0xC0, "\x1b[0;30;101m"}, {0xF0, "\x1b[0;30;107m"}, {0x2A, "\x1b[0;92;42m"},
    };
    for (const colour_case &c : cases) {
        on();
        bool set = console_set_attribute(console, c.attribute);
        console_printf("%s", "x");
        std::string written = taken();
        EXPECT_TRUE(set);
        EXPECT_EQ(written, std::string(c.sgr) + "x") << "attribute " << c.attribute;
    }
}

TEST_F(console_output, changes_wait_for_the_next_text_and_go_out_with_it)
{
    on();
    console_set_attribute(console, 14);
    console_set_cursor(console, 0, 3);
    EXPECT_EQ(taken(), "") << "a change alone costs no write";
    on();
    console_printf("Hit 'q' to quit");
    EXPECT_EQ(taken(), "\x1b[0;93;40m\x1b[4;1HHit 'q' to quit");
}

TEST_F(console_output, changes_are_out_before_anything_waits)
{
    on();
    console_set_attribute(console, 9);
    console_set_cursor(console, 0, 4);
    console_key_waiting();
    EXPECT_EQ(taken(), "\x1b[0;94;40m\x1b[5;1H");
}

TEST_F(console_output, the_cursor_goes_only_to_cells_of_the_screen)
{
    struct cell_case {
        int16_t column;
        int16_t row;
        bool accepted;
        const char *cup;
    };
    const cell_case cases[] = {
        {0, 0, true, "\x1b[1;1H"}, {16, 3, true, "\x1b[4;17H"}, {79, 24, true, "\x1b[25;80H"},
        {80, 0, false, ""},        {0, 25, false, ""},          {-1, 0, false, ""},
        {0, -1, false, ""},        {32767, 0, false, ""},
    };
    for (const cell_case &c : cases) {
        on();
        bool placed = console_set_cursor(console, c.column, c.row);
        console_printf("%s", "");
        std::string written = taken();
        EXPECT_EQ(placed, c.accepted) << c.column << "," << c.row;
        EXPECT_EQ(written, c.cup) << c.column << "," << c.row;
    }
    int other = 0;
    on();
    bool foreign_cursor = console_set_cursor(&other, 1, 1);
    bool foreign_attribute = console_set_attribute(&other, 15);
    bool null_attribute = console_set_attribute(nullptr, 15);
    console_printf("%s", "");
    EXPECT_EQ(taken(), "");
    EXPECT_FALSE(foreign_cursor);
    EXPECT_FALSE(foreign_attribute);
    EXPECT_FALSE(null_attribute);
}

TEST_F(console_output, the_title_is_an_osc_sequence_without_control_bytes)
{
    // Given back: no title of ours is on the terminal's title stack.
    on();
    console_close(console);
    taken();
    on();
    console_set_title("Corvane console version 1.0b - Bosch 2.10.4");
    console_printf("%s", "");
    // The terminal's own title is pushed before the first of ours.
    EXPECT_EQ(taken(), "\x1b[22;0t\x1b]0;Corvane console version 1.0b - Bosch 2.10.4\x07");
    on();
    console_set_title("a\x07\x1b]b");
    console_printf("%s", "");
    EXPECT_EQ(taken(), "\x1b]0;a??]b\x07");
}

// After the run's last character, and only then: the terminal's own
// colours and its title (popped from its title stack), each only when the
// run changed it.
TEST_F(console_output, closing_gives_back_the_colours_and_the_title_after_the_last_character)
{
    struct give_back_case {
        const char *name;
        bool title;
        bool colour;
        const char *after_bye;
    };
    const give_back_case cases[] = {
        {"title and colour", true, true, "\x1b[0m\x1b[23;0t"},
        {"colour only", false, true, "\x1b[0m"},
        {"title only", true, false, "\x1b[23;0t"},
        {"neither", false, false, ""},
    };
    for (const give_back_case &c : cases) {
        on();
        console_close(console);
        taken();
        on();
        if (c.title)
            console_set_title("t");
        if (c.colour)
            console_set_attribute(console, 15);
        console_printf("Bye...\n");
        const std::string drawn = taken();
        EXPECT_EQ(drawn.find("\x1b[23;0t"), std::string::npos) << c.name << ": title given back while drawing";
        EXPECT_EQ(drawn.find("\x1b[0m"), std::string::npos) << c.name << ": colours reset while drawing";
        on();
        console_close(console);
        EXPECT_EQ(taken(), c.after_bye) << c.name;
        // Given back once: a second close has nothing to give.
        on();
        console_close(console);
        EXPECT_EQ(taken(), "") << c.name;
    }
}

TEST_F(console_output, a_long_text_comes_out_whole)
{
    std::string text;
    for (int row = 0; row < 30; ++row)
        text += std::string(66, static_cast<char>('a' + row % 26)) + "\n";
    on();
    console_set_cursor(console, 0, 0);
    console_printf("%s", "");
    taken();
    on();
    int n = console_printf("%s", text.c_str());
    off();
    std::string written = drain(pipe_out, 100);
    EXPECT_EQ(n, static_cast<int>(text.size()));
    std::string expected;
    for (int row = 0; row < 30; ++row)
        expected += std::string(66, static_cast<char>('a' + row % 26)) + "\r\n";
    EXPECT_EQ(written, expected);
}

// print_at's "%s" skips the formatter; what reaches the terminal and the
// count returned must be what the formatter would have given.
TEST_F(console_output, a_plain_text_comes_out_as_a_formatted_one)
{
    const std::string longer_than_a_print(5000, 'x');
    const std::string cases[] = {
        "", "100% sure", "%d %s %n", "Revs:\t\t850 rpm     ", "a\x1b[2Jb\x7f\xe9", "Bye...\n", longer_than_a_print,
    };
    for (const std::string &text : cases) {
        std::string via[2];
        int count[2];
        for (int path = 0; path < 2; ++path) {
            on();
            console_set_cursor(console, 3, 7);
            count[path] = path == 0 ? console_printf("%s", text.c_str()) : console_printf("%s%s", text.c_str(), "");
            off();
            via[path] = drain(pipe_out, 50);
        }
        EXPECT_EQ(via[0], via[1]) << "text of " << text.size() << " bytes";
        EXPECT_EQ(count[0], count[1]) << "text of " << text.size() << " bytes";
        EXPECT_EQ(count[0], static_cast<int>(text.size()));
    }
}

// The helper program, on a pipe or on a pseudo-terminal of its own.
struct probe_run {
    pid_t pid = -1;
    int master = -1;     // pty master, or -1
    int input = -1;      // our end of its stdin pipe, or -1
    int output = -1;     // where its output comes out
    int observer = -1;   // the pty slave, to look at its modes
    termios original{};  // the slave's modes before the program started
};

// The mode's argument follows it when there is one; the pseudo-terminal
// gets the size when one is given.
probe_run start_probe_on_pty(const char *mode, const char *argument = nullptr, unsigned short columns = 0,
                             unsigned short rows = 0)
{
    probe_run run;
    std::string slave;
    run.master = open_pty_pair(&slave);
    if (run.master < 0)
        return run;
    run.observer = open(slave.c_str(), O_RDWR | O_NOCTTY);
    if (run.observer < 0 || tcgetattr(run.observer, &run.original) != 0)
        return run;
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    if (ioctl(run.master, TIOCSWINSZ, &size) != 0)
        return run;
    run.pid = fork();
    if (run.pid == 0) {
        rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        setsid();
        int fd = open(slave.c_str(), O_RDWR);
        ioctl(fd, TIOCSCTTY, 0);
        dup2(fd, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        close(fd);
        execl(CONSOLE_POSIX_PROBE, CONSOLE_POSIX_PROBE, mode, argument, static_cast<char *>(nullptr));
        _exit(127);
    }
    run.output = run.master;
    return run;
}

probe_run start_probe_on_pipes(const char *mode)
{
    probe_run run;
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        return run;
    run.pid = fork();
    if (run.pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        execl(CONSOLE_POSIX_PROBE, CONSOLE_POSIX_PROBE, mode, static_cast<char *>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    run.input = in[1];
    run.output = out[0];
    return run;
}

// Waits for the program to end; its wait status.
int wait_for(probe_run &run)
{
    int status = -1;
    if (run.pid > 0)
        waitpid(run.pid, &status, 0);
    run.pid = -1;
    return status;
}

void close_run(probe_run &run)
{
    for (int fd : {run.master, run.input, run.observer})
        if (fd >= 0)
            close(fd);
    if (run.output >= 0 && run.output != run.master)
        close(run.output);
    run = probe_run{};
}

int finish(probe_run &run)
{
    int status = wait_for(run);
    close_run(run);
    return status;
}

void send(int fd, const std::string &bytes)
{
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

TEST(console_keys, keys_from_a_pipe_are_the_bytes_as_they_are)
{
    probe_run run = start_probe_on_pipes("keys");
    ASSERT_GT(run.pid, 0);
    send(run.input, std::string("q\x1b[A\x00\xff", 6));
    close(run.input);
    run.input = -1;
    std::string out = drain(run.output, 5000, "end\r");
    out += drain(run.output, 50);
    EXPECT_EQ(out, "ready\r\n71 1B 5B 41 00 FF end\r\n");
    int status = finish(run);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A wait for a key ends as soon as one is there, and otherwise lasts its
// time, also where no key can come any more (the input ended): a caller
// that waits for keys never spins.
TEST(console_keys, a_wait_for_a_key_waits_unless_one_comes)
{
    probe_run ended = start_probe_on_pipes("waitkey");
    ASSERT_GT(ended.pid, 0);
    close(ended.input);
    ended.input = -1;
    std::string out = drain(ended.output, 5000, "end");
    const std::string waited = "ready\r\nnone whole none whole end";
    EXPECT_EQ(out.substr(0, waited.size()), waited) << "with the input ended";
    finish(ended);

    probe_run typed = start_probe_on_pty("waitkey");
    ASSERT_GT(typed.pid, 0);
    drain(typed.output, 5000, "ready\r\r\n");
    send(typed.master, "q");
    out = drain(typed.output, 5000, "end");
    EXPECT_EQ(out.substr(0, 4), "key ") << out;
    EXPECT_NE(out.find("none whole end"), std::string::npos) << out;
    finish(typed);
}

TEST(console_keys, keys_typed_on_a_terminal_are_decoded)
{
    probe_run run = start_probe_on_pty("keys");
    ASSERT_GT(run.pid, 0);
    // A key per write, as a terminal sends them; the lone escape last, so
    // that the wait for the rest of a sequence is what ends it.
    // Alt+q and Alt+d come as ESC and the letter in one write; Ctrl-Space
    // as NUL, here with a "q" typed at once behind it.
    drain(run.output, 5000, "ready\r\r\n");
    const std::string keys[] = {
        "d", "\x1b[A", "\x1bOP", "\x1b[24~", "\r", "\x1bq", std::string("\x1b") + "d", std::string("\0q", 2), "\x1b",
    };
    for (const std::string &key : keys) {
        send(run.master, key);
        clock_sleep_ms(30);
    }
    std::string out = drain(run.output, 5000, "end\r");
    out += drain(run.output, 50);
    EXPECT_EQ(out, "64 E0 48 00 3B E0 86 0D 00 10 00 20 00 03 71 1B end\r\r\n");
    finish(run);
}

TEST(console_terminal, the_size_is_the_terminals_on_standard_output)
{
    struct size_case {
        unsigned short columns;
        unsigned short rows;
        const char *reported;
    };
    // A pseudo-terminal that nobody has sized says 0 by 0.
    const size_case cases[] = {
        {80, 24, "80x24"}, {70, 20, "70x20"}, {132, 50, "132x50"}, {0, 0, "unknown"}, {80, 0, "unknown"},
    };
    for (const size_case &c : cases) {
        probe_run run = start_probe_on_pty("size", nullptr, c.columns, c.rows);
        ASSERT_GT(run.pid, 0);
        std::string out = drain(run.output, 5000, "\n");
        // The terminal turns the console's CR LF into CR CR LF.
        EXPECT_EQ(out, std::string(c.reported) + "\r\r\n") << c.columns << "x" << c.rows;
        finish(run);
    }
    // Output into a pipe has no size.
    probe_run run = start_probe_on_pipes("size");
    ASSERT_GT(run.pid, 0);
    EXPECT_EQ(drain(run.output, 5000, "\n"), "unknown\r\n");
    finish(run);
}

// A burst that fills the key queue loses whole keys, never half of one: a
// lone second code would be a typed letter ("Q" of Page Down quits, "D" of
// F10 clears the fault memory).
TEST(console_keys, a_burst_that_fills_the_queue_loses_no_half_key)
{
    struct burst_case {
        const char *name;
        std::string last_key;
    };
    const burst_case cases[] = {
        {"Page Down", "\x1b[6~"},
        {"F10", "\x1b[21~"},
        {"Alt+q", "\x1bq"},
    };
    for (const burst_case &c : cases) {
        const std::string burst = std::string(63, 'x') + c.last_key;
        const std::string count = std::to_string(burst.size());
        probe_run run = start_probe_on_pty("burst", count.c_str());
        ASSERT_GT(run.pid, 0) << c.name;
        drain(run.output, 5000, "ready\r\r\n");
        send(run.master, burst);
        std::string out = drain(run.output, 5000, "end\r");
        // The codes fill more than a row: the wraps go.
        for (size_t wrap = out.find("\r\r\n"); wrap != std::string::npos; wrap = out.find("\r\r\n"))
            out.erase(wrap, 3);
        std::string expected;
        for (int i = 0; i < 63; ++i)
            expected += "78 ";
        EXPECT_EQ(out, expected + "end") << c.name;
        finish(run);
    }
}

bool same_modes(const termios &a, const termios &b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(console_terminal, modes_come_back_on_every_way_out)
{
    struct way_out {
        const char *name;
        const char *mode;
        int signal;         // sent once the console is up; 0 for none
        const char *typed;  // typed on the terminal instead
        int killed_by;      // 0: exits with `status`
        int status;
    };
    const way_out cases[] = {
        {"SIGINT", "wait", SIGINT, nullptr, SIGINT, 0}, {"SIGTERM", "wait", SIGTERM, nullptr, SIGTERM, 0},
        {"SIGHUP", "wait", SIGHUP, nullptr, SIGHUP, 0}, {"SIGQUIT", "wait", SIGQUIT, nullptr, SIGQUIT, 0},
        {"Ctrl-C typed", "wait", 0, "\x03", SIGINT, 0}, {"exit(1)", "exit1", 0, nullptr, 0, 1},
        {"console_close", "close", 0, nullptr, 0, 0},
    };
    for (const way_out &c : cases) {
        probe_run run = start_probe_on_pty(c.mode);
        ASSERT_GT(run.pid, 0) << c.name;
        if (strcmp(c.mode, "close") != 0) {
            drain(run.output, 5000, "ready");
            termios running{};
            ASSERT_EQ(tcgetattr(run.observer, &running), 0);
            if (strcmp(c.mode, "wait") == 0) {
                EXPECT_EQ(running.c_lflag & (ICANON | ECHO), 0u) << c.name << ": keys would echo";
                EXPECT_NE(running.c_lflag & ISIG, 0u) << c.name << ": Ctrl-C would not signal";
            }
        }
        if (c.signal != 0)
            kill(run.pid, c.signal);
        if (c.typed != nullptr)
            send(run.master, c.typed);
        int status = wait_for(run);
        termios after{};
        ASSERT_EQ(tcgetattr(run.observer, &after), 0);
        EXPECT_TRUE(same_modes(after, run.original)) << c.name << ": terminal modes not restored";
        close_run(run);
        if (c.killed_by != 0) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.killed_by) << c.name << ": wait status " << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << c.name << ": wait status " << status;
        }
    }
}

// The colours and the title come back however the run ends: after a
// signal, exit() or console_close, the last bytes on the terminal reset the
// colours and pop the title pushed before the run's own.
TEST(console_terminal, colours_and_title_come_back_on_every_way_out)
{
    struct way_out {
        const char *name;
        const char *end;
        int signal;
    };
    const way_out cases[] = {
        {"SIGTERM", "wait", SIGTERM}, {"SIGHUP", "wait", SIGHUP},    {"SIGINT", "wait", SIGINT},
        {"exit(1)", "exit1", 0},      {"console_close", "close", 0},
    };
    for (const way_out &c : cases) {
        probe_run run = start_probe_on_pty("drawn", c.end);
        ASSERT_GT(run.pid, 0) << c.name;
        std::string out = drain(run.output, 5000, "ready");
        if (c.signal != 0)
            kill(run.pid, c.signal);
        wait_for(run);
        out += drain(run.output, 200);
        close_run(run);
        EXPECT_EQ(out.find("\x1b[22;0t\x1b]0;probe\x07"), 0u) << c.name << ": no push before the title";
        const size_t ready = out.find("ready");
        ASSERT_NE(ready, std::string::npos) << c.name;
        EXPECT_EQ(out.substr(ready + 5), "\r\r\n\x1b[0m\x1b[23;0t") << c.name;
    }
}
}  // namespace

namespace {
// The helper program in the foreground of a terminal whose session leader
// stays alive, as under a shell, so that a stop really stops it.
struct job_run {
    pid_t leader = -1;
    pid_t job = -1;
    int master = -1;
    int observer = -1;
    termios original{};
};

job_run start_probe_as_job(const char *mode)
{
    job_run run;
    std::string slave;
    run.master = open_pty_pair(&slave);
    if (run.master < 0)
        return run;
    run.observer = open(slave.c_str(), O_RDWR | O_NOCTTY);
    if (run.observer < 0 || tcgetattr(run.observer, &run.original) != 0)
        return run;
    int report[2];
    if (pipe(report) != 0)
        return run;
    run.leader = fork();
    if (run.leader == 0) {
        setsid();
        int fd = open(slave.c_str(), O_RDWR);
        ioctl(fd, TIOCSCTTY, 0);
        pid_t job = fork();
        if (job == 0) {
            setpgid(0, 0);
            signal(SIGTTOU, SIG_IGN);
            tcsetpgrp(fd, getpid());
            signal(SIGTTOU, SIG_DFL);
            dup2(fd, 0);
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
            execl(CONSOLE_POSIX_PROBE, CONSOLE_POSIX_PROBE, mode, static_cast<char *>(nullptr));
            _exit(127);
        }
        ssize_t ignored = write(report[1], &job, sizeof job);
        (void)ignored;
        int status = 0;
        waitpid(job, &status, 0);
        _exit(WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status));
    }
    close(report[1]);
    if (read(report[0], &run.job, sizeof run.job) != static_cast<ssize_t>(sizeof run.job))
        run.job = -1;
    close(report[0]);
    return run;
}

// Waits until the slave's echo is as wanted; false after five seconds.
bool echo_becomes(int observer, bool on)
{
    for (int i = 0; i < 500; ++i) {
        termios now{};
        if (tcgetattr(observer, &now) == 0 && ((now.c_lflag & ECHO) != 0) == on)
            return true;
        clock_sleep_ms(10);
    }
    return false;
}

// Waits until the process is stopped, as its state in /proc says; false
// after five seconds. The program restores the modes before it stops
// itself, and a SIGCONT sent in between is lost: it would then stay stopped.
bool becomes_stopped(pid_t pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    for (int i = 0; i < 500; ++i) {
        char state = 0;
        if (FILE *stat = fopen(path, "r")) {
            if (fscanf(stat, "%*d (%*[^)]) %c", &state) != 1)
                state = 0;
            fclose(stat);
        }
        if (state == 'T')
            return true;
        clock_sleep_ms(10);
    }
    return false;
}

TEST(console_terminal, a_stopped_program_gives_the_terminal_back_and_takes_it_again)
{
    job_run run = start_probe_as_job("wait");
    ASSERT_GT(run.leader, 0);
    ASSERT_GT(run.job, 0);
    drain(run.master, 5000, "ready");
    EXPECT_TRUE(echo_becomes(run.observer, false)) << "keys would echo while running";

    send(run.master, "\x1a");  // Ctrl-Z
    EXPECT_TRUE(echo_becomes(run.observer, true)) << "the shell gets a terminal without echo";
    termios stopped{};
    ASSERT_EQ(tcgetattr(run.observer, &stopped), 0);
    EXPECT_TRUE(same_modes(stopped, run.original));
    EXPECT_TRUE(becomes_stopped(run.job)) << "Ctrl-Z did not stop the program";

    kill(run.job, SIGCONT);
    EXPECT_TRUE(echo_becomes(run.observer, false)) << "keys would echo after fg";

    kill(run.job, SIGTERM);
    int status = 0;
    waitpid(run.leader, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << "wait status " << status;
    termios after{};
    ASSERT_EQ(tcgetattr(run.observer, &after), 0);
    EXPECT_TRUE(same_modes(after, run.original));
    close(run.observer);
    close(run.master);
}
}  // namespace

namespace {
// A terminal as the console's bytes leave it: cursor moves (CUP), colours
// (SGR, as foreground and background codes), ED 2 in the colours in force,
// the title's sequences ignored; text wraps once the last column is written
// and a character follows, a newline on the last row scrolls.
struct played_terminal {
    struct cell {
        char ch;
        int fg;
        int bg;
    };
    int columns = 0;
    int rows = 0;
    std::vector<std::vector<cell>> cells;
    int column = 0;
    int row = 0;
    bool wrap_pending = false;
    int fg = 39;
    int bg = 49;

    played_terminal(int c, int r) { resize(c, r); }

    void resize(int c, int r)
    {
        cells.resize(static_cast<size_t>(r));
        for (auto &line : cells)
            line.resize(static_cast<size_t>(c), cell{' ', 39, 49});
        columns = c;
        rows = r;
        column = column < c ? column : c - 1;
        row = row < r ? row : r - 1;
    }

    void new_line()
    {
        if (row < rows - 1) {
            ++row;
            return;
        }
        cells.erase(cells.begin());
        cells.push_back(std::vector<cell>(static_cast<size_t>(columns), cell{' ', fg, bg}));
    }

    void sgr(const std::vector<int> &codes)
    {
        for (int code : codes.empty() ? std::vector<int>{0} : codes) {
            if (code == 0)
                fg = 39, bg = 49;
            else if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97))
                fg = code;
            else if ((code >= 40 && code <= 47) || (code >= 100 && code <= 107))
                bg = code;
        }
    }

    // A sequence cut off at the end of what was read, for the next read.
    std::string unplayed;

    void play(const std::string &read)
    {
        const std::string bytes = unplayed + read;
        unplayed.clear();
        for (size_t i = 0; i < bytes.size(); ++i) {
            const char ch = bytes[i];
            const size_t sequence_end =
                ch != '\x1b' ? i
                             : bytes.find_first_of(i + 1 < bytes.size() && bytes[i + 1] == ']'
                                                       ? "\a"
                                                       : "@ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz",
                                                   i + 2);
            if (ch == '\x1b' && (i + 1 >= bytes.size() || sequence_end == std::string::npos)) {
                unplayed = bytes.substr(i);
                return;
            }
            if (ch == '\x1b' && bytes[i + 1] == ']') {
                i = sequence_end;
                continue;
            }
            if (ch == '\x1b' && bytes[i + 1] == '[') {
                std::vector<int> numbers;
                int number = -1;
                size_t j = i + 2;
                for (; j < bytes.size() && (isdigit(static_cast<unsigned char>(bytes[j])) || bytes[j] == ';'); ++j) {
                    if (bytes[j] == ';') {
                        numbers.push_back(number < 0 ? 0 : number);
                        number = -1;
                    } else {
                        number = (number < 0 ? 0 : number * 10) + (bytes[j] - '0');
                    }
                }
                if (number >= 0)
                    numbers.push_back(number);
                switch (bytes[j]) {
                case 'H':
                    row = std::min(std::max((numbers.size() > 0 ? numbers[0] : 1) - 1, 0), rows - 1);
                    column = std::min(std::max((numbers.size() > 1 ? numbers[1] : 1) - 1, 0), columns - 1);
                    wrap_pending = false;
                    break;
                case 'm': sgr(numbers); break;
                case 'J':
                    EXPECT_EQ(numbers, std::vector<int>{2}) << "only the whole terminal is cleared";
                    for (auto &line : cells)
                        for (cell &c : line)
                            c = cell{' ', fg, bg};
                    break;
                case 't': break;
                default: ADD_FAILURE() << "CSI ending in '" << bytes[j] << "'";
                }
                i = j;
                continue;
            }
            if (ch == '\r') {
                column = 0;
                wrap_pending = false;
            } else if (ch == '\n') {
                new_line();
                wrap_pending = false;
            } else {
                ASSERT_TRUE(ch >= 0x20 && ch < 0x7F) << "byte " << static_cast<int>(static_cast<unsigned char>(ch));
                if (wrap_pending) {
                    column = 0;
                    new_line();
                    wrap_pending = false;
                }
                cells[static_cast<size_t>(row)][static_cast<size_t>(column)] = cell{ch, fg, bg};
                if (column == columns - 1)
                    wrap_pending = true;
                else
                    ++column;
            }
        }
    }

    std::string text(int r) const
    {
        std::string line;
        for (const cell &c : cells[static_cast<size_t>(r)])
            line += c.ch;
        return line;
    }
};

// The SGR codes a console attribute is drawn in.
std::pair<int, int> sgr_of(uint16_t attribute)
{
    auto ansi = [](unsigned bits) { return static_cast<int>(((bits & 1u) << 2) | (bits & 2u) | ((bits & 4u) >> 2)); };
    const unsigned fg = attribute & 0x0Fu;
    const unsigned bg = (attribute >> 4) & 0x0Fu;
    return {((fg & 8u) ? 90 : 30) + ansi(fg), ((bg & 8u) ? 100 : 40) + ansi(bg)};
}

// The screen the probe draws, by the Windows console's cell rules, blank
// in the clearing's bright white on black.
cell_screen drawn_screen(const probe_line *lines)
{
    cell_screen screen{};
    cell_screen_reset(&screen, ' ', 0x0F, 0x0F);
    for (const probe_line *line = lines; line->text != nullptr; ++line) {
        screen.attribute = line->attribute;
        cell_screen_move(&screen, line->column, line->row);
        cell_screen_write(&screen, line->text, strlen(line->text));
    }
    return screen;
}

// The terminal shows the screen's rows that it has, cell for cell in their
// colours, and every other cell blank on black; the cursor where the
// screen's is.
void expect_terminal_shows(const played_terminal &terminal, const cell_screen &screen, const std::string &what)
{
    for (int r = 0; r < terminal.rows; ++r) {
        for (int c = 0; c < terminal.columns; ++c) {
            const played_terminal::cell &cell = terminal.cells[static_cast<size_t>(r)][static_cast<size_t>(c)];
            const bool on_screen = r < CELL_ROWS && c < CELL_COLUMNS;
            const char ch = on_screen ? screen.text[r][c] : ' ';
            EXPECT_EQ(cell.ch, ch) << what << ": row " << r << ", column " << c << ": " << terminal.text(r);
            const std::pair<int, int> colours = sgr_of(on_screen ? screen.attributes[r][c] : 0x0F);
            if (ch != ' ') {
                EXPECT_EQ(cell.fg, colours.first) << what << ": row " << r << ", column " << c;
            }
            EXPECT_EQ(cell.bg, colours.second) << what << ": row " << r << ", column " << c;
        }
    }
    EXPECT_EQ(terminal.column, screen.cursor.column) << what;
    EXPECT_EQ(terminal.row, std::min(screen.cursor.row, terminal.rows - 1)) << what;
}

void set_size(int master, int columns, int rows)
{
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ASSERT_EQ(ioctl(master, TIOCSWINSZ, &size), 0);
}

// A terminal larger than the screen, with the shell's old text on it: the
// first colour set clears it whole, so it shows the screen on black and
// nothing of the text. Resized in turn: below 80x24 the terminal shows one
// line with its size and the size the screen needs, and nothing of the
// screen; at a size the screen fits the whole screen is there again, as the
// cells hold it, in their colours, with the cursor back in its place.
TEST(console_terminal, a_resized_terminal_is_drawn_again_whole)
{
    probe_run run = start_probe_on_pty("screen", nullptr, 100, 30);
    ASSERT_GT(run.pid, 0);
    played_terminal terminal(100, 30);
    for (auto &line : terminal.cells)
        for (played_terminal::cell &cell : line)
            cell = played_terminal::cell{'o', 39, 49};
    terminal.play(drain(run.output, 5000, "ready"));
    terminal.play(drain(run.output, 100));
    const cell_screen screen = drawn_screen(PROBE_SCREEN);
    expect_terminal_shows(terminal, screen, "as drawn");

    struct size_case {
        int columns;
        int rows;
        bool fits;
    };
    const size_case cases[] = {
        {60, 20, false}, {80, 25, true}, {120, 40, true}, {79, 30, false}, {100, 23, false}, {80, 24, true},
    };
    for (const size_case &c : cases) {
        const std::string what = std::to_string(c.columns) + "x" + std::to_string(c.rows);
        set_size(run.master, c.columns, c.rows);
        terminal.resize(c.columns, c.rows);
        terminal.play(drain(run.output, 300));
        if (c.fits) {
            expect_terminal_shows(terminal, screen, what);
            continue;
        }
        std::string line = "The terminal is " + what + "; the screen needs at least 80x24.";
        line.resize(std::min(line.size(), static_cast<size_t>(c.columns - 1)));
        line.resize(static_cast<size_t>(c.columns), ' ');
        EXPECT_EQ(terminal.text(0), line) << what;
        for (int r = 1; r < c.rows; ++r)
            EXPECT_EQ(terminal.text(r), std::string(static_cast<size_t>(c.columns), ' ')) << what << ": row " << r;
        for (const auto &cells : terminal.cells)
            for (const played_terminal::cell &cell : cells)
                ASSERT_EQ(cell.bg, 40) << what << ": not cleared on black";
        // What the shell prints after a run that ended here goes under it.
        EXPECT_EQ(terminal.row, 1) << what;
        EXPECT_EQ(terminal.column, 0) << what;
    }
    // A key's letter goes where the cursor stood before the resizes, in the
    // colour in force there.
    send(run.master, "x");
    terminal.play(drain(run.output, 300));
    EXPECT_EQ(terminal.text(3).substr(0, 19), "Hit 'q' to quit \\x ");
    EXPECT_EQ(terminal.cells[3][17].fg, 93);
    kill(run.pid, SIGTERM);
    finish(run);
}
}  // namespace

namespace {
// A newline on the screen's last row scrolls the cells up a row: a terminal
// of 25 rows scrolls with them; one of another height, which scrolls
// elsewhere or not at all, is drawn again from the cells.
TEST(console_terminal, a_scroll_leaves_the_terminal_as_the_cells)
{
    for (int rows : {25, 30, 24}) {
        const std::string what = "80x" + std::to_string(rows);
        probe_run run = start_probe_on_pty("scroll", nullptr, 80, static_cast<unsigned short>(rows));
        ASSERT_GT(run.pid, 0) << what;
        played_terminal terminal(80, rows);
        terminal.play(drain(run.output, 5000, "ready"));
        terminal.play(drain(run.output, 200));
        const cell_screen screen = drawn_screen(PROBE_SCROLL);
        ASSERT_EQ(std::string(screen.text[23], 10), "last ready");
        expect_terminal_shows(terminal, screen, what);
        // Drawn again once: a key's letter after it is that letter alone.
        send(run.master, "x");
        EXPECT_EQ(drain(run.output, 200), "x") << what;
        kill(run.pid, SIGTERM);
        finish(run);
    }
}

// Ctrl-Z: the cursor goes under the screen for the shell's lines, the
// terminal's own colours and title come back; "fg": the title is taken
// again and the whole screen drawn anew from the cells.
TEST(console_terminal, a_stopped_program_gives_back_its_colours_and_draws_again_on_fg)
{
    job_run run = start_probe_as_job("screen");
    ASSERT_GT(run.leader, 0);
    ASSERT_GT(run.job, 0);
    played_terminal terminal(80, 25);
    terminal.play(drain(run.master, 5000, "ready"));
    terminal.play(drain(run.master, 100));

    send(run.master, "\x1a");
    EXPECT_TRUE(becomes_stopped(run.job));
    const std::string at_stop = drain(run.master, 200);
    EXPECT_EQ(at_stop, "\x1b[24;1H\x1b[0m\x1b[23;0t");
    // The shell's lines, under the screen.
    terminal.play(at_stop + "[1]+  Stopped\r\nprompt$ fg\r\n");

    kill(run.job, SIGCONT);
    const std::string at_fg = drain(run.master, 300);
    EXPECT_EQ(at_fg.find("\x1b[22;0t\x1b]0;probe\x07"), 0u) << at_fg;
    terminal.play(at_fg);
    expect_terminal_shows(terminal, drawn_screen(PROBE_SCREEN), "after fg");

    kill(run.job, SIGTERM);
    int status = 0;
    waitpid(run.leader, &status, 0);
    close(run.observer);
    close(run.master);
}
}  // namespace
