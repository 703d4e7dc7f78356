// The command line through corvane_main on the fake platform: help, version
// and usage errors answered on the plain streams with the console never
// opened and no port touched; "--", and options on either side of the port.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// answer_command_line puts this hint after the message of a usage error and nowhere else. A run
// refused with status 1 goes through refuse_run, which writes one line and no hint, so the
// expectations for status 1 leave it off.
const std::string TRY_HELP = "Try 'corvane --help'.\n";

// Base of the parameterised suites below as well as of the plain tests. It has no TearDown, so a
// test that serves the "sim" port from the simulator has to switch that off itself.
class CommandLine : public ::testing::Test {
protected:
    // gtest calls this once per test. Tests that loop over several command lines call it again by
    // hand, so that each round starts on empty output, no files and no open count left from the
    // round before.
    void SetUp() override
    {
        fake_console_reset();
        fake_serial_reset();
        fake_clock_reset();
        fake_files_reset();
        system_state_reset();
    }

    // run_corvane puts "corvane" in front as argv[0], so the lists in these tests hold what a user
    // types after the program's name.
    static int run(std::vector<std::string> args) { return run_corvane(std::move(args)); }

    // Holds for a command line that was answered or refused before the console was taken. The two
    // plain streams are left out on purpose, because that is where the answers go; each test
    // compares those itself.
    static void expect_nothing_touched()
    {
        EXPECT_EQ(fake_console_open_count(), 0);
        EXPECT_EQ(fake_console_title(), "");
        EXPECT_TRUE(fake_console_writes().empty());
        EXPECT_EQ(fake_console_polls(), 0u);
        // The fake records the name even when the open fails, which the Ports suite relies on. An
        // empty name therefore means that no open was tried, not just that none succeeded.
        EXPECT_EQ(fake_serial_opened_name(), "");
        EXPECT_TRUE(fake_serial_timeline().empty());
        EXPECT_TRUE(fake_clock_sleeps().empty());
    }
};

// Picks the expectations in the Answers test: HELP and VERSION mean status 0 with the text on
// standard output, USAGE_ERROR means status 2 with the message on standard error. In each case the
// other stream must stay empty.
enum answer_kind { HELP, VERSION, USAGE_ERROR };

struct answer_case {
    // Becomes the last part of the gtest test name, so it has to be unique in the table and made
    // of letters, digits and underscores.
    const char *name;
    std::vector<std::string> args;
    answer_kind kind;
    std::string error;  // the first line on standard error, for USAGE_ERROR
};

// gtest finds this overload by argument-dependent lookup when it prints a parameter. Without it a
// failing case would be shown as the raw bytes of the struct.
void PrintTo(const answer_case &c, std::ostream *os) { *os << c.name; }

