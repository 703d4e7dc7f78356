// Whole runs of the console on the fake platform: the start-up screen, the
// refused runs, the keys of the loop and shut-down.
#include "app/corvane.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/app_test_support.h"
#include "check/device_test_support.h"
#include "diag/error_memory.h"
#include "diag/live_data.h"
#include "link/serial_port.h"
#include "platform/clock-fake.h"
#include "platform/clock.h"
#include "platform/console-fake.h"
#include "platform/file-fake.h"
#include "platform/screen.h"
#include "platform/serial-fake.h"
#include "platform/system-fake.h"
#include "protocol/frame.h"
#include "tools/robust/system_state.h"

namespace {

const char SENTINEL = '~';
const uint16_t SENTINEL_ATTRIBUTE = 0x07;

const std::string BANNER = "Corvane console version 1.01b";
const std::string USAGE = "Usage: corvane [com_number]";
const std::string ASSUMING_COM1 = "You didn't specify the com port, so assuming com1";
// "quiting" and the title's "1.0b" beside the banner's "1.01b" are the
// console's long-standing texts, pinned here on purpose.
const std::string QUITING = "Unable to open serial port; quiting.\n";

class Session : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_console_reset(SENTINEL, SENTINEL_ATTRIBUTE);
        fake_serial_reset();
        fake_clock_reset();
        fake_system_reset();
        system_state_reset();
    }

    // Runs corvane_main as "corvane args...".
    int run(std::vector<std::string> args) { return run_corvane(std::move(args)); }

    // The spinner characters drawn, one per full pass.
    static std::string spinner_trace()
    {
        std::string trace;
        for (const fake_console_write &w : fake_console_writes())
            if (w.column == 16 && w.row == 3 && w.attribute == COLOUR_YELLOW)
                trace += w.text;
        return trace;
    }

    static size_t find_write(const std::string &text)
    {
        const std::vector<fake_console_write> &writes = fake_console_writes();
        for (size_t i = 0; i < writes.size(); ++i)
            if (writes[i].text == text)
                return i;
        return writes.size();
    }
};

std::string padded(const std::string &text) { return text + std::string(79 - text.size(), ' ') + SENTINEL; }

// ---- start-up screen ----

struct start_up_case {
    const char *name;
    std::vector<std::string> args;
    std::string port_name;
    std::string row0;
    std::string row1;
    std::string messages;   // what is printed between the clearing and the open
    std::string row4_tail;  // row 4 from column 32, which the blanking leaves
};

const std::string FURTHER_BANNER = "K-line diagnostic console for the Bosch M2.10.4 ECU";

std::vector<start_up_case> start_up_cases()
{
    return {
        {"no_argument",
         {},
         "\\\\.\\com1",
         USAGE,
         ASSUMING_COM1,
         USAGE + "\n" + ASSUMING_COM1 + "\n" + BANNER + "\n" + FURTHER_BANNER + "\n" +
             "Attempting to open the comms port '\\\\.\\com1'...\n",
         // The attempt line stood on row 4 here; the blanking ends at column 37.
         std::string(6, ' ') + "\\com1'..." + std::string(32, ' ') + SENTINEL},
        {"argument_3",
         {"3"},
         "\\\\.\\com3",
         BANNER,
         FURTHER_BANNER,
         BANNER + "\n" + FURTHER_BANNER + "\n" + "Attempting to open the comms port '\\\\.\\com3'...\n",
         std::string(47, ' ') + SENTINEL},
    };
}

void PrintTo(const start_up_case &c, std::ostream *os) { *os << c.name; }

class StartUp : public Session, public ::testing::WithParamInterface<start_up_case> {};

