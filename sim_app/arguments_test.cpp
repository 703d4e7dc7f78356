// corvane-sim's command line: what each kind of option leaves in the
// settings, the refusals in one line, and a help that fits a terminal.
#include "sim_app/arguments.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sim/sim.h"
#include "sim_app/ecu_contents.h"

namespace {

// Runs one command line through read_sim_arguments as main would. Each call starts from fresh
// defaults and empty ECU contents, because read_sim_arguments resets both before it reads, so no
// case inherits an option from the one before. The RAM bytes and faults are not in the returned
// struct; they stay with the ECU contents until the next call.
sim_arguments read(std::vector<std::string> args)
{
    // The program's name must go in before the pointers below are taken, since an insertion moves
    // the strings.
    args.insert(args.begin(), "corvane-sim");
    std::vector<char *> argv;
    // By reference, so that the pointers lead into the strings of args and not into a copy that
    // ends with each turn of the loop.
    for (std::string &a : args)
        argv.push_back(&a[0]);
    // The null is not counted in argc, which comes from args: {"--gap", "5"} gives an argc of 3
    // and an argv of 4 entries.
    argv.push_back(nullptr);
    static sim_arguments arguments;
    read_sim_arguments(static_cast<int>(args.size()), argv.data(), &arguments);
    return arguments;
}

// The error of a refused command line, or "" for one that runs.
std::string error_of(std::vector<std::string> args)
{
    // A help or version mode gives "" too, so a test that expects a run checks the mode itself.
    // The returned string is a copy, as error is an array inside this local.
    const sim_arguments a = read(std::move(args));
    return a.mode == SIM_USAGE_ERROR ? a.error : "";
}

TEST(SimArguments, EachKindOfOptionLandsInTheSettings)
{
    // Mixes the forms a value may take: a separate word, after '=', decimal, hex, and a switch
    // turned off by "no-". --gap is in milliseconds and is kept in microseconds, so 5 becomes
    // 5000; --byte is in microseconds already, so 0x10 stays 16.
    sim_arguments a = read({"--gap", "5", "--byte=0x10", "--no-echo", "--key1", "0xFF", "--tolerance", "7", "--trace",
                            "t.trace", "--silent", "ram:3:0", "--fault-turn", "ecu"});
    ASSERT_EQ(a.mode, SIM_RUN) << a.error;
    EXPECT_EQ(a.options.gap_us, 5000u);
    EXPECT_EQ(a.options.byte_us, 16u);
    EXPECT_FALSE(a.options.echo);
    EXPECT_EQ(a.options.key1, 0xFF);
    EXPECT_EQ(a.options.bit_tolerance_pct, 7u);
    EXPECT_STREQ(a.options.trace_path, "t.trace");
    EXPECT_EQ(a.options.silent_from.kind, SIM_AT_RAM_REPLY);
    EXPECT_EQ(a.options.silent_from.frame, 3u);
    EXPECT_TRUE(a.options.fault_turn_ecu);
    // On a pseudo-terminal a purge is the wake-up, unless asked otherwise.
    EXPECT_TRUE(a.options.purge_wakes);
    // The default is set before the options are read, which is why an option can still turn it
    // off.
    EXPECT_FALSE(read({"--no-purge-wakes"}).options.purge_wakes);

    // Settings and --sim apply in the order given; the zero delay at its place.
    a = read({"--zero-delay", "--gap", "5", "--sim", "delay=2", "--sim", "gap=1,w1=3"});
    ASSERT_EQ(a.mode, SIM_RUN) << a.error;
    // No option after --zero-delay names the byte time, so its zero stays, while the gap is
    // written again twice, 5000 and then 1000, and the last one holds.
    EXPECT_EQ(a.options.byte_us, 0u);
    EXPECT_EQ(a.options.gap_us, 1000u);
    EXPECT_EQ(a.options.response_us, 2000u);
    EXPECT_EQ(a.options.w1_us, 3000u);

    a = read(
        {"--passes", "3", "--time-limit", "0.5", "--once", "--errors", "--status", "s", "--dump", "d", "--link", "l"});
    ASSERT_EQ(a.mode, SIM_RUN) << a.error;
    EXPECT_EQ(a.pass_limit, 3u);
    // Half a second, kept in microseconds.
    EXPECT_EQ(a.time_limit_us, 500000u);
    EXPECT_TRUE(a.exit_after_session);
    EXPECT_TRUE(a.print_errors);
    EXPECT_STREQ(a.status_path, "s");
    EXPECT_STREQ(a.dump_path, "d");
    EXPECT_STREQ(a.link_path, "l");

    // --static, --ram and --replay stop the engine model; a later --engine
    // starts it again.
    EXPECT_FALSE(read({"--static"}).options.engine_model);
    EXPECT_FALSE(read({"--ram", "2000=01"}).options.engine_model);
    // Unlike --static and --ram, which act at their place, --replay stops the model after the last
    // option is read, so an --engine beside it does not bring the model back.
    EXPECT_FALSE(read({"--replay", "drive.csv"}).options.engine_model);
    // Order decides here: --static clears the flag at its turn and --engine sets it afterwards;
    // the other way round the model would stay off.
    EXPECT_TRUE(read({"--static", "--engine"}).options.engine_model);
    EXPECT_TRUE(read({}).options.engine_model);
    // Zero stands for no limit, which is why the options themselves refuse a 0.
    EXPECT_EQ(read({}).pass_limit, 0u);
    EXPECT_EQ(read({}).time_limit_us, 0u);
}

// n records, comma-separated.
std::string fault_records(int n)
{
    // The first record is there whatever n is, so n must be at least 1 for the count to be true.
    std::string records = "1c:04:00:00:03";
    for (int i = 1; i < n; ++i)
        records += ",e1:02:00:00:40";
    return records;
}

// One command line and its whole expected message, without the program's name; an empty error
// means that the line must be accepted.
struct refusal_case {
    std::vector<std::string> args;
    std::string error;
};

TEST(SimArguments, RefusesInOneLineWhatCannotRun)
{
    // Several values sit just past a limit. 4294967 ms is 4294967000 us, which fits in 32 bits,
    // and 4294968 ms does not; --byte is in microseconds already, so its limit is 4294967295
    // itself. In 20ff=01,02 the first byte takes the last address of the image and the second
    // would fall at 2100. A COUNT of 100 is hex, one more than ff. Long values are quoted up to 60
    // characters, then "...".
    const refusal_case cases[] = {
        {{"/dev/ttyS0"}, "unexpected argument '/dev/ttyS0'"},
        {{"--gap", "5", "/dev/ttyS0", "x"}, "unexpected argument '/dev/ttyS0'"},
        // The options are read first, wherever they stand.
        {{"/dev/ttyS0", "--gap", "12x"}, "bad value for '--gap': '12x': text after the number"},
        {{"--gap", "12x"}, "bad value for '--gap': '12x': text after the number"},
        {{"--gap", "4294968"}, "bad value for '--gap': '4294968': too large (at most 4294967 ms)"},
        {{"--byte", "-1"}, "bad value for '--byte': '-1': a sign before the number"},
        {{"--passes", "0"}, "bad value for '--passes': '0': too small (at least 1)"},
        {{"--time-limit", "0"}, "bad value for '--time-limit': '0': too small (at least 0.000001 s)"},
        {{"--time-limit", "1e3"}, "bad value for '--time-limit': '1e3': text after the number"},
        {{"--xor", "0x100"}, "bad value for '--xor': '0x100': too large (at most 255)"},
        {{"--silent", "engine:1:0"}, "bad value for '--silent': 'engine:1:0': not KIND:FRAME:BYTE"},
        {{"--fault-turn", "nobody"}, "bad value for '--fault-turn': 'nobody': not console or ecu"},
        {{"--trace", std::string(300, 't')},
         "bad value for '--trace': '" + std::string(60, 't') + "...': path longer than 255 characters"},
        {{"--ram", "3000=01"}, "bad value for '--ram': '3000=01': byte 1 is outside the RAM image (2000 to 20ff)"},
        {{"--ram", "20ff=01,02"},
         "bad value for '--ram': '20ff=01,02': byte 2 is outside the RAM image (2000 to 20ff)"},
        {{"--ram", "2000=1g"}, "bad value for '--ram': '2000=1g': byte 1: text after the number"},
        {{"--ram", "2000"}, "bad value for '--ram': '2000': no '=' between the address and the bytes"},
        {{"--ram", "2000=01,"}, "bad value for '--ram': '2000=01,': byte 2: no number"},
        {{"--faults", "1c:04:00:03"},
         "bad value for '--faults': '1c:04:00:03': record 1: not CODE:STATUS:AUX1:AUX2:COUNT"},
        {{"--faults", fault_records(33)},
         "bad value for '--faults': '" + fault_records(33).substr(0, 60) + "...': more than 32 records"},
        {{"--faults", "1c:04:00:00:03,e1:02:00:00:100"},
         "bad value for '--faults': '1c:04:00:00:03,e1:02:00:00:100': record 2, COUNT: too large (at most ff)"},
        {{"--sim", "warp=9"}, "--sim: unknown setting: warp"},
        {{"--sim", "gap=4294968"}, "--sim: gap=4294968: too large (at most 4294967 ms)"},
        {{"--sim", "w1=12ms"}, "--sim: w1=12ms: text after the number"},
        {{"--sim", "byte=4294967296"}, "--sim: byte=4294967296: too large (at most 4294967295 us)"},
        {{"--sim", "repeats=4294967296"}, "--sim: repeats=4294967296: too large (at most 4294967295)"},
        {{"--fast"}, "--fast goes with --replay"},
        {{"--replay", "d.csv", "--faults", "none"},
         "--replay takes the RAM bytes and faults from the log: no --faults with it"},
        {{"--ram", "2000=01", "--replay", "d.csv"},
         "--replay takes the RAM bytes and faults from the log: no --ram with it"},
        // One value an option, but for --ram and --sim; switches twice are
        // harmless.
        {{"--trace", "a", "--trace", "b"}, "option '--trace' is given twice"},
        {{"--gap", "1", "--gap=2"}, "option '--gap' is given twice"},
        {{"--faults", "none", "--faults", "none"}, "option '--faults' is given twice"},
        {{"--status", "a", "--status", "a"}, "option '--status' is given twice"},
        {{"--passes", "1", "--passes", "2"}, "option '--passes' is given twice"},
        {{"--replay", "a.csv", "--replay", "b.csv"}, "option '--replay' is given twice"},
        {{"--ram", "2000=01", "--ram", "2001=02", "--sim", "gap=1", "--sim", "w1=1", "--echo", "--echo"}, ""},
        {{"--status", ""}, "option '--status' needs a file name"},
    };
    for (const refusal_case &c : cases) {
        // Names the failing case by its first argument, so each case needs at least one.
        SCOPED_TRACE(c.args[0]);
        EXPECT_EQ(error_of(c.args), c.error);
    }
}

// The RAM bytes and faults read are what the ECU holds after its reset.
TEST(SimArguments, TheEcuContentsGoInAfterTheReset)
{
    // Addresses, bytes and fault fields are hex with or without 0x, in either case, and a field
    // may have one digit. 0x200f=7f,ff runs on to the next address, so ff lands at 2010.
    sim_arguments a = read({"--ram", "2000=3c,41", "--ram", "0x200f=7f,ff", "--ram", "2001=42", "--faults",
                            "1c:04:00:00:03+,E1:02:0:0:40"});
    ASSERT_EQ(a.mode, SIM_RUN) << a.error;
    // The same order as the program's start: the reset first, then the contents that the reading
    // kept.
    sim_reset(&a.options, 0);
    ecu_contents_apply();
    // The image begins at address 2000 hex, so an index is the address less that: 200f is
    // ram[0x0F].
    const uint8_t *ram = sim_ram();
    EXPECT_EQ(ram[0x00], 0x3C);
    EXPECT_EQ(ram[0x01], 0x42);  // the later byte at an address wins
    EXPECT_EQ(ram[0x0F], 0x7F);
    EXPECT_EQ(ram[0x10], 0xFF);
    EXPECT_EQ(ram[0x20], 0x00);
    const sim_fault *faults = nullptr;
    ASSERT_EQ(sim_faults(&faults), 2u);
    EXPECT_EQ(faults[0].code, 0x1C);
    // The '+' after the first record joins it to the second; the second has none.
    EXPECT_TRUE(faults[0].with_next);
    EXPECT_EQ(faults[1].code, 0xE1);
    EXPECT_EQ(faults[1].count, 0x40);
    EXPECT_FALSE(faults[1].with_next);

    // Only what the reading leaves in the ECU contents matters here, so its result is dropped; the
    // reset below still uses the settings of the first reading.
    read({"--faults", "none"});
    sim_reset(&a.options, 0);
    ecu_contents_apply();
    EXPECT_EQ(sim_faults(&faults), 0u);

    // As many records as the memory holds.
    ASSERT_EQ(read({"--faults", fault_records(32)}).mode, SIM_RUN);
    sim_reset(&a.options, 0);
    ecu_contents_apply();
    EXPECT_EQ(sim_faults(&faults), 32u);
}

// A usage error is the line that says what is wrong, with the program's
// name, and the "Try" line, on standard error; status 2. No control byte
// of the command line reaches the terminal.
TEST(SimArguments, AUsageErrorIsAnsweredOnStandardErrorWithStatusTwo)
{
    // Both ways a value reaches a message are tried, an option's own refusal and the one from
    // --sim. The escape byte must come out as '?', with the printable "[2J" after it kept.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--gap", "\x1b[2J"}, "bad value for '--gap': '?[2J': not a whole number (decimal, or hex after 0x)"},
        {{"--sim", "gap=\x1b[2J"}, "--sim: gap=?[2J: not a whole number (decimal, or hex after 0x)"},
    };
    for (const auto &c : cases) {
        const sim_arguments a = read(c.first);
        // The capture begins after the reading, so it holds just what the answer prints.
        testing::internal::CaptureStderr();
        const int status = answer_sim_arguments(a);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 2);
        EXPECT_EQ(err, "corvane-sim: " + c.second + "\nTry 'corvane-sim --help'.\n");
    }
}

