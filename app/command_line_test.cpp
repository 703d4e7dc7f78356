// The command line through corvane_main on the fake platform: help, version
// and usage errors answered on the plain streams with the console never
// opened and no port touched; "--" and the port after the options.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "app/app_test_support.h"
#include "platform/clock-fake.h"
#include "platform/console-fake.h"
#include "platform/file-fake.h"
#include "platform/serial-fake.h"
#include "platform/system-fake.h"
#include "sim/sim.h"
#include "sim/sim_port.h"
#include "tools/robust/system_state.h"

namespace {

const std::string TRY_HELP = "Try 'corvane --help'.\n";

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_console_reset();
        fake_serial_reset();
        fake_clock_reset();
        fake_files_reset();
        system_state_reset();
    }

    static int run(std::vector<std::string> args) { return run_corvane(std::move(args)); }

    static void expect_nothing_touched()
    {
        EXPECT_EQ(fake_console_open_count(), 0);
        EXPECT_EQ(fake_console_title(), "");
        EXPECT_TRUE(fake_console_writes().empty());
        EXPECT_EQ(fake_console_polls(), 0u);
        EXPECT_EQ(fake_serial_opened_name(), "");
        EXPECT_TRUE(fake_serial_timeline().empty());
        EXPECT_TRUE(fake_clock_sleeps().empty());
    }
};

enum answer_kind { HELP, VERSION, USAGE_ERROR };

struct answer_case {
    const char *name;
    std::vector<std::string> args;
    answer_kind kind;
    std::string error;  // the first line on standard error, for USAGE_ERROR
};

void PrintTo(const answer_case &c, std::ostream *os) { *os << c.name; }

std::vector<answer_case> answer_cases()
{
    return {
        {"help", {"--help"}, HELP, ""},
        {"help_short", {"-h"}, HELP, ""},
        // The port after it is never opened.
        {"help_then_port", {"--help", "/dev/ttyUSB99"}, HELP, ""},
        {"version", {"--version"}, VERSION, ""},
        {"version_short", {"-V"}, VERSION, ""},
        // The first of help and version wins; the rest is not read.
        {"version_then_help", {"--version", "--help"}, VERSION, ""},
        {"help_then_unknown", {"--help", "--bogus"}, HELP, ""},
        // The check is a run like the console's: help and errors go first.
        {"check_then_help", {"--check", "--help"}, HELP, ""},
        {"check_then_unknown", {"--check", "--bogus", "3"}, USAGE_ERROR, "corvane: unknown option '--bogus'\n"},
        {"value_for_check", {"--check=3"}, USAGE_ERROR, "corvane: option '--check' takes no value\n"},
        {"check_with_log",
         {"--log", "drive.csv", "--check", "sim"},
         USAGE_ERROR,
         "corvane: option '--log' does not go with '--check'\n"},
        {"unknown_long", {"--bogus"}, USAGE_ERROR, "corvane: unknown option '--bogus'\n"},
        {"unknown_then_help", {"--bogus", "--help"}, USAGE_ERROR, "corvane: unknown option '--bogus'\n"},
        {"unknown_before_port", {"-x", "3"}, USAGE_ERROR, "corvane: unknown option '-x'\n"},
        {"lone_dash", {"-"}, USAGE_ERROR, "corvane: unknown option '-'\n"},
        // No abbreviations, no other case, no bundled short options.
        {"abbreviated", {"--hel"}, USAGE_ERROR, "corvane: unknown option '--hel'\n"},
        {"upper_case", {"--HELP"}, USAGE_ERROR, "corvane: unknown option '--HELP'\n"},
        {"bundled", {"-hV"}, USAGE_ERROR, "corvane: unknown option '-hV'\n"},
        {"three_dashes", {"---help"}, USAGE_ERROR, "corvane: unknown option '---help'\n"},
        {"empty_long_name", {"--=x"}, USAGE_ERROR, "corvane: unknown option '--=x'\n"},
        {"value_for_flag", {"--help=yes"}, USAGE_ERROR, "corvane: option '--help' takes no value\n"},
        {"empty_value_for_flag", {"--version="}, USAGE_ERROR, "corvane: option '--version' takes no value\n"},
        {"log_without_file", {"--log"}, USAGE_ERROR, "corvane: option '--log' needs a value\n"},
        {"log_with_empty_file", {"--log="}, USAGE_ERROR, "corvane: option '--log' needs a file name\n"},
        {"log_with_empty_argument", {"--log", "", "3"}, USAGE_ERROR, "corvane: option '--log' needs a file name\n"},
        {"log_twice", {"--log", "a.csv", "--log=b.csv", "3"}, USAGE_ERROR, "corvane: option '--log' is given twice\n"},
        {"log_then_help", {"--log", "a.csv", "--help"}, HELP, ""},
        {"dtr_without_value", {"--dtr"}, USAGE_ERROR, "corvane: option '--dtr' needs a value\n"},
        {"dtr_neither_on_nor_off", {"--dtr", "1", "3"}, USAGE_ERROR, "corvane: option '--dtr' takes on or off\n"},
        {"rts_in_upper_case", {"--rts=ON", "3"}, USAGE_ERROR, "corvane: option '--rts' takes on or off\n"},
        // "/?" as Windows's own tools take it, wherever a port could stand.
        {"slash_question_mark", {"/?"}, HELP, ""},
        {"check_then_slash_question_mark", {"--check", "/?"}, HELP, ""},
        {"log_then_slash_question_mark", {"--log", "a.csv", "/?"}, HELP, ""},
        {"slash_question_mark_then_unknown", {"/?", "--bogus"}, HELP, ""},
        // A negative number is no port: options come first.
        {"negative_number", {"-3"}, USAGE_ERROR, "corvane: unknown option '-3'\n"},
        // Control bytes from the argument never reach the terminal.
        {"control_bytes", {"--\x1b[2J\x07"}, USAGE_ERROR, "corvane: unknown option '--?[2J?'\n"},
        {"long_argument",
         {"--" + std::string(200, 'x')},
         USAGE_ERROR,
         "corvane: unknown option '--" + std::string(58, 'x') + "...'\n"},
    };
}

