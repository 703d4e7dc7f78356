// The reading of command lines against a table of rows, and the help made
// from the rows, on a table with every kind of row.
#include "options/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An id is only the program's number for a row and need not follow the table's order: LOG is 1
// here, yet its row stands third in ROWS. read_all names what was found by the row's long_name, so
// the expected strings don't depend on these numbers.
enum { HELP, LOG, OUTPUT, ECHO, NAME, RAM, QUIET, PASSES, GAP, BYTE_TIME, KEY, LIMIT, RARE, END_OF_OPTIONS };

// Where the rows write their values.
const char *output_path;
const char *log_path;
const char *name_text;
bool echo_on;
bool quiet;
uint32_t passes;
// Given in milliseconds but kept in microseconds, unlike byte_us, which is given and kept in the
// same unit.
uint32_t gap_us;
uint32_t byte_us;
uint8_t key;
// 64 bits wide, as OPTION_SECONDS requires: 32 bits of microseconds would end at about 4295
// seconds.
uint64_t limit_us;

// The order here is the order of the help, and a heading covers the rows after it up to the next
// heading. RAM has no destination, so its values are seen only through found.value. The trailing
// numbers are flags, min and max: PASSES runs from 1 to 1000, while LIMIT starts at 1 microsecond
// and its max of 0 leaves the kind's own upper end.
const option_row ROWS[] = {
    {HELP, "help", 'h', OPTION_SWITCH, nullptr, nullptr, "print this help and exit"},
    {OUTPUT, "output", 'o', OPTION_FILE, &output_path, nullptr, "write to FILE\nin place of the default"},
    {LOG, "log", 0, OPTION_FILE, &log_path, nullptr, "log to FILE"},
    {ECHO, "echo", 0, OPTION_SWITCH, &echo_on, nullptr, "echo every byte", OPTION_NEGATABLE},
    {NAME, "name", 0, OPTION_TEXT, &name_text, "TEXT", "any text"},
    {RAM, "ram", 0, OPTION_TEXT, nullptr, "ADDR=HEX", "bytes, as often as wanted", OPTION_REPEATABLE},
    option_heading("Quieter:"),
    {QUIET, "quiet", 'q', OPTION_SWITCH, &quiet, nullptr, "say nothing"},
    option_heading("Numbers:"),
    {PASSES, "passes", 0, OPTION_NUMBER, &passes, nullptr, "stop after N passes", 0, 1, 1000},
    {GAP, "gap", 0, OPTION_MS, &gap_us, nullptr, "the gap"},
    {BYTE_TIME, "byte", 0, OPTION_US, &byte_us, nullptr, "a byte's time"},
    {KEY, "key", 0, OPTION_BYTE, &key, nullptr, "the key byte"},
    {LIMIT, "time-limit", 0, OPTION_SECONDS, &limit_us, nullptr, "stop after this long", 0, 1, 0},
    {END_OF_OPTIONS, "", 0, OPTION_SWITCH, nullptr, nullptr, "end of the options"},
    option_heading("Rare:"),
    {RARE, "rare", 0, OPTION_SWITCH, nullptr, nullptr, "seldom wanted", OPTION_HIDDEN},
};
// Headings and the "--" row count too: 17 rows, which must stay within OPTION_ROWS_MAX because the
// reader's seen array has that many entries.
constexpr size_t ROW_COUNT = sizeof ROWS / sizeof ROWS[0];