// The lines of a text, each checked to fit the width.
size_t count_lines(const std::string &text, size_t width)
{
    // A newline at the end of the text does not count as one more, empty line.
    std::istringstream lines(text);
    std::string line;
    size_t count = 0;
    while (std::getline(lines, line)) {
        ++count;
        // An expectation that goes on after a failure, so one run shows each line that is too
        // long. The width is counted in bytes, without the newline.
        EXPECT_LE(line.size(), width) << line;
    }
    return count;
}

TEST(SimHelp, FitsAnEightyByTwentyFourTerminalAndPointsToTheRest)
{
    // --help ends the reading at once, so the unknown option after it is never reached.
    EXPECT_EQ(read({"--help", "--bogus"}).mode, SIM_HELP);
    // A stray argument is only remembered until the options are read, so the help after it wins.
    EXPECT_EQ(read({"stray", "--help"}).mode, SIM_HELP);
    EXPECT_EQ(read({"-h"}).mode, SIM_HELP);
    EXPECT_EQ(read({"--help-all"}).mode, SIM_HELP_ALL);
    EXPECT_EQ(read({"-V"}).mode, SIM_VERSION);
    static char text[8192];
    ASSERT_TRUE(sim_help_text(OPTION_HELP_SHORT, text, sizeof text));
    const std::string help(text);
    // With the command above it on a terminal of 24 rows.
    EXPECT_LE(count_lines(help, 79), 23u) << help;
    // A search backwards from position 0 can match only at the start: the help must open with the
    // usage line.
    EXPECT_EQ(help.rfind("Usage: corvane-sim [OPTION]...\n", 0), 0u);
    for (const char *text :
         {"--sim SETTINGS", "--trace FILE", "--replay LOG", "--help-all", "man corvane-sim", "Exit status:"})
        EXPECT_NE(help.find(text), std::string::npos) << text;
    // The settings but two are left to the whole help.
    EXPECT_EQ(help.find("--gap"), help.find("--gap MS,"));
}

