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

#include "platform/clock.h"
#include "platform/console.h"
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