class Answers : public CommandLine, public ::testing::WithParamInterface<answer_case> {};

TEST_P(Answers, GoToThePlainStreamsAndTouchNothingElse)
{
    const answer_case &c = GetParam();
    fake_console_queue_key_at_poll(1, 'q');
    int status = run(c.args);

    const std::string &out = fake_console_plain_output(PLAIN_OUT);
    const std::string &err = fake_console_plain_output(PLAIN_ERR);
    switch (c.kind) {
    case HELP:
        EXPECT_EQ(status, 0);
        EXPECT_EQ(out.rfind("Usage: corvane [OPTION]... [PORT]\n", 0), 0u) << out;
        EXPECT_EQ(err, "");
        break;
    case VERSION:
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(std::regex_match(out, std::regex("corvane [0-9]+\\.[0-9]+\\.[0-9]+\n"
                                                     "Copyright \\(c\\) 2026 the Corvane authors\n"
                                                     "MIT License: [^\n]*\n")))
            << out;
        EXPECT_EQ(err, "");
        break;
    case USAGE_ERROR:
        EXPECT_EQ(status, 2);
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, c.error + TRY_HELP);
        break;
    }
    expect_nothing_touched();
}

INSTANTIATE_TEST_SUITE_P(Arguments, Answers, ::testing::ValuesIn(answer_cases()),
                         [](const ::testing::TestParamInfo<answer_case> &info) { return info.param.name; });

TEST_F(CommandLine, HelpFitsAnEightyByTwentyFiveTerminalAndNamesEveryExitStatus)
{
    ASSERT_EQ(run({"--help"}), 0);
    const std::string &help = fake_console_plain_output(PLAIN_OUT);
    size_t start = 0;
    int lines = 0;
    while (start < help.size()) {
        ++lines;
        size_t end = help.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "help does not end with a newline";
        EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
        start = end + 1;
    }
    // With the command above it and a prompt below.
    EXPECT_LE(lines, 23);
    for (const char *text : {"--help", "--version", "--log FILE", "--check", "sim", "/dev/ttyS<N-1>", "0 after q",
                             "1 when the port cannot", "2 for a usage", "--check: 0 if all works"})
        EXPECT_NE(help.find(text), std::string::npos) << text;
}

// Standard output closed: the answer is not given, and the status says so.
TEST_F(CommandLine, HelpOrVersionThatCannotBeWrittenEndsWithStatusOne)
{
    fake_console_set_plain_fails(true);
    EXPECT_EQ(run({"--help"}), 1);
    EXPECT_EQ(run({"--version"}), 1);
    EXPECT_EQ(run({"--bogus"}), 2);
    expect_nothing_touched();
}

