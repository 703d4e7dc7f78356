// The reading of command lines against a table of rows, and the help made
// from the rows, on a table with every kind of row.
#include "options/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

enum { HELP, LOG, OUTPUT, ECHO, QUIET, END_OF_OPTIONS };

const option_row ROWS[] = {
    {HELP, "help", 'h', nullptr, "print this help and exit", false},
    {OUTPUT, "output", 'o', "FILE", "write to FILE\nin place of the default", false},
    {LOG, "log", 0, "FILE", "log to FILE", false},
    {ECHO, "echo", 0, nullptr, "echo every byte", true},
    {0, nullptr, 0, nullptr, "Quieter:", false},
    {QUIET, "quiet", 'q', nullptr, "say nothing", false},
    {END_OF_OPTIONS, "", 0, nullptr, "end of the options", false},
};
constexpr size_t ROW_COUNT = sizeof ROWS / sizeof ROWS[0];

// What the reading gave, step by step, in one string: "help", "log=FILE",
// "no-echo", "operand:X", "wrong:MESSAGE".
std::string read_all(std::vector<std::string> args)
{
    args.insert(args.begin(), "program");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    option_reader reader;
    option_reader_start(&reader, static_cast<int>(args.size()), argv.data());
    std::string steps;
    option_found found;
    for (;;) {
        option_step step = option_next(&reader, ROWS, ROW_COUNT, &found);
        if (step == ARG_END)
            break;
        if (!steps.empty())
            steps += " ";
        if (step == ARG_WRONG) {
            steps += std::string("wrong:") + found.error;
            break;
        }
        if (step == ARG_OPERAND) {
            steps += std::string("operand:") + found.value;
            continue;
        }
        steps += std::string(found.negated ? "no-" : "") + found.row->long_name;
        if (found.value != nullptr)
            steps += std::string("=") + found.value;
        steps += std::string("(") + found.name + ")";
    }
    return steps;
}

struct reading_case {
    std::vector<std::string> args;
    std::string steps;
};

TEST(OptionReading, TakesEveryFormOfAnOptionAndItsValue)
{
    const reading_case cases[] = {
        {{}, ""},
        {{"--help"}, "help(--help)"},
        {{"-h"}, "help(-h)"},
        {{"--log", "a.csv"}, "log=a.csv(--log)"},
        {{"--log=a.csv"}, "log=a.csv(--log)"},
        {{"--log=a=b.csv"}, "log=a=b.csv(--log)"},
        // An empty value is a value; the program judges it.
        {{"--log="}, "log=(--log)"},
        {{"--log", ""}, "log=(--log)"},
        // The next argument is the value, whatever it looks like.
        {{"--log", "--help"}, "log=--help(--log)"},
        {{"--log", "--"}, "log=--(--log)"},
        {{"-o", "page.html"}, "output=page.html(-o)"},
        {{"-opage.html"}, "output=page.html(-o)"},
        // A value that begins with '=' is an argument of its own.
        {{"-o", "=x"}, "output==x(-o)"},
        {{"-o", "-x"}, "output=-x(-o)"},
        {{"--output", "p"}, "output=p(--output)"},
        {{"--echo"}, "echo(--echo)"},
        {{"--no-echo"}, "no-echo(--no-echo)"},
        // Options and operands in any order; the program says which it takes.
        {{"a", "-q", "b"}, "operand:a quiet(-q) operand:b"},
        {{"--", "--help", "-q"}, "operand:--help operand:-q"},
        {{"--", "--", "x"}, "operand:-- operand:x"},
        {{"-q", "--"}, "quiet(-q)"},
        {{""}, "operand:"},
    };
    for (const reading_case &c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        EXPECT_EQ(read_all(c.args), c.steps);
    }
}