// Many rows pin down which answer wins when several are possible. Arguments are read left to
// right, and help, version or a bad option ends the reading at once, while a second port and the
// clashes with --check are judged after the last argument. So "3 7 -x" reports '-x' and not the
// second port, and "--check --help" gives the help.
std::vector<answer_case> answer_cases()
{
    // Two rows worth tracing. battery_v>12 followed by battery_v<14 gives take_alarm low = 14 and
    // high = 12; since 14 > 12 no reading could escape both alarms, and the second is refused. The
    // long argument of "--" and 200 x's is quoted as "--", 58 x's and "...", 63 characters in all,
    // so an error stays one short line.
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
        {"dtr_neither_on_nor_off",
         {"--dtr", "1", "3"},
         USAGE_ERROR,
         "corvane: bad value for '--dtr': '1': not on or off\n"},
        {"rts_in_upper_case", {"--rts=ON", "3"}, USAGE_ERROR, "corvane: bad value for '--rts': 'ON': not on or off\n"},
        {"dtr_twice", {"--dtr", "on", "--dtr", "off", "3"}, USAGE_ERROR, "corvane: option '--dtr' is given twice\n"},
        // "/?" as Windows's own tools take it, wherever a port could stand.
        {"slash_question_mark", {"/?"}, HELP, ""},
        {"check_then_slash_question_mark", {"--check", "/?"}, HELP, ""},
        {"log_then_slash_question_mark", {"--log", "a.csv", "/?"}, HELP, ""},
        {"slash_question_mark_then_unknown", {"/?", "--bogus"}, HELP, ""},
        // Options after the port are read as those before it.
        {"help_after_port", {"3", "--help"}, HELP, ""},
        {"slash_question_mark_after_port", {"3", "/?"}, HELP, ""},
        {"unknown_after_port", {"7", "--bogus", "x"}, USAGE_ERROR, "corvane: unknown option '--bogus'\n"},
        {"check_with_log_after_port",
         {"sim", "--check", "--log=drive.csv"},
         USAGE_ERROR,
         "corvane: option '--log' does not go with '--check'\n"},
        // One port: a second is said once the options are read, so a
        // help or an error among them comes first.
        {"second_port", {"3", "7"}, USAGE_ERROR, "corvane: one PORT at a time; a second: '7'\n"},
        {"second_port_after_log",
         {"sim", "--log", "drive.csv", "/dev/ttyUSB0"},
         USAGE_ERROR,
         "corvane: one PORT at a time; a second: '/dev/ttyUSB0'\n"},
        {"third_port", {"3", "7", "9"}, USAGE_ERROR, "corvane: one PORT at a time; a second: '7'\n"},
        {"second_port_then_help", {"3", "7", "--help"}, HELP, ""},
        {"second_port_then_unknown", {"3", "7", "-x"}, USAGE_ERROR, "corvane: unknown option '-x'\n"},
        {"second_port_after_double_dash",
         {"--", "3", "--log"},
         USAGE_ERROR,
         "corvane: one PORT at a time; a second: '--log'\n"},
        {"second_port_of_control_bytes",
         {"3", "\x1b[2J"},
         USAGE_ERROR,
         "corvane: one PORT at a time; a second: '?[2J'\n"},
        {"two_double_dashes", {"--", "--", "3"}, USAGE_ERROR, "corvane: one PORT at a time; a second: '3'\n"},
        {"second_port_for_check",
         {"--check", "/dev/ttyUSB7", "extra"},
         USAGE_ERROR,
         "corvane: one PORT at a time; a second: 'extra'\n"},
        // A negative number is no port, wherever it stands.
        {"negative_number", {"-3"}, USAGE_ERROR, "corvane: unknown option '-3'\n"},
        {"negative_number_after_port", {"3", "-3"}, USAGE_ERROR, "corvane: unknown option '-3'\n"},
        // Control bytes from the argument never reach the terminal.
        {"control_bytes", {"--\x1b[2J\x07"}, USAGE_ERROR, "corvane: unknown option '--?[2J?'\n"},
        {"long_argument",
         {"--" + std::string(200, 'x')},
         USAGE_ERROR,
         "corvane: unknown option '--" + std::string(58, 'x') + "...'\n"},
        // The screen's options: each bad name or limit is one line.
        {"alarm_without_sign",
         {"--alarm", "water_temp_c=105"},
         USAGE_ERROR,
         "corvane: bad value for '--alarm': 'water_temp_c=105': not NAME<VALUE or NAME>VALUE, such as "
         "water_temp_c>105\n"},
        {"alarm_of_no_value",
         {"--alarm=boost_kpa>150"},
         USAGE_ERROR,
         "corvane: bad value for '--alarm': 'boost_kpa>150': 'boost_kpa' is no live value's column of the log, "
         "such as water_temp_c\n"},
        {"alarm_on_a_column_that_is_no_value",
         {"--alarm", "failed>0"},
         USAGE_ERROR,
         "corvane: bad value for '--alarm': 'failed>0': 'failed' is no live value's column of the log, such as "
         "water_temp_c\n"},
        {"alarm_name_in_other_case",
         {"--alarm", "Revs_rpm>6000"},
         USAGE_ERROR,
         "corvane: bad value for '--alarm': 'Revs_rpm>6000': 'Revs_rpm' is no live value's column of the log, such "
         "as water_temp_c\n"},
        // The bytes given are shown, an escape as '?', wherever they are said.
        {"alarm_name_with_an_escape",
         {"--alarm", "\x1b[2Jrpm>1"},
         USAGE_ERROR,
         "corvane: bad value for '--alarm': '?[2Jrpm>1': '?[2Jrpm' is no live value's column of the log, such as "
         "water_temp_c\n"},
        {"alarm_limit_with_an_escape",
         {"--alarm", "revs_rpm>1\x07"},
         USAGE_ERROR,
         "corvane: bad value for '--alarm': 'revs_rpm>1?': the limit '1?' is no number such as 105, -12 or 14.5\n"},
        {"alarm_limit_not_a_number",
         {"--alarm", "battery_v<low"},
         USAGE_ERROR,
         "corvane: bad value for '--alarm': 'battery_v<low': the limit 'low' is no number such as 105, -12 or "
         "14.5\n"},
        {"alarm_limit_empty",
         {"--alarm", "battery_v<"},
         USAGE_ERROR,
         "corvane: bad value for '--alarm': 'battery_v<': the limit '' is no number such as 105, -12 or 14.5\n"},
        {"alarm_limit_two_signs",
         {"--alarm", "revs_rpm>>6000"},
         USAGE_ERROR,
         "corvane: bad value for '--alarm': 'revs_rpm>>6000': the limit '>6000' is no number such as 105, -12 or "
         "14.5\n"},
        {"alarm_limit_in_exponent_form",
         {"--alarm", "revs_rpm>6e3"},
         USAGE_ERROR,
         "corvane: bad value for '--alarm': 'revs_rpm>6e3': the limit '6e3' is no number such as 105, -12 or "
         "14.5\n"},
        {"alarm_limit_too_long",
         {"--alarm", "revs_rpm>123456789"},
         USAGE_ERROR,
         "corvane: bad value for '--alarm': 'revs_rpm>123456789': the limit '123456789' is no number such as 105, "
         "-12 or 14.5\n"},
        {"alarm_limit_four_decimals",
         {"--alarm", "lambda_v>0.4501"},
         USAGE_ERROR,
         "corvane: bad value for '--alarm': 'lambda_v>0.4501': the limit '0.4501' is no number such as 105, -12 or "
         "14.5\n"},
        {"alarm_twice_the_same_way",
         {"--alarm", "water_temp_c>105", "--alarm", "water_temp_c>110"},
         USAGE_ERROR,
         "corvane: bad value for '--alarm': 'water_temp_c>110': water_temp_c already has an alarm above its limit "
         "(water_temp_c>105)\n"},
        {"alarm_twice_then_a_bad_one",
         {"--alarm", "water_temp_c>105", "--alarm", "water_temp_c>110", "--alarm", "boost>1"},
         USAGE_ERROR,
         "corvane: bad value for '--alarm': 'water_temp_c>110': water_temp_c already has an alarm above its limit "
         "(water_temp_c>105)\n"},
        {"alarms_that_leave_no_value_unalarmed",
         {"--alarm", "battery_v>12", "--alarm", "battery_v<14"},
         USAGE_ERROR,
         "corvane: bad value for '--alarm': 'battery_v<14': with battery_v>12 every value is past one of the two "
         "limits\n"},
        {"two_bad_alarms_say_the_first",
         {"--alarm", "boost>1", "--alarm", "revs_rpm>x"},
         USAGE_ERROR,
         "corvane: bad value for '--alarm': 'boost>1': 'boost' is no live value's column of the log, such as "
         "water_temp_c\n"},
        {"alarm_missing_its_value", {"--alarm"}, USAGE_ERROR, "corvane: option '--alarm' needs a value\n"},
        {"units_unknown",
         {"--units", "us"},
         USAGE_ERROR,
         "corvane: bad value for '--units': 'us': not metric or imperial\n"},
        {"units_twice",
         {"--units", "imperial", "--units", "metric"},
         USAGE_ERROR,
         "corvane: option '--units' is given twice\n"},
        {"rewake_with_a_value", {"--rewake=5", "3"}, USAGE_ERROR, "corvane: option '--rewake' takes no value\n"},
        {"rewake_for_check",
         {"--check", "--rewake", "3"},
         USAGE_ERROR,
         "corvane: option '--rewake' does not go with '--check'\n"},
        {"peaks_with_a_value", {"--peaks=yes"}, USAGE_ERROR, "corvane: option '--peaks' takes no value\n"},
        {"peaks_for_check",
         {"--check", "--peaks"},
         USAGE_ERROR,
         "corvane: option '--peaks' does not go with '--check'\n"},
        {"alarm_for_check",
         {"--alarm", "revs_rpm>6000", "--check"},
         USAGE_ERROR,
         "corvane: option '--alarm' does not go with '--check'\n"},
        {"units_for_check",
         {"--check", "--units=metric"},
         USAGE_ERROR,
         "corvane: option '--units' does not go with '--check'\n"},
    };
}