// What the reading gave, step by step, in one string: "help", "log=FILE",
// "no-echo", "operand:X", "wrong:MESSAGE".
std::string read_all(std::vector<std::string> args)
{
    // Takes the place of argv[0], so the cases list only what a user would type after the
    // program's name.
    args.insert(args.begin(), "program");
    std::vector<char *> argv;
    // The pointers are taken only after the insert, which may move the strings. From here on args
    // must not change while argv is in use. An empty argument still gives a valid pointer, to its
    // terminator.
    for (std::string &a : args)
        argv.push_back(&a[0]);
    // Ends the array with a null as main's argv does; argc is taken from args and so does not
    // count it.
    argv.push_back(nullptr);
    option_reader reader;
    // A new reader is started for each call, so the options seen in one reading don't make those
    // of the next count as given twice.
    option_reader_start(&reader, static_cast<int>(args.size()), argv.data());
    std::string steps;
    option_found found;
    for (;;) {
        option_step step = option_next(&reader, ROWS, ROW_COUNT, &found);
        if (step == ARG_END)
            break;
        // The separator comes after the test for the end, so the string has no trailing space and
        // an empty command line gives "".
        if (!steps.empty())
            steps += " ";
        // An error ends the transcript, so a case shows the steps accepted before it and then one
        // message.
        if (step == ARG_WRONG) {
            steps += std::string("wrong:") + found.error;
            break;
        }
        if (step == ARG_OPERAND) {
            steps += std::string("operand:") + found.value;
            continue;
        }
        // The row's own name comes first and the spelling as typed follows in parentheses. "-o p"
        // gives "output=p(-o)", which shows both which row matched and what a message would quote.
        steps += std::string(found.negated ? "no-" : "") + found.row->long_name;
        // Null means that the option takes no value, while an empty string is a value: "--help"
        // gives no '=', but "--name=" gives "name=(--name)".
        if (found.value != nullptr)
            steps += std::string("=") + found.value;
        steps += std::string("(") + found.name + ")";
    }
    return steps;
}

// One command line without the program's name, and the whole string read_all must return for it.
struct reading_case {
    std::vector<std::string> args;
    std::string steps;
};

// The whole transcript is compared, so a value wrongly left to be read as an operand or as another
// option would show up as an extra step.
TEST(OptionReading, TakesEveryFormOfAnOptionAndItsValue)
{
    const reading_case cases[] = {
        {{}, ""},
        {{"--help"}, "help(--help)"},
        {{"-h"}, "help(-h)"},
        {{"--log", "a.csv"}, "log=a.csv(--log)"},
        {{"--log=a.csv"}, "log=a.csv(--log)"},
        {{"--log=a=b.csv"}, "log=a=b.csv(--log)"},
        // An empty text is a value; the program judges it.
        {{"--name="}, "name=(--name)"},
        {{"--name", ""}, "name=(--name)"},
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
        // Names the failing case by its first argument; the first case has none, and indexing an
        // empty vector is undefined.
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        EXPECT_EQ(read_all(c.args), c.steps);
    }
}