// Standard output full: standard error says which text was lost.
TEST_F(CommandLine, HelpOrVersionThatCannotBeWrittenIsSaidOnStandardError)
{
    const std::pair<const char *, const char *> cases[] = {
        {"--help", "corvane: the help cannot be written to standard output\n"},
        {"-V", "corvane: the version cannot be written to standard output\n"},
    };
    for (const auto &c : cases) {
        SetUp();
        fake_console_set_plain_out_fails(true);
        EXPECT_EQ(run({c.first}), 1) << c.first;
        EXPECT_EQ(fake_console_plain_output(PLAIN_ERR), c.second);
        EXPECT_EQ(fake_console_plain_output(PLAIN_OUT), "");
        expect_nothing_touched();
    }
}

// ---- the port after the options ----

struct port_case {
    const char *name;
    std::vector<std::string> args;
    std::string port_name;  // what the run tries to open
};

void PrintTo(const port_case &c, std::ostream *os) { *os << c.name; }

std::vector<port_case> port_cases()
{
    return {
        {"double_dash_then_port", {"--", "/dev/ttyUSB99"}, "\\\\.\\com/dev/ttyUSB99"},
        // After "--" an argument with a dash is the port.
        {"double_dash_then_option", {"--", "--help"}, "\\\\.\\com--help"},
        {"double_dash_then_dash_number", {"--", "-3"}, "\\\\.\\com-3"},
        // Only the first "--" ends the options; the next one is the port.
        {"two_double_dashes", {"--", "--", "3"}, "\\\\.\\com--"},
        {"double_dash_alone", {"--"}, "\\\\.\\com1"},
        // Options after the port are extra arguments and ignored, as every
        // argument after the first is.
        {"option_after_port", {"3", "--help"}, "\\\\.\\com3"},
        {"unknown_after_port", {"7", "--bogus", "x"}, "\\\\.\\com7"},
        {"empty_port", {""}, "\\\\.\\com"},
        {"log_then_port", {"--log", "drive.csv", "3"}, "\\\\.\\com3"},
        {"log_then_double_dash", {"--log=drive.csv", "--", "-3"}, "\\\\.\\com-3"},
        {"log_after_double_dash", {"--", "--log", "drive.csv"}, "\\\\.\\com--log"},
        // After "--" even "/?" is a port; after a port it is an extra argument.
        {"double_dash_then_slash_question_mark", {"--", "/?"}, "\\\\.\\com/?"},
        {"slash_question_mark_after_port", {"3", "/?"}, "\\\\.\\com3"},
        {"device_manager_name", {"COM3"}, "\\\\.\\com3"},
        {"device_manager_name_lower_case", {"com12"}, "\\\\.\\com12"},
    };
}

class Ports : public CommandLine, public ::testing::WithParamInterface<port_case> {};