// CommandLine already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class Answers : public CommandLine, public ::testing::WithParamInterface<answer_case> {};

TEST_P(Answers, GoToThePlainStreamsAndTouchNothingElse)
{
    const answer_case &c = GetParam();
    // No row should get as far as polling for keys. Should one start the console by mistake, this
    // key ends the run at its first poll, and the test fails on its checks instead of hanging.
    fake_console_queue_key_at_poll(1, 'q');
    int status = run(c.args);

    const std::string &out = fake_console_plain_output(PLAIN_OUT);
    const std::string &err = fake_console_plain_output(PLAIN_ERR);
    switch (c.kind) {
    case HELP:
        EXPECT_EQ(status, 0);
        // rfind with position 0 can match at the very start and nowhere else, so this is a prefix
        // test. The option rows are compared in full in the help test further down.
        EXPECT_EQ(out.rfind("Usage: corvane [OPTION]... [PORT]\n", 0), 0u) << out;
        EXPECT_EQ(err, "");
        break;
    case VERSION:
        EXPECT_EQ(status, 0);
        // The number comes from the build through CORVANE_VERSION, so a pattern stands in for it
        // and a new release needs no change here. It must be three numbers with dots between them:
        // "1.2" or "1.2.3-rc1" would fail. regex_match has to cover the whole output, so an extra
        // line fails too.
        EXPECT_TRUE(std::regex_match(out, std::regex("corvane [0-9]+\\.[0-9]+\\.[0-9]+\n"
                                                     "Copyright \\(c\\) 2026 the Corvane authors\n"
                                                     "MIT License: [^\n]*\n")))
            << out;
        EXPECT_EQ(err, "");
        break;
    case USAGE_ERROR:
        EXPECT_EQ(status, 2);
        EXPECT_EQ(out, "");
        // Compared whole, so a second message or any stray output on standard error fails the row.
        // For "-x 3" the text is "corvane: unknown option '-x'" and then the hint line.
        EXPECT_EQ(err, c.error + TRY_HELP);
        break;
    }
    expect_nothing_touched();
}