TEST(OptionReading, RefusesWhatNamesNoOptionWholeAndAValueWhereNoneGoes)
{
    // The cut counts the dashes: of "--" and 200 x's, 60 characters are kept, the two dashes and
    // 58 x's, and then "..." follows. An argument of exactly 60 characters is quoted whole,
    // without the dots.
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
        {{"--no-gap"}, "wrong:unknown option '--no-gap'"},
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

// Each kind of value is checked and written where its row says; a value
// refused leaves the destination as it was.
TEST(OptionValues, AreCheckedAndWrittenWhereTheRowSays)
{
    output_path = log_path = name_text = nullptr;
    // The tests share these globals, and other cases also read "-q" and "--echo". Without the
    // reset a value left over from them could satisfy the checks below.
    echo_on = quiet = false;
    EXPECT_EQ(read_all({"--echo", "-o", "p.html", "--log=a.csv", "--name", "x", "-q"}),
              "echo(--echo) output=p.html(-o) log=a.csv(--log) name=x(--name) quiet(-q)");
    EXPECT_STREQ(output_path, "p.html");
    EXPECT_STREQ(log_path, "a.csv");
    EXPECT_STREQ(name_text, "x");
    EXPECT_TRUE(echo_on);
    EXPECT_TRUE(quiet);
    // echo_on is true from the reading above, so this shows that the negated form writes false and
    // doesn't merely leave the switch alone.
    read_all({"--no-echo"});
    EXPECT_FALSE(echo_on);

    // Hex and decimal are mixed, and some values lie on a limit: 1000 is the largest --passes
    // allowed, 0xFF the largest byte. A gap of 0x10 is 16 ms, kept as 16000, and 0.5 s is kept as
    // 500000.
    read_all({"--passes", "1000", "--gap", "0x10", "--byte", "2083", "--key", "0xFF", "--time-limit", "0.5"});
    EXPECT_EQ(passes, 1000u);
    EXPECT_EQ(gap_us, 16000u);  // milliseconds kept as microseconds
    EXPECT_EQ(byte_us, 2083u);
    EXPECT_EQ(key, 0xFF);
    EXPECT_EQ(limit_us, 500000u);
    // The upper ends of both 32-bit times. 4294967 ms becomes 4294967000 us, which still fits
    // below 4294967295; one millisecond more would not.
    read_all({"--gap", "4294967", "--byte", "4294967295", "--key", "0"});
    EXPECT_EQ(gap_us, 4294967000u);
    EXPECT_EQ(byte_us, 4294967295u);
    EXPECT_EQ(key, 0);

    EXPECT_EQ(read_all({"--passes", "0"}), "wrong:bad value for '--passes': '0': too small (at least 1)");
    // Still the 1000 written earlier: the range is checked before anything is stored.
    EXPECT_EQ(passes, 1000u);
    EXPECT_EQ(read_all({"--passes=1001"}), "wrong:bad value for '--passes': '1001': too large (at most 1000)");
    EXPECT_EQ(read_all({"--gap", "4294968"}), "wrong:bad value for '--gap': '4294968': too large (at most 4294967 ms)");
    EXPECT_EQ(gap_us, 4294967000u);
    // This is 2 to the 32nd, which would become 0 if it were cut to 32 bits before the check.
    EXPECT_EQ(read_all({"--byte", "4294967296"}),
              "wrong:bad value for '--byte': '4294967296': too large (at most 4294967295 us)");
    EXPECT_EQ(read_all({"--key", "256"}), "wrong:bad value for '--key': '256': too large (at most 255)");
    // The argument after --key is its value even with a leading dash, so the complaint is about
    // the sign and not about an unknown option.
    EXPECT_EQ(read_all({"--key", "-1"}), "wrong:bad value for '--key': '-1': a sign before the number");
    EXPECT_EQ(read_all({"--gap", "12x"}), "wrong:bad value for '--gap': '12x': text after the number");
    // An empty value after '=' counts as given, so the number check refuses it; the message is not
    // the "needs a value" of an option that ends the line.
    EXPECT_EQ(read_all({"--gap="}), "wrong:bad value for '--gap': '': no number");
    // The row's min is 1 microsecond, and the message turns it back into the seconds the user
    // types.
    EXPECT_EQ(read_all({"--time-limit", "0"}),
              "wrong:bad value for '--time-limit': '0': too small (at least 0.000001 s)");
    // A refused value is quoted under the same rule as an option's name, so the escape byte
    // appears as '?'.
    EXPECT_EQ(read_all({"--key", "\x1b[2J"}),
              "wrong:bad value for '--key': '?[2J': not a whole number (decimal, or hex after 0x)");
    EXPECT_EQ(limit_us, 500000u);
}

// One value an option: a second is a slip, said the same way for every
// kind; a switch twice is harmless, a repeatable row takes each.
TEST(OptionValues, ASecondValueIsRefusedButWhereTheRowTakesMore)
{
    // Repetition is tracked by row and not by spelling: "-o" followed by "--output" is refused,
    // and the message names the second spelling. Giving the same value again or putting an operand
    // between the two makes no difference.
    const reading_case cases[] = {
        {{"--log", "a.csv", "--log=b.csv"}, "log=a.csv(--log) wrong:option '--log' is given twice"},
        {{"-o", "a", "--output", "b"}, "output=a(-o) wrong:option '--output' is given twice"},
        {{"--name", "a", "x", "--name", "a"}, "name=a(--name) operand:x wrong:option '--name' is given twice"},
        {{"--gap", "1", "--gap", "1"}, "gap=1(--gap) wrong:option '--gap' is given twice"},
        {{"--key=1", "--key=2"}, "key=1(--key) wrong:option '--key' is given twice"},
        {{"--echo", "--no-echo", "--echo"}, "echo(--echo) no-echo(--no-echo) echo(--echo)"},
        {{"-q", "--quiet"}, "quiet(-q) quiet(--quiet)"},
        {{"--ram", "a", "--ram", "b"}, "ram=a(--ram) ram=b(--ram)"},
        // A file name is no file name when it is empty.
        {{"--log="}, "wrong:option '--log' needs a file name"},
        {{"-o", ""}, "wrong:option '-o' needs a file name"},
    };
    for (const reading_case &c : cases) {
        SCOPED_TRACE(c.args[0]);
        EXPECT_EQ(read_all(c.args), c.steps);
    }
    // Each reading starts afresh.
    EXPECT_EQ(read_all({"--log", "a.csv"}), "log=a.csv(--log)");
}

TEST(OptionHelp, IsMadeFromTheRowsInOneColumn)
{
    // option_help appends, so the buffer must already hold a terminated string; the title here has
    // to survive in front of the rows.
    char help[2048] = "Options:\n";
    ASSERT_TRUE(option_help(ROWS, ROW_COUNT, OPTION_HELP_SHORT, help, sizeof help));
    // The widest entries, "-o, --output FILE" and "--time-limit SECS", are 17 characters. With two
    // blanks before and two after, every help text starts after 21 characters, and so does the
    // second line of --output. TEXT and ADDR=HEX come from their rows, the other value names from
    // the kinds.
    EXPECT_EQ(std::string(help), "Options:\n"
                                 "  -h, --help         print this help and exit\n"
                                 "  -o, --output FILE  write to FILE\n"
                                 "                     in place of the default\n"
                                 "  --log FILE         log to FILE\n"
                                 "  --[no-]echo        echo every byte\n"
                                 "  --name TEXT        any text\n"
                                 "  --ram ADDR=HEX     bytes, as often as wanted\n"
                                 "Quieter:\n"
                                 "  -q, --quiet        say nothing\n"
                                 "Numbers:\n"
                                 "  --passes N         stop after N passes\n"
                                 "  --gap MS           the gap\n"
                                 "  --byte US          a byte's time\n"
                                 "  --key BYTE         the key byte\n"
                                 "  --time-limit SECS  stop after this long\n"
                                 "  --                 end of the options\n");
}

// The short help leaves the hidden rows out, and a heading with nothing
// shown under it; the whole help has them all.
TEST(OptionHelp, ShowsTheHiddenRowsOnlyInTheWholeHelp)
{
    char help[2048] = "";
    ASSERT_TRUE(option_help(ROWS, ROW_COUNT, OPTION_HELP_SHORT, help, sizeof help));
    EXPECT_EQ(std::string(help).find("rare"), std::string::npos) << help;
    // find is case-sensitive, so the search for "rare" above would not notice the heading.
    EXPECT_EQ(std::string(help).find("Rare:"), std::string::npos) << help;
    // Empties the text; otherwise the second call would append to the short help.
    help[0] = '\0';
    ASSERT_TRUE(option_help(ROWS, ROW_COUNT, OPTION_HELP_ALL, help, sizeof help));
    const std::string all(help);
    EXPECT_NE(all.find("Rare:\n  --rare             seldom wanted\n"), std::string::npos) << all;
}

TEST(OptionHelp, PutsTheHelpOfAVeryLongOptionOnTheNextLine)
{
    // The second entry is far wider than the first. It does not push the shared column out: its
    // help moves to a line below and starts where the help of --short does.
    const option_row rows[] = {
        {1, "short", 0, OPTION_SWITCH, nullptr, nullptr, "one"},
        {2, "a-very-long-option-name", 0, OPTION_TEXT, nullptr, "VALUE", "two\nthree"},
    };
    char help[512] = "";
    ASSERT_TRUE(option_help(rows, 2, OPTION_HELP_SHORT, help, sizeof help));
    EXPECT_EQ(std::string(help), "  --short                one\n"
                                 "  --a-very-long-option-name VALUE\n"
                                 "                         two\n"
                                 "                         three\n");
}

TEST(OptionHelp, SaysWhenTheTextDoesNotFit)
{
    char help[40] = "Options:\n";
    EXPECT_FALSE(option_help(ROWS, ROW_COUNT, OPTION_HELP_SHORT, help, sizeof help));
    // rfind from position 0 can match only at the start, so this tests a prefix: the title and the
    // beginning of the first row are kept.
    EXPECT_EQ(std::string(help).rfind("Options:\n  -h, --help", 0), 0u) << help;
    // The length is below the buffer's size only if the terminator was written inside it.
    EXPECT_LT(std::string(help).size(), sizeof help);
}

}  // namespace