TEST_P(StartUp, LeavesTheFixedRowsAndOpensThePort)
{
    const start_up_case &c = GetParam();
    fake_console_queue_key_at_poll(1, 'q');
    ASSERT_EQ(run(c.args), 0);

    // "1.0b" here, "1.01b" in the banner: on purpose.
    EXPECT_EQ(fake_console_title(), "Corvane console version 1.0b - Bosch 2.10.4");
    EXPECT_EQ(fake_serial_opened_name(), c.port_name);

    // The whole output stream up to the link set-up, byte for byte.
    std::string clearing;
    for (int row = 0; row < 25; ++row)
        clearing += std::string(79, ' ');
    std::string blanking =
        std::string(22, '\t') + std::string(22, ' ') + "\n" + std::string(66, ' ') + "\n" + std::string(66, ' ') + "\n";
    std::string expected = clearing + c.messages + "Successfully opened port!\n\n" + blanking + "Hit 'q' to quit";
    EXPECT_EQ(fake_console_output().substr(0, expected.size()), expected);

    EXPECT_EQ(fake_console_row(0), padded(c.row0));
    EXPECT_EQ(fake_console_row(1), padded(c.row1));
    // The tabs blank rows 2 and 3 right through column 79 and row 4 to
    // column 15; the spaces the rest of row 4 to column 37, rows 5 and 6 to 65.
    EXPECT_EQ(fake_console_row(2), std::string(80, ' '));
    EXPECT_EQ(fake_console_row(3), "Hit 'q' to quit" + std::string(65, ' '));
    EXPECT_EQ(fake_console_row(4).substr(32), c.row4_tail);
    EXPECT_EQ(fake_console_row(4).substr(0, 32), std::string(32, ' '));
    EXPECT_EQ(fake_console_row(5), padded(""));
    EXPECT_EQ(fake_console_row(6), padded(""));
    // A real port's run leaves rows 11 and 12 as the clearing left them.
    for (int row : {11, 12}) {
        EXPECT_EQ(fake_console_row(row), padded("")) << row;
        EXPECT_EQ(fake_console_attribute_at(0, row), COLOUR_WHITE) << row;
    }
    for (int row = 0; row <= 6; ++row) {
        std::vector<uint16_t> attributes = fake_console_row_attributes(row);
        int last = row == 2 || row == 3 ? 79 : 78;
        for (int column = row == 4 ? 32 : 0; column <= last; ++column) {
            uint16_t want = row == 3 && column < 15 ? COLOUR_YELLOW : COLOUR_WHITE;
            ASSERT_EQ(attributes[column], want) << column << "," << row;
        }
    }

    // Each blanking line starts where the previous one ended, in white.
    const std::vector<fake_console_write> &writes = fake_console_writes();
    size_t tabs = find_write(std::string(22, '\t') + std::string(22, ' ') + "\n");
    ASSERT_LT(tabs + 2, writes.size());
    EXPECT_EQ(std::make_pair(writes[tabs].column, writes[tabs].row), std::make_pair(0, 2));
    EXPECT_EQ(std::make_pair(writes[tabs + 1].column, writes[tabs + 1].row), std::make_pair(0, 5));
    EXPECT_EQ(std::make_pair(writes[tabs + 2].column, writes[tabs + 2].row), std::make_pair(0, 6));
    for (size_t i = tabs; i <= tabs + 2; ++i)
        EXPECT_EQ(writes[i].attribute, COLOUR_WHITE);

    // The link set-up begins at the start of row 4 in blue.
    size_t hit_q = find_write("Hit 'q' to quit");
    ASSERT_LT(hit_q + 1, writes.size());
    EXPECT_EQ(writes[hit_q].column, 0);
    EXPECT_EQ(writes[hit_q].row, 3);
    EXPECT_EQ(writes[hit_q].attribute, COLOUR_YELLOW);
    EXPECT_EQ(writes[hit_q + 1].text, "");
    EXPECT_EQ(writes[hit_q + 1].column, 0);
    EXPECT_EQ(writes[hit_q + 1].row, 4);
    EXPECT_EQ(writes[hit_q + 1].attribute, COLOUR_BLUE);
    // The wake-up's progress text is the next output, and stands there.
    ASSERT_LT(hit_q + 2, writes.size());
    EXPECT_EQ(writes[hit_q + 2].column, 0);
    EXPECT_EQ(writes[hit_q + 2].row, 4);
    EXPECT_EQ(writes[hit_q + 2].attribute, COLOUR_BLUE);
}

INSTANTIATE_TEST_SUITE_P(Arguments, StartUp, ::testing::ValuesIn(start_up_cases()),
                         [](const ::testing::TestParamInfo<start_up_case> &info) { return info.param.name; });

TEST_F(Session, PortSettlesTwoSecondsBeforeTheLinkIsTouched)
{
    fake_console_queue_key_at_poll(1, 'q');
    ASSERT_EQ(run({"3"}), 0);

    ASSERT_FALSE(fake_clock_sleeps().empty());
    EXPECT_EQ(fake_clock_sleeps()[0], 2000u);
    const std::vector<fake_line_event> &timeline = fake_serial_timeline();
    ASSERT_GE(timeline.size(), 3u);
    EXPECT_EQ(timeline[0].kind, FAKE_SERIAL_OPEN);
    EXPECT_EQ(timeline[0].time_us, 0u);
    for (size_t i = 3; i < timeline.size(); ++i)
        EXPECT_GE(timeline[i].time_us, 2000000u) << "event " << i;
    EXPECT_EQ(fake_serial_last_set_settings().baud_rate, 4800u);
}

// ---- runs that end at once ----

struct refused_case {
    const char *name;
    std::vector<std::string> args;
    serial_open_reason failure;  // what the platform says of the open
    uint32_t code;               // with the system's code
    std::string messages;        // the last lines printed
    int message_row;             // where "Unable..." stands; the reason is on the next row
};

std::vector<refused_case> refused_cases()
{
    const std::string com1 = "Attempting to open the comms port '\\\\.\\com1'...\n" + QUITING;
    const std::string com3 = "Attempting to open the comms port '\\\\.\\com3'...\n" + QUITING;
    return {
        {"no_argument",
         {},
         SERIAL_NO_DEVICE,
         2,
         com1 + "No such device. Run 'corvane --check 1' to find out why.\n",
         5},
        {"argument_3",
         {"3"},
         SERIAL_NO_DEVICE,
         2,
         com3 + "No such device. Run 'corvane --check 3' to find out why.\n",
         3},
        {"no_access",
         {"3"},
         SERIAL_NO_ACCESS,
         13,
         com3 + "Permission denied. Run 'corvane --check 3' to find out why.\n",
         3},
        {"busy",
         {"3"},
         SERIAL_BUSY,
         5,
         com3 + "In use by another program. Run 'corvane --check 3' to find out why.\n",
         3},
        {"not_serial",
         {"3"},
         SERIAL_NOT_SERIAL,
         0,
         com3 + "Not a serial device. Run 'corvane --check 3' to find out why.\n",
         3},
        {"own_terminal",
         {"3"},
         SERIAL_OWN_TERMINAL,
         0,
         com3 + "Not a serial device but this terminal. Run 'corvane --check 3' to find out why.\n",
         3},
        {"other_reason",
         {"3"},
         SERIAL_REFUSED,
         22,
         com3 + "Refused by the system (error 22). Run 'corvane --check 3' to find out why.\n",
         3},
        // An empty port is shown as one; control characters do not reach the
        // hint, which is a command to type.
        {"empty_port",
         {""},
         SERIAL_NO_DEVICE,
         0,
         "Attempting to open the comms port '\\\\.\\com'...\n" + QUITING +
             "No such device. Run 'corvane --check ''' to find out why.\n",
         3},
        {"control_characters",
         {"a\tb\x1b[2J"},
         SERIAL_NO_DEVICE,
         0,
         "Attempting to open the comms port '\\\\.\\coma\tb\x1b[2J'...\n" + QUITING +
             "No such device. Run 'corvane --check a?b?[2J' to find out why.\n",
         3},
        // The hint must not read as an option of its own.
        {"port_like_an_option",
         {"--", "-x"},
         SERIAL_NO_DEVICE,
         2,
         "Attempting to open the comms port '\\\\.\\com-x'...\n" + QUITING +
             "No such device. Run 'corvane --check -- -x' to find out why.\n",
         3},
    };
}