// The lambda names each test after its row, as in
// Arguments/Answers.GoToThePlainStreamsAndTouchNothingElse/help_short, so one row can be run by a
// filter and does not change its name when rows are added above it.
INSTANTIATE_TEST_SUITE_P(Arguments, Answers, ::testing::ValuesIn(answer_cases()),
                         [](const ::testing::TestParamInfo<answer_case> &info) { return info.param.name; });

// Guards the layout of the help as well as its words. Changing an option row, its help text or the
// text around the rows in command_line.cpp usually means changing the block expected here.
TEST_F(CommandLine, HelpFitsAnEightyByTwentyFiveTerminalAndNamesEveryExitStatus)
{
    ASSERT_EQ(run({"--help"}), 0);
    const std::string &help = fake_console_plain_output(PLAIN_OUT);
    size_t start = 0;
    // The help now has exactly the 23 lines allowed: 9 up to "Options:", 9 option rows and 5 after
    // them. One more visible row breaks the limit unless another line goes; rows marked
    // OPTION_HIDDEN, such as --rewake, take no line.
    int lines = 0;
    while (start < help.size()) {
        ++lines;
        size_t end = help.find('\n', start);
        // This must be an ASSERT, which leaves the test. With an EXPECT, a last line without a
        // newline would give end = npos, start would wrap round to 0, and the loop would never
        // finish.
        ASSERT_NE(end, std::string::npos) << "help does not end with a newline";
        // The length leaves out the newline, and 79 keeps the last of 80 columns free. The --log
        // row is already full: 17 characters up to its description and 62 of description make 79.
        EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
        start = end + 1;
    }
    // With the command above it and a prompt below.
    EXPECT_LE(lines, 23);
    // Spot checks on the text before and after the option rows, mainly the port forms and the exit
    // statuses. The rows themselves are compared exactly below.
    for (const char *text : {"--help", "--version", "--log FILE", "--check", "sim", "/dev/ttyS<N-1>", "0 after q",
                             "1 when the port cannot", "2 for a usage", "--check: 0 if all works"})
        EXPECT_NE(help.find(text), std::string::npos) << text;
    // The options, one row each, from the rows.
    EXPECT_NE(help.find("\nOptions:\n"
                        "  -h, --help     print this help and exit\n"
                        "  -V, --version  print the version and exit\n"
                        "  --log FILE     write every pass as a row of CSV to FILE, which must not exist\n"
                        "  --trace FILE   write every event on the line, timed, to FILE (a new file)\n"
                        "  --check        check the cable, port and ECU: what is wrong, how to fix it\n"
                        "  --peaks        show each value's lowest and highest beside it; r starts anew\n"
                        "  --alarm LIMIT  reverse video and a bell past LIMIT, e.g. water_temp_c>105\n"
                        "  --units UNITS  metric (the default) or imperial: deg F and mph on the screen\n"
                        "  --             end of the options: the next argument is the port\n\n"),
              std::string::npos)
        << help;
}