// The whole help has a row for every option, the settings' own among them.
TEST(SimHelp, TheWholeHelpHasEveryOption)
{
    static char text[16384];
    ASSERT_TRUE(sim_help_text(OPTION_HELP_ALL, text, sizeof text));
    const std::string help(text);
    // Called for its width checks alone; the whole help may have as many lines as it needs.
    count_lines(help, 79);
    for (const sim_setting &setting : SIM_SETTINGS) {
        // The same change of underscores to hyphens that the option rows make of a setting's name.
        std::string name = setting.name;
        for (char &c : name)
            if (c == '_')
                c = '-';
        // The newline and two spaces tie the match to the start of a row, so a mention in the text
        // above the rows does not count. Switch settings can be negated and show "[no-]"; the zero
        // delay has a unit of its own and shows its plain name.
        const std::string row = (setting.unit == SIM_UNIT_SWITCH ? "\n  --[no-]" : "\n  --") + name;
        EXPECT_NE(help.find(row), std::string::npos) << row;
    }
    // The space after --ram and --faults ends the name, so a longer option cannot match. --status,
    // --dump and --time-limit give no value name in their rows, so FILE and SECS here come from
    // the kind of the option.
    for (const char *row : {"\n  --static", "\n  --ram ", "\n  --faults ", "\n  --fast", "\n  --status FILE",
                            "\n  --dump FILE", "\n  --link PATH", "\n  --time-limit SECS"})
        EXPECT_NE(help.find(row), std::string::npos) << row;
}

}  // namespace