TEST(OptionReading, RefusesWhatNamesNoOptionWholeAndAValueWhereNoneGoes)
{
    const reading_case cases[] = {
        {{"--bogus"}, "wrong:unknown option '--bogus'"},
        {{"-x", "3"}, "wrong:unknown option '-x'"},
        {{"-"}, "wrong:unknown option '-'"},
        // No abbreviations, no other case, no bundles.
        {{"--hel"}, "wrong:unknown option '--hel'"},
        {{"--HELP"}, "wrong:unknown option '--HELP'"},
        {{"-hq"}, "wrong:unknown option '-hq'"},
        {{"---help"}, "wrong:unknown option '---help'"},
        {{"--=x"}, "wrong:unknown option '--=x'"},
        // The "--" row of the help is no option to be found.
        {{"--="}, "wrong:unknown option '--='"},
        // Only a negatable row has a --no- form, and it takes no value.
        {{"--no-quiet"}, "wrong:unknown option '--no-quiet'"},
        {{"--no-log", "a"}, "wrong:unknown option '--no-log'"},
        {{"--no-echo=1"}, "wrong:option '--no-echo' takes no value"},
        {{"--no-"}, "wrong:unknown option '--no-'"},
        {{"--help=yes"}, "wrong:option '--help' takes no value"},
        {{"--echo="}, "wrong:option '--echo' takes no value"},
        {{"--log"}, "wrong:option '--log' needs a value"},
        {{"-q", "-o"}, "quiet(-q) wrong:option '-o' needs a value"},
        // "-o=x" would name a file "=x": the long form's '=' on a short option.
        {{"-o=x"}, "wrong:option '-o' takes its value without '=': -o VALUE or --output=VALUE"},
        {{"-o="}, "wrong:option '-o' takes its value without '=': -o VALUE or --output=VALUE"},
        // The reading stops at the first error.
        {{"--bogus", "--help"}, "wrong:unknown option '--bogus'"},
        // Control bytes never reach a terminal; a long argument is cut.
        {{"--\x1b[2J\x07"}, "wrong:unknown option '--?[2J?'"},
        {{"--" + std::string(200, 'x')}, "wrong:unknown option '--" + std::string(58, 'x') + "...'"},
        {{"--" + std::string(58, 'x')}, "wrong:unknown option '--" + std::string(58, 'x') + "'"},
        {{"--" + std::string(200, 'x') + "=1"}, "wrong:unknown option '--" + std::string(58, 'x') + "...'"},
    };
    for (const reading_case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        EXPECT_EQ(read_all(c.args), c.steps);
    }
}

TEST(OptionHelp, IsMadeFromTheRowsInOneColumn)
{
    char help[1024] = "Options:\n";
    ASSERT_TRUE(option_help(ROWS, ROW_COUNT, help, sizeof help));
    EXPECT_EQ(std::string(help), "Options:\n"
                                 "  -h, --help         print this help and exit\n"
                                 "  -o, --output FILE  write to FILE\n"
                                 "                     in place of the default\n"
                                 "  --log FILE         log to FILE\n"
                                 "  --[no-]echo        echo every byte\n"
                                 "Quieter:\n"
                                 "  -q, --quiet        say nothing\n"
                                 "  --                 end of the options\n");
}

TEST(OptionHelp, PutsTheHelpOfAVeryLongOptionOnTheNextLine)
{
    const option_row rows[] = {
        {1, "short", 0, nullptr, "one", false},
        {2, "a-very-long-option-name", 0, "VALUE", "two\nthree", false},
    };
    char help[512] = "";
    ASSERT_TRUE(option_help(rows, 2, help, sizeof help));
    EXPECT_EQ(std::string(help), "  --short                   one\n"
                                 "  --a-very-long-option-name VALUE\n"
                                 "                            two\n"
                                 "                            three\n");
}

TEST(OptionHelp, SaysWhenTheTextDoesNotFit)
{
    char help[40] = "Options:\n";
    EXPECT_FALSE(option_help(ROWS, ROW_COUNT, help, sizeof help));
    EXPECT_EQ(std::string(help).rfind("Options:\n  -h, --help", 0), 0u) << help;
    EXPECT_LT(std::string(help).size(), sizeof help);
}

}  // namespace