// Standard output closed: the answer is not given, and the status says so.
TEST_F(CommandLine, HelpOrVersionThatCannotBeWrittenEndsWithStatusOne)
{
    // The statuses must not depend on whether the complaint gets out. A failed help or version
    // goes to refuse_run, which returns EXIT_REFUSED without looking at the result of its own
    // write.
    fake_console_set_plain_fails(true);
    EXPECT_EQ(run({"--help"}), 1);
    EXPECT_EQ(run({"--version"}), 1);
    // Still 2 and not 1: the usage error branch ignores what plain_write returns, so a lost
    // message does not change the kind of failure a calling script sees.
    EXPECT_EQ(run({"--bogus"}), 2);
    expect_nothing_touched();
}

// Standard output full: standard error says which text was lost.
TEST_F(CommandLine, HelpOrVersionThatCannotBeWrittenIsSaidOnStandardError)
{
    // The word after "the" is the second argument of answer_text, which is how one message format
    // serves both texts.
    const std::pair<const char *, const char *> cases[] = {
        {"--help", "corvane: the help cannot be written to standard output\n"},
        {"-V", "corvane: the version cannot be written to standard output\n"},
    };
    for (const auto &c : cases) {
        // The comparison of standard error below is for one round's text, so the fakes are reset
        // first. The failure is set after the reset, not before it.
        SetUp();
        fake_console_set_plain_out_fails(true);
        EXPECT_EQ(run({c.first}), 1) << c.first;
        EXPECT_EQ(fake_console_plain_output(PLAIN_ERR), c.second);
        EXPECT_EQ(fake_console_plain_output(PLAIN_OUT), "");
        expect_nothing_touched();
    }
}

// --log and --trace follow one rule, a file name given once and made new,
// and are refused in the same words.
TEST_F(CommandLine, LogAndTraceAreRefusedInTheSameWords)
{
    // One way of naming a file that must be refused, written once and run for both options. WHAT
    // is replaced in the arguments and in the message, so a wording that differs between --log and
    // --trace fails one of the two rounds.
    struct file_case {
        const char *name;
        // A plain function pointer, so the lambdas in the table cannot capture anything; they
        // prepare the round through the fake file system's own functions.
        void (*arrange)();
        std::vector<std::string> args;  // WHAT stands for log or trace
        // 2 when the command line itself is wrong, which parsing finds; 1 when the line reads well
        // but the file cannot be made, which is found when the run tries to create it. The hint
        // line goes with 2 alone.
        int status;
        std::string message;
    };
    const file_case cases[] = {
        {"an existing file",
         [] { fake_files_put("old.txt", "yesterday\r\n"); },
         {"--WHAT", "old.txt", "sim"},
         1,
         "corvane: the WHAT file 'old.txt' exists already; a WHAT never replaces a file\n"},
        {"a missing folder",
         [] {},
         {"--WHAT=logs/new.txt", "sim"},
         1,
         "corvane: cannot create the WHAT file 'logs/new.txt': No such file or directory\n"},
        {"a folder",
         [] { fake_files_add_folder("logs"); },
         {"--WHAT", "logs", "sim"},
         1,
         "corvane: cannot create the WHAT file 'logs': Is a directory\n"},
        {"an empty name", [] {}, {"--WHAT=", "sim"}, 2, "corvane: option '--WHAT' needs a file name\n" + TRY_HELP},
        {"an empty argument",
         [] {},
         {"--WHAT", "", "sim"},
         2,
         "corvane: option '--WHAT' needs a file name\n" + TRY_HELP},
        {"given twice",
         [] {},
         {"--WHAT", "a.txt", "--WHAT=b.txt", "sim"},
         2,
         "corvane: option '--WHAT' is given twice\n" + TRY_HELP},
    };
    // Two words by six cases, twelve runs. The trace label names both, since a failing line number
    // is the same for all of them.
    for (const char *what : {"log", "trace"}) {
        for (const file_case &c : cases) {
            SCOPED_TRACE(std::string(what) + ": " + c.name);
            SetUp();
            // Has to follow SetUp, whose fake_files_reset would otherwise take away the file or
            // folder just put there.
            c.arrange();
            // A copy, because the table is const and its WHAT is needed again for the other word.
            // "--WHAT=logs/new.txt" becomes "--log=logs/new.txt" and later "--trace=logs/new.txt".
            std::vector<std::string> args = c.args;
            for (std::string &a : args)
                a = std::regex_replace(a, std::regex("WHAT"), what);
            EXPECT_EQ(run(args), c.status);
            EXPECT_EQ(fake_console_plain_output(PLAIN_ERR), std::regex_replace(c.message, std::regex("WHAT"), what));
            EXPECT_EQ(fake_console_plain_output(PLAIN_OUT), "");
            // Matters for the case given twice: "a.txt" was read without error before the second
            // option was refused, and it must not be left behind. Files are made after the whole
            // command line has been accepted.
            EXPECT_FALSE(fake_files_exists("a.txt"));
            EXPECT_FALSE(fake_files_exists("logs/new.txt"));
            // Holds for status 1 too: the files are tried before the console is opened and before
            // the port, so a bad file name never disturbs the screen or the ECU.
            expect_nothing_touched();
        }
    }
}