TEST_P(Ports, TheFirstArgumentAfterTheOptionsIsThePort)
{
    const port_case &c = GetParam();
    fake_serial_set_open_fails(true);
    EXPECT_EQ(run(c.args), 1);
    EXPECT_EQ(fake_serial_opened_name(), c.port_name);
    EXPECT_EQ(fake_console_plain_output(PLAIN_OUT), "");
    EXPECT_EQ(fake_console_plain_output(PLAIN_ERR), "");
    EXPECT_EQ(fake_console_output().find("corvane: "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Arguments, Ports, ::testing::ValuesIn(port_cases()),
                         [](const ::testing::TestParamInfo<port_case> &info) { return info.param.name; });

// --check runs the cable check on the port after the options, in place of
// the console: its lines on standard output, the screen never opened.
TEST_F(CommandLine, CheckRunsOnThePortAfterTheOptions)
{
    struct check_case {
        std::vector<std::string> args;
        int status;
        std::string first_line;
    };
    const check_case cases[] = {
        {{"--check", "sim"}, 0, "ok    device         the built-in simulated interface and ECU\n"},
        {{"--check", "--", "-x"}, 1, "FAIL  device         '-x' names no port\n"},
        {{"--check", "/dev/ttyUSB7", "extra"}, 1, "FAIL  device         /dev/ttyUSB7 does not exist\n"},
    };
    for (const check_case &c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "(no port)");
        SetUp();
        fake_system_reset();
        sim_options options;
        sim_default_options(&options);
        sim_reset(&options, 0);
        sim_port_use_current_simulator(true);
        EXPECT_EQ(run(c.args), c.status);
        sim_port_use_current_simulator(false);
        const std::string &out = fake_console_plain_output(PLAIN_OUT);
        EXPECT_EQ(out.substr(0, out.find('\n') + 1), c.first_line);
        EXPECT_NE(out.find("\nVerdict: "), std::string::npos);
        EXPECT_EQ(fake_console_plain_output(PLAIN_ERR), "");
        EXPECT_EQ(fake_console_open_count(), 0);
        EXPECT_EQ(fake_console_title(), "");
        EXPECT_TRUE(fake_console_writes().empty());
    }
    // No port and no USB serial device: a usage error, never COM1 quietly.
    SetUp();
    fake_system_reset();
    EXPECT_EQ(run({"--check"}), EXIT_USAGE);
    EXPECT_EQ(fake_console_plain_output(PLAIN_OUT), "");
    EXPECT_EQ(fake_console_plain_output(PLAIN_ERR),
              "corvane: --check needs a port: corvane --check PORT, one of these:\n"
              "  there is no serial device here\n");
    EXPECT_EQ(fake_serial_opened_name(), "");
}

// --log takes the next argument whatever it looks like, or what follows
// its '='; the port comes after it.
TEST(LogOption, NamesTheFileBeforeThePort)
{
    struct log_case {
        std::vector<std::string> args;
        const char *log_path;
        const char *port;
    };
    const log_case cases[] = {
        {{"--log", "drive.csv", "3"}, "drive.csv", "3"},
        {{"--log=drive.csv", "sim"}, "drive.csv", "sim"},
        {{"--log", "-odd-name.csv"}, "-odd-name.csv", nullptr},
        {{"--log", "--", "3"}, "--", "3"},
        {{"--log=a=b.csv", "--", "--log"}, "a=b.csv", "--log"},
        {{"3", "--log", "drive.csv"}, nullptr, "3"},
        {{"sim"}, nullptr, "sim"},
    };
    for (const log_case &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "corvane");
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        command_line line;
        parse_command_line(static_cast<int>(args.size()), argv.data(), &line);
        SCOPED_TRACE(args.size() > 1 ? args[1] : "");
        EXPECT_EQ(line.mode, MODE_RUN) << line.error;
        EXPECT_STREQ(line.log_path, c.log_path);
        EXPECT_STREQ(line.port, c.port);
    }
}

// --dtr on and --rts on hold their line on from the open, for the console
// and the check alike; the last of them given counts, and without them
// both lines stay off.
TEST_F(CommandLine, TheControlLineOptionsHoldTheirLineOn)
{
    struct lines_case {
        std::vector<std::string> args;
        bool dtr;
        bool rts;
    };
    const lines_case cases[] = {
        {{"--dtr", "on", "3"}, true, false},
        {{"--rts=on", "3"}, false, true},
        {{"--dtr=on", "--rts", "on", "3"}, true, true},
        {{"--dtr", "on", "--dtr", "off", "3"}, false, false},
        {{"3"}, false, false},
        {{"--check", "--rts", "on", "3"}, false, true},
    };
    for (const lines_case &c : cases) {
        std::string shown;
        for (const std::string &a : c.args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        SetUp();
        // On Windows the check opens COM3 as the console does.
        fake_system_reset(SYSTEM_WINDOWS);
        fake_console_queue_key_at_poll(1, 'q');
        run(c.args);
        const serial_settings &s = fake_serial_last_set_settings();
        EXPECT_EQ(s.dtr_control, c.dtr ? SERIAL_DTR_CONTROL_ENABLE : SERIAL_DTR_CONTROL_DISABLE);
        EXPECT_EQ(s.rts_control, c.rts ? SERIAL_RTS_CONTROL_ENABLE : SERIAL_RTS_CONTROL_DISABLE);
    }
    run({"3"});
}

// "corvane --" is "corvane": the usage lines and COM1, screen for screen.
TEST_F(CommandLine, DoubleDashAloneRunsAsWithoutAnArgument)
{
    fake_serial_set_open_fails(true);
    ASSERT_EQ(run({}), 1);
    std::string without = fake_console_output();
    SetUp();
    fake_serial_set_open_fails(true);
    ASSERT_EQ(run({"--"}), 1);
    EXPECT_EQ(fake_console_output(), without);
    EXPECT_NE(without.find("Usage: corvane [com_number]\n"), std::string::npos);
}

}  // namespace