void PrintTo(const refused_case &c, std::ostream *os) { *os << c.name; }

class PortRefused : public Session, public ::testing::WithParamInterface<refused_case> {};

TEST_P(PortRefused, SaysSoAndEndsWithStatusOneAtOnce)
{
    const refused_case &c = GetParam();
    fake_serial_set_open_failure(c.failure, c.code);
    fake_console_queue_key_at_poll(1, 'q');
    EXPECT_EQ(run(c.args), 1);

    const std::string &out = fake_console_output();
    ASSERT_GE(out.size(), c.messages.size());
    EXPECT_EQ(out.substr(out.size() - c.messages.size()), c.messages);
    EXPECT_EQ(fake_console_row(c.message_row), padded("Unable to open serial port; quiting."));
    EXPECT_EQ(fake_console_attribute_at(0, c.message_row), COLOUR_WHITE);
    const std::string reason = c.messages.substr(c.messages.rfind('\n', c.messages.size() - 2) + 1);
    EXPECT_EQ(fake_console_row(c.message_row + 1), padded(reason.substr(0, reason.size() - 1)));
    EXPECT_EQ(fake_console_attribute_at(0, c.message_row + 1), COLOUR_WHITE);
    // No wait, no wake-up, no loop, no "Bye...".
    EXPECT_EQ(clock_now_us(), 0u);
    EXPECT_TRUE(fake_clock_sleeps().empty());
    EXPECT_TRUE(fake_serial_timeline().empty());
    EXPECT_EQ(fake_console_polls(), 0u);
    EXPECT_EQ(out.find("Bye"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Arguments, PortRefused, ::testing::ValuesIn(refused_cases()),
                         [](const ::testing::TestParamInfo<refused_case> &info) { return info.param.name; });

// A port another program holds, the kernel's console or a port with a
// login on it is refused before it is opened: the reason under the
// refusal, the fix for the console and the login, status 1, and the port
// never touched.
TEST_F(Session, AHeldPortIsRefusedBeforeItIsOpened)
{
    struct held_case {
        const char *name;
        std::vector<std::string> args;
        bool with_adapter;
        void (*machine)();
        std::string messages;  // from "Unable..." on
    };
    const held_case cases[] = {
        {"cat on a pty",
         {"/dev/pts/5"},
         true,
         [] {
             pty_machine();
             process("77", "corvane-sim");
             pty_master("77", "3", 5);
             process("88", "cat");
             open_file("88", "0", "/dev/pts/5");
         },
         "In use by cat (pid 88). Run 'corvane --check /dev/pts/5' to find out why.\n"},
        {"two holders",
         {"/dev/ttyUSB0"},
         true,
         [] {
             process("88", "cat");
             open_file("88", "0", "/dev/ttyUSB0");
             process("99", "screen");
             open_file("99", "3", "/dev/ttyUSB0");
         },
         "In use by cat (pid 88) and others. Run 'corvane --check /dev/ttyUSB0' to find out why.\n"},
        // A process name is the program's to choose: no control character
        // reaches the screen.
        {"a holder with a strange name",
         {"/dev/ttyUSB0"},
         true,
         [] {
             process("88", "\x1b[2J");
             open_file("88", "0", "/dev/ttyUSB0");
         },
         "In use by ?[2J (pid 88). Run 'corvane --check /dev/ttyUSB0' to find out why.\n"},
        {"no argument on the kernel's console",
         {},
         true,
         [] { fake_system_file("/sys/class/tty/console/active", "tty0 ttyS0\n"); },
         "It is the kernel's console. Run 'corvane --check 1' to find out why.\n"
         "Name the K-line interface's port instead: corvane /dev/ttyUSB0\n"},
        {"a login, no adapter",
         {"1"},
         false,
         [] {
             process("812", "agetty");
             open_file("812", "0", "/dev/ttyS0");
         },
         "A login is on it: agetty (pid 812). Run 'corvane --check 1' to find out why.\n"
         "Plug the K-line interface in and name its port: corvane PORT\n"},
    };
    for (const held_case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        linux_machine(c.with_adapter);
        c.machine();
        fake_console_queue_key_at_poll(1, 'q');
        EXPECT_EQ(run(c.args), 1);
        const std::string &out = fake_console_output();
        const std::string expected = QUITING + c.messages;
        ASSERT_GE(out.size(), expected.size());
        EXPECT_EQ(out.substr(out.size() - expected.size()), expected);
        EXPECT_EQ(fake_serial_opened_name(), "");
        EXPECT_TRUE(fake_serial_timeline().empty());
        EXPECT_TRUE(fake_clock_sleeps().empty());
        EXPECT_EQ(out.find("Bye"), std::string::npos);
    }
    // The simulator on the pty holds its master and its slave: it is the
    // line, and the run goes on.
    SetUp();
    linux_machine();
    pty_machine();
    process("77", "corvane-sim");
    pty_master("77", "3", 5);
    open_file("77", "4", "/dev/pts/5");
    fake_console_queue_key_at_poll(1, 'q');
    EXPECT_EQ(run({"/dev/pts/5"}), 0);
    EXPECT_EQ(fake_serial_opened_name(), "\\\\.\\com/dev/pts/5");
}

TEST_F(Session, ArgumentOf120CharactersMakesTheLongestPortName)
{
    std::string argument(120, '7');
    fake_console_queue_key_at_poll(1, 'q');
    EXPECT_EQ(run({argument}), 0);
    EXPECT_EQ(fake_serial_opened_name(), "\\\\.\\com" + argument);
    EXPECT_EQ(fake_serial_opened_name().size(), 127u);
}

TEST_F(Session, ArgumentOf121CharactersIsRefusedBeforeAnythingIsOpened)
{
    fake_console_queue_key_at_poll(1, 'q');
    EXPECT_EQ(run({std::string(121, '7')}), 1);

    EXPECT_EQ(fake_console_open_count(), 0);
    EXPECT_EQ(fake_console_title(), "");
    EXPECT_TRUE(fake_serial_timeline().empty());
    EXPECT_EQ(fake_serial_opened_name(), "");
    EXPECT_TRUE(fake_clock_sleeps().empty());
    // One line on standard error, and the screen left as it was.
    const std::string &err = fake_console_plain_output(PLAIN_ERR);
    EXPECT_EQ(err, "corvane: the com port argument is longer than 120 characters.\n");
    EXPECT_EQ(fake_console_plain_output(PLAIN_OUT), "");
    EXPECT_EQ(fake_console_output(), "");
    EXPECT_TRUE(fake_console_writes().empty());
}

// A terminal too small for the screen is refused before anything is drawn
// and before the port is opened; a size that cannot be known is no reason.
TEST_F(Session, TerminalSmallerThanTheScreenIsRefusedBeforeAnythingIsOpened)
{
    struct size_case {
        int columns;
        int rows;
        bool refused;
    };
    const size_case cases[] = {
        {70, 20, true},  {79, 25, true},  {80, 23, true},   {1, 1, true},  {80, 24, false},
        {80, 25, false}, {81, 24, false}, {200, 60, false}, {0, 0, false}, {0, 20, false},
    };
    for (const size_case &c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
        SetUp();
        fake_console_set_size(c.columns, c.rows);
        fake_console_queue_key_at_poll(1, 'q');
        int status = run({"3"});
        if (!c.refused) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(fake_serial_opened_name(), "\\\\.\\com3");
            continue;
        }
        EXPECT_EQ(status, 1);
        EXPECT_EQ(fake_console_open_count(), 0);
        EXPECT_EQ(fake_console_title(), "");
        EXPECT_EQ(fake_serial_opened_name(), "");
        EXPECT_TRUE(fake_serial_timeline().empty());
        EXPECT_TRUE(fake_clock_sleeps().empty());
        EXPECT_EQ(fake_console_polls(), 0u);
        // One line on standard error naming both sizes, and the screen
        // left as it was.
        char sizes[64];
        snprintf(sizes, sizeof sizes, "%dx%d characters; the screen needs at least 80x24.\n", c.columns, c.rows);
        EXPECT_EQ(fake_console_plain_output(PLAIN_ERR), std::string("corvane: the terminal is ") + sizes);
        EXPECT_EQ(fake_console_output(), "");
        EXPECT_TRUE(fake_console_writes().empty());
        EXPECT_EQ(fake_console_row(1), std::string(80, SENTINEL));
        EXPECT_EQ(fake_console_row(24), std::string(80, SENTINEL));
    }
}

// ---- the loop ----

struct key_case {
    std::string name;
    std::vector<std::pair<unsigned, int>> keys;  // (poll, code); each ends with a final q
    std::string spinner;                         // the full passes, one character each
};

std::vector<key_case> key_cases()
{
    std::vector<key_case> cases = {
        // The pass that reads "q" does nothing else; the next one ends the run.
        {"q_at_once", {{1, 'q'}}, ""},
        {"Q_at_once", {{1, 'Q'}}, ""},
        {"q_after_three_passes", {{4, 'q'}}, "\\|/"},
        {"spinner_turns_round", {{6, 'q'}}, "\\|/-\\"},
        // A key typed after the "q" replaces it: the run goes on.
        {"q_then_another_key_at_once", {{2, 'q'}, {2, 'x'}, {6, 'q'}}, "\\|/"},
        // Any other key costs its own pass and leaves the spinner where it is.
        {"other_key", {{2, 'x'}, {5, 'q'}}, "\\|/"},
        {"d_costs_one_pass", {{2, 'd'}, {5, 'q'}}, "\\|/"},
        {"D_costs_one_pass", {{2, 'D'}, {5, 'q'}}, "\\|/"},
        {"held_key_repeats", {{2, 'x'}, {2, 'x'}, {2, 'x'}, {7, 'q'}}, "\\|/"},
        // 0xF1 is no "q" although its low seven bits are.
        {"high_byte_is_no_letter", {{2, 0xF1}, {4, 'q'}}, "\\|"},
    };
    // A function or arrow key: lead code, then its scan code, two passes.
    // Its scan code is no letter, whatever its value: F10 (0x44) must not
    // clear the faults and Page Down (0x51) must not quit.
    const int leads[] = {0x00, 0xE0};
    const int seconds[] = {0x44, 0x64, 0x51, 0x71, 0x48};
    for (int lead : leads)
        for (int second : seconds) {
            char name[32];
            snprintf(name, sizeof name, "two_code_%02X_%02X", lead, second);
            cases.push_back({name, {{2, lead}, {2, second}, {5, 'q'}}, "\\|"});
        }
    // A real "q" right after a two-code key is a letter again.
    cases.push_back({"q_after_two_code_key", {{2, 0xE0}, {2, 0x48}, {2, 'q'}}, "\\"});
    // The scan code of a key pressed after a "q" still replaces it.
    cases.push_back({"two_code_key_after_q", {{2, 'q'}, {2, 0xE0}, {2, 0x51}, {6, 'q'}}, "\\|"});
    // Ctrl-Space (0x00 0x03, as Ctrl-@) with a "q" typed at once behind it:
    // the "q" is a letter and ends the run after the next pass.
    cases.push_back({"ctrl_space_then_q_at_once", {{2, 0x00}, {2, 0x03}, {2, 'q'}}, "\\"});
    return cases;
}

void PrintTo(const key_case &c, std::ostream *os) { *os << c.name; }

class Keys : public Session, public ::testing::WithParamInterface<key_case> {};

TEST_P(Keys, FullPassesRunOnlyWhenNoKeyIsWaiting)
{
    const key_case &c = GetParam();
    for (const auto &key : c.keys)
        fake_console_queue_key_at_poll(key.first, key.second);
    EXPECT_EQ(run({"3"}), 0);
    EXPECT_EQ(spinner_trace(), c.spinner);
    // Every key code costs one poll, every full pass one, and the end one.
    EXPECT_EQ(fake_console_polls(), c.keys.size() + c.spinner.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(Sequences, Keys, ::testing::ValuesIn(key_cases()),
                         [](const ::testing::TestParamInfo<key_case> &info) { return info.param.name; });

// ---- what the loop asks of the ECU ----

// The titles of the frames the system sent, one letter each: R read RAM,
// C clear faults, E read faults, A acknowledgement. On a silent line the
// system writes nothing but its frames and perhaps the handshake's answer
// byte, which is skipped as no frame starts with it.
std::string sent_titles()
{
    std::vector<uint8_t> w = fake_serial_written();
    std::string titles;
    size_t i = 0;
    while (i < w.size()) {
        size_t length = w[i];
        bool frame = length >= 3 && length <= FRAME_BUFFER_SIZE && i + length < w.size() && w[i + length] == FRAME_END;
        if (!frame) {
            ++i;
            continue;
        }
        switch (w[i + 2]) {
        case TITLE_READ_RAM: titles += 'R'; break;
        case TITLE_CLEAR_ERRORS: titles += 'C'; break;
        case TITLE_READ_ERRORS: titles += 'E'; break;
        case TITLE_ACK: titles += 'A'; break;
        default: titles += '?'; break;
        }
        i += length + 1;
    }
    return titles;
}

std::string repeated(const std::string &text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

struct request_case {
    std::string name;
    std::vector<std::pair<unsigned, int>> keys;
    std::string titles;  // after the identification
};

std::vector<request_case> request_cases()
{
    std::vector<request_case> cases = {
        // The clear goes out in place of a pass.
        {"d_clears", {{2, 'd'}, {3, 'q'}}, "RRC"},
        {"D_clears", {{2, 'D'}, {3, 'q'}}, "RRC"},
        {"each_d_clears", {{2, 'd'}, {2, 'd'}, {4, 'q'}}, "RRCC"},
        {"other_key_sends_nothing", {{2, 'x'}, {3, 'q'}}, "RR"},
        // The fault memory is read after the live values of every 20th
        // full pass; key passes do not count, and a clear does not bring
        // the next read forward.
        {"nineteen_passes_no_fault_read", {{20, 'q'}}, repeated("RR", 19)},
        {"twentieth_pass_reads_faults", {{21, 'q'}}, repeated("RR", 20) + "E"},
        {"every_twentieth_pass", {{42, 'q'}}, repeated(repeated("RR", 20) + "E", 2) + "RR"},
        {"clear_not_counted", {{5, 'd'}, {22, 'q'}}, repeated("RR", 4) + "C" + repeated("RR", 16) + "E"},
    };
    // F10 and the like under either lead: no clear.
    for (int lead : {0x00, 0xE0})
        for (int second : {0x44, 0x64}) {
            char name[32];
            snprintf(name, sizeof name, "two_code_%02X_%02X_no_clear", lead, second);
            cases.push_back({name, {{2, lead}, {2, second}, {4, 'q'}}, "RR"});
        }
    // A lead code with nothing waiting behind it is a key of its own (a
    // terminal's Ctrl-Space gives a lone 0x00): the next key typed after a
    // full pass is a letter again.
    cases.push_back({"lone_lead_code_then_d", {{2, 0x00}, {4, 'd'}, {5, 'q'}}, "RRRRC"});
    cases.push_back({"lone_lead_code_then_q", {{2, 0x00}, {4, 'q'}, {6, 'q'}}, "RRRR"});
    cases.push_back({"ctrl_space_then_d_at_once", {{2, 0x00}, {2, 0x03}, {2, 'd'}, {5, 'q'}}, "RRC"});
    return cases;
}

void PrintTo(const request_case &c, std::ostream *os) { *os << c.name; }

class Requests : public Session, public ::testing::WithParamInterface<request_case> {};

TEST_P(Requests, KeysAndPassesSendTheirFrames)
{
    const request_case &c = GetParam();
    for (const auto &key : c.keys)
        fake_console_queue_key_at_poll(key.first, key.second);
    EXPECT_EQ(run({"3"}), 0);
    std::string titles = sent_titles();
    // The identification exchange comes first; the loop's frames follow it.
    size_t loop_start = titles.find_first_not_of('A');
    ASSERT_NE(loop_start, std::string::npos);
    EXPECT_EQ(titles.substr(loop_start), c.titles);
}

INSTANTIATE_TEST_SUITE_P(Sequences, Requests, ::testing::ValuesIn(request_cases()),
                         [](const ::testing::TestParamInfo<request_case> &info) { return info.param.name; });

// ---- an ECU that does not answer the wake-up ----

struct no_answer_case {
    const char *name;
    std::vector<std::string> args;
    std::vector<uint8_t> key_bytes;  // what the ECU sends after the wake-up
    std::string row23;               // empty: no message
};

std::vector<no_answer_case> no_answer_cases()
{
    const std::string hint = "No answer from the ECU. Run 'corvane --check";
    return {
        // No argument is COM1, as the console took it: `--check` alone no
        // longer checks COM1.
        {"no_argument", {}, {}, hint + " 1' to find out why."},
        {"argument_3", {"3"}, {}, hint + " 3' to find out why."},
        {"device_path", {"/dev/ttyUSB0"}, {}, hint + " /dev/ttyUSB0' to find out why."},
        // Typed as it must be typed again, by the printable rule.
        {"like_an_option", {"--", "-x"}, {}, hint + " -- -x' to find out why."},
        {"control_characters", {"a\tb"}, {}, hint + " a?b' to find out why."},
        // A sync byte is an answer, if a poor one: the check says more.
        {"sync_byte_only", {"3"}, {0x55}, ""},
        {"whole_answer", {"3"}, {0x55, 0x01, 0x8A, 0x55, 0x01, 0x8A}, ""},
    };
}

void PrintTo(const no_answer_case &c, std::ostream *os) { *os << c.name; }

class NoAnswer : public Session, public ::testing::WithParamInterface<no_answer_case> {};

// One line on row 23, below "Bye..." and out of the way of every other
// text, left standing after the run.
TEST_P(NoAnswer, NoKeyByteSaysSoAndNamesTheCheck)
{
    const no_answer_case &c = GetParam();
    fake_serial_queue(c.key_bytes.data(), c.key_bytes.size());
    fake_console_queue_key_at_poll(3, 'q');
    ASSERT_EQ(run(c.args), 0);
    if (c.row23.empty()) {
        EXPECT_EQ(fake_console_row(23), padded(""));
        EXPECT_EQ(fake_console_output().find("No answer"), std::string::npos);
        return;
    }
    EXPECT_EQ(fake_console_row(23), padded(c.row23));
    EXPECT_EQ(fake_console_attribute_at(0, 23), COLOUR_YELLOW);
    // Written once, as soon as the key bytes did not come, before the
    // identification's time-outs; its mark still follows the key bytes.
    const std::vector<fake_console_write> &writes = fake_console_writes();
    const size_t at = find_write(c.row23);
    ASSERT_LT(at, writes.size());
    const size_t star = find_write("*");
    ASSERT_LT(star, writes.size());
    EXPECT_LT(at, star);
    EXPECT_EQ(writes[star].column, 25);
    EXPECT_EQ(writes[star].row, 21);
    EXPECT_EQ(writes[star].attribute, COLOUR_GREEN);
    EXPECT_EQ(fake_console_row(21).substr(0, 27), "ECU ID: ..-..-..-..-..-..* ");
    EXPECT_EQ(fake_console_row(22), padded("Bye..."));
}

INSTANTIATE_TEST_SUITE_P(Ports, NoAnswer, ::testing::ValuesIn(no_answer_cases()),
                         [](const ::testing::TestParamInfo<no_answer_case> &info) { return info.param.name; });

// A port whose hint would not end before the screen's last cell is named
// PORT: the line must not scroll the screen.
TEST_F(Session, NoAnswerOnAVeryLongPortSaysPort)
{
    fake_console_queue_key_at_poll(1, 'q');
    ASSERT_EQ(run({std::string(100, '7')}), 0);
    EXPECT_EQ(fake_console_row(23), padded("No answer from the ECU. Run 'corvane --check PORT' to find out why."));
    EXPECT_EQ(fake_console_row(0), padded(BANNER));

    SetUp();
    fake_console_queue_key_at_poll(1, 'q');
    const std::string longest_shown(159 - 63, '7');
    ASSERT_EQ(run({longest_shown}), 0);
    const std::string line = "No answer from the ECU. Run 'corvane --check " + longest_shown + "' to find out why.";
    ASSERT_EQ(line.size(), 159u);
    EXPECT_EQ(fake_console_row(23), line.substr(0, 80));
    EXPECT_EQ(fake_console_row(24).substr(0, 79), line.substr(80));
    EXPECT_EQ(fake_console_row(0), padded(BANNER));

    // One character more would reach the screen's last cell: PORT.
    SetUp();
    fake_console_queue_key_at_poll(1, 'q');
    ASSERT_EQ(run({longest_shown + "7"}), 0);
    EXPECT_EQ(fake_console_row(23), padded("No answer from the ECU. Run 'corvane --check PORT' to find out why."));
}

// The trace keeps the failure, without the port: a trace names none.
TEST_F(Session, NoAnswerIsATraceNoteAndTheScreenIsTheSame)
{
    fake_files_reset();
    fake_console_queue_key_at_poll(3, 'q');
    ASSERT_EQ(run({"/dev/ttyUSB0"}), 0);
    std::string plain;
    for (int row = 0; row < 25; ++row)
        plain += fake_console_row(row) + "\n";

    SetUp();
    fake_console_queue_key_at_poll(3, 'q');
    ASSERT_EQ(run({"--trace", "t.txt", "/dev/ttyUSB0"}), 0);
    std::string traced;
    for (int row = 0; row < 25; ++row)
        traced += fake_console_row(row) + "\n";
    EXPECT_EQ(traced, plain);
    const std::string trace = fake_files_content("t.txt");
    EXPECT_NE(trace.find(" note No answer from the ECU.\n"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("ttyUSB0"), std::string::npos) << trace;
}

// ---- the console's terminal and line ----

// Keys that never come and a screen drawn into a file: standard streams that
// are no terminal are refused before anything is opened, and no log or
// trace is left behind.
TEST_F(Session, StandardStreamsThatAreNoTerminalAreRefusedBeforeAnythingIsOpened)
{
    struct streams_case {
        bool input;
        bool output;
        const char *refusal;  // null: the run goes on
    };
    const streams_case cases[] = {
        {false, true, "standard input is"},
        {true, false, "standard output is"},
        {false, false, "standard input and output are"},
        {true, true, nullptr},
    };
    for (const streams_case &c : cases) {
        SCOPED_TRACE(c.refusal != nullptr ? c.refusal : "terminals");
        SetUp();
        fake_files_reset();
        fake_console_set_streams(c.input, c.output);
        fake_console_queue_key_at_poll(1, 'q');
        const int status = run({"--log", "drive.csv", "--trace", "t.txt", "3"});
        if (c.refusal == nullptr) {
            EXPECT_EQ(status, 0);
            EXPECT_TRUE(fake_files_exists("drive.csv"));
            EXPECT_EQ(fake_serial_opened_name(), "\\\\.\\com3");
            continue;
        }
        EXPECT_EQ(status, 1);
        EXPECT_EQ(fake_console_plain_output(PLAIN_ERR),
                  std::string("corvane: ") + c.refusal +
                      " not a terminal, and the console needs one; to record a drive without a terminal, use "
                      "corvane-logger (on Linux).\n");
        EXPECT_EQ(fake_console_open_count(), 0);
        EXPECT_EQ(fake_console_title(), "");
        EXPECT_TRUE(fake_console_writes().empty());
        EXPECT_EQ(fake_serial_opened_name(), "");
        EXPECT_FALSE(fake_files_exists("drive.csv"));
        EXPECT_FALSE(fake_files_exists("t.txt"));
        EXPECT_EQ(fake_files_writes(), 0u) << "a file was made and removed again";
        // A closed stream has the null device by then, and is refused so.
        EXPECT_EQ(fake_files_standard_streams_filled(), 1u);
    }
}

// The interface gone from the wake-up on (a pulled cable): said once on the
// message rows with the system's reason, every value old, no "No answer";
// the loop then waits for the "q" (a wait a second, nothing read or written
// on the line), other keys and "d" do nothing, and "q" ends the run.
TEST_F(Session, AnInterfaceGoneIsSaidOnceAndTheLoopWaitsForTheQ)
{
    constexpr uint64_t S = 1000000;
    fake_files_reset();
    fake_serial_set_gone(true);
    fake_console_queue_key_at_us(30 * S, 'x');
    fake_console_queue_key_at_us(40 * S, 'd');
    fake_console_queue_key_at_us(60 * S, 'q');
    ASSERT_EQ(run({"--trace", "t.txt", "/dev/ttyUSB0"}), 0);
    EXPECT_GE(clock_now_us(), 60 * S);
    EXPECT_LT(clock_now_us(), 61 * S);

    const std::string line =
        "The interface is gone: No such device. Hit 'q' to quit, then run 'corvane --check /dev/ttyUSB0'.";
    EXPECT_EQ(fake_console_row(23) + fake_console_row(24).substr(0, line.size() - 80), line);
    EXPECT_EQ(fake_console_attribute_at(0, 23), COLOUR_RED);
    size_t said = 0;
    for (const fake_console_write &w : fake_console_writes())
        said += w.text.find("The interface is gone") != std::string::npos;
    EXPECT_EQ(said, 1u);
    EXPECT_EQ(fake_console_output().find("No answer"), std::string::npos);
    EXPECT_EQ(fake_console_row(5).substr(0, 66), "Revs:           -- rpm                  Water temp:     -- degrees");
    EXPECT_EQ(fake_console_row(10).substr(0, 20), "Int. lambda:    -- %");
    EXPECT_EQ(fake_console_attribute_at(16, 5), COLOUR_NO_VALUE);
    EXPECT_EQ(fake_console_row(22), padded("Bye..."));

    // The handshake's read was the last: no time-outs waited out after it,
    // and no wait in a tight loop either.
    EXPECT_EQ(fake_serial_reads(), 1u);
    EXPECT_TRUE(fake_serial_written().empty());
    EXPECT_GE(fake_console_waits(), 50u);
    EXPECT_LE(fake_console_waits(), 60u);
    EXPECT_LE(fake_console_polls(), fake_console_waits() + 8);
    const std::string trace = fake_files_content("t.txt");
    EXPECT_NE(trace.find(" note The interface is gone: No such device.\n"), std::string::npos) << trace;
}

// An ECU that falls silent in the middle of a run (from the first RAM reply
// of the 25th pass on, the fault rows drawn): once the pass has waited a read's time-out, every
// value line shows it is old, long before the pass's reads have all timed
// out; the plain output that follows still stands where the spinner left
// the cursor. On the passes that were answered no line is marked.
class SilentEcu : public SessionOnSimulator {
protected:
    static constexpr uint64_t S = 1000000;

    int run_until(uint64_t q_at_us)
    {
        options.silent_from = sim_spot{SIM_AT_RAM_REPLY, 48, 0};
        start_simulator();
        fake_console_queue_key_at_us(q_at_us, 'q');
        return run_corvane({"sim"});
    }

    // When the nth full pass began: its spinner character was drawn.
    static uint64_t pass_began_us(int n)
    {
        for (const fake_console_write &w : fake_console_writes())
            if (w.column == 16 && w.row == 3 && w.text.size() == 1 && --n == 0)
                return w.at_us;
        return 0;
    }

    static bool is_old_line(const fake_console_write &w)
    {
        return w.text.find("\t-- ") != std::string::npos && w.attribute == COLOUR_NO_VALUE;
    }
};

TEST_F(SilentEcu, ValuesShowAsOldOnceThePassHasWaitedARead)
{
    ASSERT_EQ(run_until(120 * S), 0);
    const uint64_t silent_pass = pass_began_us(25);
    ASSERT_GT(silent_pass, 0u);
    std::vector<fake_console_write> old;
    for (const fake_console_write &w : fake_console_writes())
        if (is_old_line(w))
            old.push_back(w);
    ASSERT_GE(old.size(), 11u);
    EXPECT_GE(old.front().at_us, silent_pass + 2 * S);
    EXPECT_LT(old.front().at_us, silent_pass + 3 * S);
    for (size_t i = 0; i < 11; ++i)
        EXPECT_EQ(old[i].at_us, old.front().at_us) << old[i].text;
    // The first unanswered request's message where the last plain output
    // left the cursor: after the spinner, in its yellow.
    const fake_console_write *message = nullptr;
    for (const fake_console_write &w : fake_console_writes())
        if (message == nullptr && w.at_us >= silent_pass && w.text == "Error in ram address frame tx\n")
            message = &w;
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->column, 17);
    EXPECT_EQ(message->row, 3);
    EXPECT_EQ(message->attribute, COLOUR_YELLOW);

    // Typed 3 s into the silence: the run ends on the screen as it stands.
    SetUp();
    ASSERT_EQ(run_until(silent_pass + 3 * S), 0);
    for (int row = 5; row <= 10; ++row) {
        std::string text = fake_console_row(row);
        text.erase(0, text.find("m^3") != std::string::npos ? text.find("m^3") + 3 : 0);
        EXPECT_EQ(text.find_first_of("0123456789"), std::string::npos) << fake_console_row(row);
    }
    EXPECT_EQ(fake_console_attribute_at(16, 8), COLOUR_NO_VALUE);
    EXPECT_NE(fake_console_row(13).substr(0, 3), "   ");
    EXPECT_EQ(fake_console_row(21).substr(0, 25), "ECU ID: 55-01-8A-55-01-8A");
}

// A port that does not open: the trace keeps why, and is closed.
TEST_F(Session, APortThatDoesNotOpenIsATraceNote)
{
    fake_files_reset();
    fake_serial_set_open_failure(SERIAL_NO_ACCESS, 13);
    EXPECT_EQ(run({"--trace", "t.txt", "3"}), 1);
    const std::string trace = fake_files_content("t.txt");
    EXPECT_NE(trace.find(" note permission denied\n"), std::string::npos) << trace;
    EXPECT_FALSE(fake_files_is_open("t.txt"));
}

// ---- shut-down ----

TEST_F(Session, ShutDownClosesThePortAndSaysByeOnRow22)
{
    fake_console_queue_key_at_poll(3, 'q');
    ASSERT_EQ(run({"3"}), 0);

    EXPECT_FALSE(fake_serial_is_open());
    ASSERT_FALSE(fake_serial_timeline().empty());
    EXPECT_EQ(fake_serial_timeline().back().kind, FAKE_SERIAL_CLOSE);
    EXPECT_EQ(fake_console_row(22), padded("Bye..."));
    for (int column = 0; column < 6; ++column)
        EXPECT_EQ(fake_console_attribute_at(column, 22), COLOUR_WHITE);
    const std::string &out = fake_console_output();
    EXPECT_EQ(out.substr(out.size() - 7), "Bye...\n");
    // The console goes on at the start of row 23 in bright white.
    EXPECT_EQ(fake_console_cursor_column(), 0);
    EXPECT_EQ(fake_console_cursor_row(), 23);
    EXPECT_EQ(fake_console_attribute(), COLOUR_WHITE);
    EXPECT_EQ(fake_console_open_count(), 0);
}

}  // namespace