// A log and a trace of one run under one name would write over each other:
// the run is refused, and the log just made goes again.
TEST_F(CommandLine, LogAndTraceCannotBeOneFile)
{
    // The parser does not compare the two paths, so this line reads as a valid run and is refused
    // later. That is why the status is 1 and no hint line follows.
    EXPECT_EQ(run({"--log", "drive.csv", "--trace", "drive.csv", "sim"}), 1);
    EXPECT_EQ(fake_console_plain_output(PLAIN_ERR), "corvane: the log and the trace cannot be one file\n");
    EXPECT_FALSE(fake_files_exists("drive.csv"));
    expect_nothing_touched();
}

// ---- the port among the options ----

struct port_case {
    const char *name;
    std::vector<std::string> args;
    std::string port_name;  // what the run tries to open
};

void PrintTo(const port_case &c, std::ostream *os) { *os << c.name; }

// In these names the C literal "\\\\.\\com" stands for \\.\com, and the port argument follows it.
// "COM3" gives \\.\com3 because a leading COM in any case is not repeated. No port at all gives
// com1, but an empty argument is still a port, as the parser tests for null and not for length,
// and gives \\.\com with nothing after it.
std::vector<port_case> port_cases()
{
    return {
        {"double_dash_then_port", {"--", "/dev/ttyUSB99"}, "\\\\.\\com/dev/ttyUSB99"},
        // After "--" an argument with a dash is the port.
        {"double_dash_then_option", {"--", "--help"}, "\\\\.\\com--help"},
        {"double_dash_then_dash_number", {"--", "-3"}, "\\\\.\\com-3"},
        // Only the first "--" ends the options; the next one is the port.
        {"double_dash_as_port", {"--", "--"}, "\\\\.\\com--"},
        {"double_dash_alone", {"--"}, "\\\\.\\com1"},
        {"empty_port", {""}, "\\\\.\\com"},
        {"log_then_port", {"--log", "drive.csv", "3"}, "\\\\.\\com3"},
        {"port_then_log", {"3", "--log", "drive.csv"}, "\\\\.\\com3"},
        {"port_between_options", {"--log", "drive.csv", "3", "--trace=run.trace"}, "\\\\.\\com3"},
        {"log_then_double_dash", {"--log=drive.csv", "--", "-3"}, "\\\\.\\com-3"},
        {"port_then_double_dash", {"3", "--"}, "\\\\.\\com3"},
        {"log_after_double_dash", {"--", "--log"}, "\\\\.\\com--log"},
        // After "--" even "/?" is a port.
        {"double_dash_then_slash_question_mark", {"--", "/?"}, "\\\\.\\com/?"},
        {"device_manager_name", {"COM3"}, "\\\\.\\com3"},
        {"device_manager_name_lower_case", {"com12"}, "\\\\.\\com12"},
    };
}

class Ports : public CommandLine, public ::testing::WithParamInterface<port_case> {};

// The table is checked through a real run and not through parse_command_line, so it covers the
// step from the argument to the device name as well.
TEST_P(Ports, TheArgumentThatIsNoOptionIsThePort)
{
    const port_case &c = GetParam();
    // Makes the run end by itself at the open, with the name recorded; no key has to be queued to
    // quit it.
    fake_serial_set_open_fails(true);
    EXPECT_EQ(run(c.args), 1);
    EXPECT_EQ(fake_serial_opened_name(), c.port_name);
    EXPECT_EQ(fake_console_plain_output(PLAIN_OUT), "");
    // By the time the port is tried the console has been taken, so the failure is told on the
    // screen. Both plain streams stay empty, unlike with a refusal before the console.
    EXPECT_EQ(fake_console_plain_output(PLAIN_ERR), "");
    // "corvane: " is the prefix of messages on the plain streams; it has no place on the console
    // screen.
    EXPECT_EQ(fake_console_output().find("corvane: "), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Arguments, Ports, ::testing::ValuesIn(port_cases()),
                         [](const ::testing::TestParamInfo<port_case> &info) { return info.param.name; });

// --check runs the cable check on the port, in place of the console: its
// lines on standard output, the screen never opened.
TEST_F(CommandLine, CheckRunsOnThePort)
{
    struct check_case {
        std::vector<std::string> args;
        int status;
        std::string first_line;
    };
    // The second row shows that "--" works for the check as well: "-x" after it is taken as a port
    // and then rejected by the check's own device line with status 1, not as an unknown option
    // with status 2.
    const check_case cases[] = {
        {{"--check", "sim"}, 0, "ok    device         the built-in simulated interface and ECU\n"},
        {{"--check", "--", "-x"}, 1, "FAIL  device         '-x' names no port\n"},
        {{"/dev/ttyUSB7", "--check"}, 1, "FAIL  device         /dev/ttyUSB7 does not exist\n"},
    };
    for (const check_case &c : cases) {
        SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : "(no port)");
        SetUp();
        // No device is added after this reset, so /dev/ttyUSB7 is absent, and the last part of the
        // test finds no serial device to offer.
        fake_system_reset();
        sim_options options;
        sim_default_options(&options);
        sim_reset(&options, 0);
        // Connects the "sim" port to the simulator reset just above. It is switched off straight
        // after the run, because the setting would otherwise outlast this round and the test.
        sim_port_use_current_simulator(true);
        EXPECT_EQ(run(c.args), c.status);
        sim_port_use_current_simulator(false);
        const std::string &out = fake_console_plain_output(PLAIN_OUT);
        // Takes the text up to and including the first newline. If there is none, npos + 1 wraps
        // to 0 and the result is empty, so the comparison fails cleanly.
        EXPECT_EQ(out.substr(0, out.find('\n') + 1), c.first_line);
        // Expected in the failing cases too: a check that stops at the device must still end in a
        // verdict, at the start of a line of its own.
        EXPECT_NE(out.find("\nVerdict: "), std::string::npos);
        EXPECT_EQ(fake_console_plain_output(PLAIN_ERR), "");
        // expect_nothing_touched would be too strict here, since a check may use the port and the
        // clock. Just its console part is repeated.
        EXPECT_EQ(fake_console_open_count(), 0);
        EXPECT_EQ(fake_console_title(), "");
        EXPECT_TRUE(fake_console_writes().empty());
    }
    // No port and no USB serial device: a usage error, never COM1 quietly.
    SetUp();
    fake_system_reset();
    // The parser accepts this line as MODE_CHECK with a null port; the run itself then refuses it.
    // So the status is that of a usage error, but the message lists ports in place of the usual
    // hint.
    EXPECT_EQ(run({"--check"}), EXIT_USAGE);
    EXPECT_EQ(fake_console_plain_output(PLAIN_OUT), "");
    EXPECT_EQ(fake_console_plain_output(PLAIN_ERR),
              "corvane: --check needs a port: corvane --check PORT, one of these:\n"
              "  there is no serial device here\n");
    // A console run without a port falls back to com1, as the row double_dash_alone shows. The
    // check must not do so.
    EXPECT_EQ(fake_serial_opened_name(), "");
}

// Options after the port are those of the run, as before it: the log and
// the trace asked for after "sim" are written.
TEST_F(CommandLine, OptionsAfterThePortAreTheRunsOwn)
{
    fake_system_reset();
    sim_options options;
    sim_default_options(&options);
    sim_reset(&options, 0);
    sim_port_use_current_simulator(true);
    // Quitting at the third poll and not the first gives the run time to complete a pass, which
    // the log needs for a row below its header.
    fake_console_queue_key_at_poll(3, 'q');
    EXPECT_EQ(run({"sim", "--log", "drive.csv", "--trace=run.trace"}), 0);
    sim_port_use_current_simulator(false);
    const std::string log = fake_files_content("drive.csv");
    EXPECT_EQ(log.rfind("time,ms,", 0), 0u) << log;
    // One newline ends the header, so two or more mean that at least one pass was written.
    EXPECT_GE(std::count(log.begin(), log.end(), '\n'), 2) << "no pass in the log: " << log;
    // The newline in front makes this a whole line of the trace, and one that is not its first.
    EXPECT_NE(fake_files_content("run.trace").find("\n0 open\n"), std::string::npos) << fake_files_content("run.trace");
}

// --log takes the next argument whatever it looks like, or what follows
// its '='; the port stands before or after it.
TEST(LogOption, NamesTheFileBeforeOrAfterThePort)
{
    struct log_case {
        std::vector<std::string> args;
        // Null here and in port means that the option or the argument was not given.
        const char *log_path;
        const char *port;
    };
    // "--log -- 3" takes "--" as the file name, so it does not end the options there, and 3 is the
    // port. "--log=a=b.csv" is split at its first '=', which leaves "a=b.csv" as the name; the
    // "--log" after the "--" is then the port.
    const log_case cases[] = {
        {{"--log", "drive.csv", "3"}, "drive.csv", "3"},        {{"--log=drive.csv", "sim"}, "drive.csv", "sim"},
        {{"--log", "-odd-name.csv"}, "-odd-name.csv", nullptr}, {{"--log", "--", "3"}, "--", "3"},
        {{"--log=a=b.csv", "--", "--log"}, "a=b.csv", "--log"}, {{"3", "--log", "drive.csv"}, "drive.csv", "3"},
        {{"sim", "--log=drive.csv"}, "drive.csv", "sim"},       {{"sim"}, nullptr, "sim"},
    };
    for (const log_case &c : cases) {
        // The command_line filled below holds plain pointers and not copies, so these strings must
        // live until the last comparison of the round.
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
        // EXPECT_STREQ takes two null pointers as equal and a null as different from any string,
        // even an empty one, so the cases without a log or a port need no branch of their own.
        EXPECT_STREQ(line.log_path, c.log_path);
        EXPECT_STREQ(line.port, c.port);
    }
}

// --dtr on and --rts on hold their line on from the open, for the console
// and the check alike; without them, or given off, both lines stay off.
TEST_F(CommandLine, TheControlLineOptionsHoldTheirLineOn)
{
    // Both lines are stated in each case, so an option that also moves the other line is caught:
    // "--rts=on" must leave DTR off.
    struct lines_case {
        std::vector<std::string> args;
        bool dtr;
        bool rts;
    };
    const lines_case cases[] = {
        {{"--dtr", "on", "3"}, true, false},
        {{"--rts=on", "3"}, false, true},
        {{"--dtr=on", "--rts", "on", "3"}, true, true},
        {{"--dtr", "off", "3"}, false, false},
        {{"3", "--dtr", "on"}, true, false},
        {{"3"}, false, false},
        {{"--check", "--rts", "on", "3"}, false, true},
    };
    for (const lines_case &c : cases) {
        // Joins the arguments into a label, as the cases have no names.
        std::string shown;
        for (const std::string &a : c.args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        SetUp();
        // On Windows the check opens COM3 as the console does.
        fake_system_reset(SYSTEM_WINDOWS);
        // The port opens here, so a console run would go on; this key ends it at the first poll.
        fake_console_queue_key_at_poll(1, 'q');
        // The status is left unchecked: no simulated ECU is connected, and the cases mix console
        // runs with a check. What counts is the settings the port was given.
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
    // A failing open makes both runs stop at the same point without a key, so their screens can be
    // compared whole.
    fake_serial_set_open_fails(true);
    ASSERT_EQ(run({}), 1);
    // A copy and not a reference, as the reset and the second run below change what the fake
    // console holds.
    std::string without = fake_console_output();
    SetUp();
    // Set again because the first setting was made before the reset.
    fake_serial_set_open_fails(true);
    ASSERT_EQ(run({"--"}), 1);
    EXPECT_EQ(fake_console_output(), without);
    // Two empty screens would be equal as well, so this shows that there was something to compare.
    // The screen has its own usage line, with [com_number], which is not the one printed by
    // --help.
    EXPECT_NE(without.find("Usage: corvane [com_number]\n"), std::string::npos);
}

}  // namespace
