// The logger's run, step by step on the virtual clock, against the built-in
// simulated ECU (and the fake line where the interface must vanish): the
// wake-ups an ignition that is off leaves unanswered, with their growing
// pauses; a drive from the answered wake-up to the ECU's silence, ended at
// the silence limit and not after a pass of time-outs, then the next one;
// the names, the numbering and the disk rule on the fake files; the status
// file and the events; a stop in each state.
#include "logger/logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "check/device_test_support.h"
#include "diag/diag_test_support.h"
#include "link/line.h"
#include "link/serial_port.h"
#include "log/log_reader.h"
#include "platform/clock-fake.h"
#include "platform/clock.h"
#include "platform/console-fake.h"
#include "platform/file-fake.h"
#include "platform/serial-fake.h"
#include "platform/system-fake.h"
#include "platform/trace.h"
#include "platform/wall_clock-fake.h"
#include "sim/sim.h"
#include "sim/sim_port.h"
#include "tools/robust/system_state.h"

namespace {

// 09:15:02 in a zone an hour east of UTC: drives that start in this second
// are named 2027-01-04T081502Z.
const wall_time START = {2027, 1, 4, 9, 15, 2, 0, 60, 0};

// What the write hook looks for, and what it does when it sees it.
std::string hook_path_part;
std::string hook_text;
void (*hook_action)();
uint64_t hook_fired_us;
std::vector<uint64_t> row_times;

void on_write(const std::string &path, const char *data, size_t size)
{
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".csv") == 0 && data[0] != 't')
        row_times.push_back(clock_now_us());
    if (hook_action == nullptr || path.find(hook_path_part) == std::string::npos ||
        std::string(data, size).find(hook_text) == std::string::npos)
        return;
    void (*action)() = hook_action;
    hook_action = nullptr;
    hook_fired_us = clock_now_us();
    action();
}

// The stem a drive gets that starts now.
std::string stem_now()
{
    wall_time now{};
    wall_clock_now(&now);
    char stem[DRIVE_STEM_SIZE];
    drive_stem_of(now, 1, stem);
    return stem;
}

// The rows of a log, read as corvane-report reads them; -1 when it does not
// read whole.
int rows_read(const std::string &content)
{
    static log_reader reader;
    static log_row row;
    log_reader_open_memory(&reader, content.data(), content.size());
    int rows = 0;
    for (;;) {
        const log_result result = log_read_row(&reader, &row);
        if (result == LOG_ERROR)
            return -1;
        if (result == LOG_END)
            return reader.warning[0] == '\0' ? rows : -1;
        ++rows;
    }
}

int count_of(const std::string &text, const std::string &part)
{
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class Logger : public ::testing::Test {
protected:
    void SetUp() override
    {
        system_state_reset();
        logger_reset();
        fake_clock_reset();
        fake_serial_reset();
        fake_console_reset();
        fake_files_reset();
        fake_system_reset();
        fake_wall_clock_set(START);
        fake_files_add_folder("drives");
        fake_files_set_write_hook(on_write);
        hook_action = nullptr;
        row_times.clear();
        sim_default_options(&options);
    }
    void TearDown() override
    {
        logger_reset();
        if (port_handle != nullptr)
            line_close(port_handle);
        trace_close(LINE_TRACE);
        sim_port_use_current_simulator(false);
        system_state_reset();
        fake_system_reset();
        fake_files_reset();
        unsetenv("STATE_DIRECTORY");
    }

    // Reads the command line "corvane-logger ARGS..."; -1 to run, else the
    // exit status.
    // The settings point into the arguments, as into a real argv: they are
    // kept until the next reading.
    int read(std::vector<std::string> args)
    {
        arguments = std::move(args);
        arguments.insert(arguments.begin(), "corvane-logger");
        std::vector<char *> argv;
        for (std::string &a : arguments)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        return logger_read_command_line(static_cast<int>(arguments.size()), argv.data(), &settings);
    }

    // Reads the command line "corvane-logger --dir drives ARGS... PORT"
    // (the arguments' own --dir in its place) and starts the run.
    int start(std::vector<std::string> args = {}, const char *port = "sim")
    {
        if (std::find(args.begin(), args.end(), "--dir") == args.end())
            args.insert(args.begin(), {"--dir", "drives"});
        if (port != nullptr)
            args.push_back(port);
        const int status = read(args);
        return status >= 0 ? status : logger_start(settings);
    }

    // The simulated ECU as the options say, from now on.
    void simulator()
    {
        sim_reset(&options, clock_now_us());
        sim_port_use_current_simulator(true);
    }

    // Steps until the state is `wanted`, at most `steps` steps.
    logger_state step_until(logger_state wanted, int steps = 200)
    {
        logger_state now = LOGGER_STOPPED;
        for (int i = 0; i < steps; ++i) {
            now = logger_step();
            if (now == wanted || now == LOGGER_STOPPED)
                break;
        }
        return now;
    }

    // Steps while the state is `during`; the state after it.
    logger_state step_while(logger_state during, int steps = 2000)
    {
        logger_state now = during;
        for (int i = 0; i < steps && now == during; ++i)
            now = logger_step();
        return now;
    }

    static std::string events() { return fake_console_plain_output(PLAIN_ERR); }
    static std::string status() { return fake_files_content("drives/status"); }
    // The drives' files in the folder, in name order.
    static std::string folder() { return fake_files_names(); }

    logger_settings settings{};
    std::vector<std::string> arguments;
    sim_options options{};
};

// --- The command line ---------------------------------------------------------

TEST_F(Logger, BadValuesAreRefusedWithOneLineAndStatusTwo)
{
    struct refusal {
        std::vector<std::string> args;
        const char *line;
    };
    const char *const keep_free_why =
        "bytes, such as 200M, 2G or 500000, or a share of the disk up to 100%, such as 5%";
    const refusal cases[] = {
        {{}, "corvane-logger: no PORT given: the K-line interface's device, such as /dev/ttyUSB0"},
        {{"sim", "/dev/ttyUSB1"}, "corvane-logger: one PORT at a time; a second: '/dev/ttyUSB1'"},
        {{""}, "corvane-logger: an empty PORT"},
        {{std::string(200, 'p')}, "corvane-logger: the PORT is longer than 120 characters"},
        {{"--lost-after", "0", "sim"}, "corvane-logger: bad value for '--lost-after': '0': too small (at least 1 s)"},
        {{"--lost-after=3601", "sim"},
         "corvane-logger: bad value for '--lost-after': '3601': too large (at most 3600 s)"},
        {{"--lost-after", "2.0000005", "sim"},
         "corvane-logger: bad value for '--lost-after': '2.0000005': more than 6 decimals"},
        {{"--lost-after", "5s", "sim"}, "corvane-logger: bad value for '--lost-after': '5s': text after the number"},
        {{"--keep-free", "lots", "sim"}, "corvane-logger: bad value for '--keep-free': 'lots': "},
        {{"--keep-free", "101%", "sim"}, "corvane-logger: bad value for '--keep-free': '101%': "},
        {{"--keep-free", "-5M", "sim"}, "corvane-logger: bad value for '--keep-free': '-5M': "},
        {{"--keep-free", "M", "sim"}, "corvane-logger: bad value for '--keep-free': 'M': "},
        {{"--keep-free", "", "sim"}, "corvane-logger: bad value for '--keep-free': '': "},
        {{"--keep-free", "99999999999G", "sim"}, "corvane-logger: bad value for '--keep-free': '99999999999G': "},
        {{"--dir", "", "sim"}, "corvane-logger: option '--dir' needs a file name"},
        {{"--dir", std::string(500, 'd'), "sim"},
         "corvane-logger: bad value for '--dir': 'dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd...': "
         "longer than 448 characters"},
        {{"--dir", "a", "--dir", "b", "sim"}, "corvane-logger: option '--dir' is given twice"},
        {{"--trace=yes", "sim"}, "corvane-logger: option '--trace' takes no value"},
        {{"--log", "x.csv", "sim"}, "corvane-logger: unknown option '--log'"},
    };
    for (const refusal &c : cases) {
        SCOPED_TRACE(c.line);
        fake_console_reset();
        EXPECT_EQ(read(c.args), 2);
        std::string line = c.line;
        if (line.back() == ' ')
            line += keep_free_why;
        EXPECT_EQ(events(), line + "\nTry 'corvane-logger --help'.\n");
        EXPECT_EQ(fake_console_plain_output(PLAIN_OUT), "");
    }
    EXPECT_EQ(folder(), "drives");
}

TEST_F(Logger, ValuesAreReadAsWritten)
{
    struct value_case {
        std::vector<std::string> args;
        uint64_t lost_after_us;
        keep_free keep;
    };
    const value_case cases[] = {
        {{"sim"}, 5000000, {false, true, 0}},
        {{"--lost-after", "2.5", "sim"}, 2500000, {false, true, 0}},
        {{"sim", "--lost-after", "1.000001"}, 1000001, {false, true, 0}},
        {{"--lost-after=3600", "--keep-free", "200M", "sim"}, 3600000000, {false, false, 200000000}},
        {{"--keep-free", "2G", "sim"}, 5000000, {false, false, 2000000000}},
        {{"--keep-free", "750k", "sim"}, 5000000, {false, false, 750000}},
        {{"--keep-free", "123456", "sim"}, 5000000, {false, false, 123456}},
        {{"--keep-free", "0", "sim"}, 5000000, {false, false, 0}},
        {{"--keep-free", "5%", "sim"}, 5000000, {true, false, 500}},
        {{"--keep-free", "2.25%", "sim"}, 5000000, {true, false, 225}},
        {{"--keep-free", "100%", "--", "sim"}, 5000000, {true, false, 10000}},
    };
    for (const value_case &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1 % c.args.size()]);
        ASSERT_EQ(read(c.args), -1) << events();
        EXPECT_EQ(settings.lost_after_us, c.lost_after_us);
        EXPECT_EQ(settings.keep.share, c.keep.share);
        EXPECT_EQ(settings.keep.by_default, c.keep.by_default);
        EXPECT_EQ(settings.keep.value, c.keep.value);
        EXPECT_STREQ(settings.port, "sim");
    }
}

TEST_F(Logger, TheFolderIsTheStateFoldersUnderSystemdElseTheSystemsOwn)
{
    ASSERT_EQ(read({"/dev/ttyUSB0"}), -1);
    EXPECT_STREQ(settings.folder, "/var/lib/corvane/drives");
    setenv("STATE_DIRECTORY", "/var/lib/corvane-logger", 1);
    ASSERT_EQ(read({"/dev/ttyUSB0"}), -1);
    EXPECT_STREQ(settings.folder, "/var/lib/corvane-logger/drives");
    setenv("STATE_DIRECTORY", "/var/lib/a:/var/lib/b", 1);
    ASSERT_EQ(read({"/dev/ttyUSB0"}), -1);
    EXPECT_STREQ(settings.folder, "/var/lib/a/drives");
    ASSERT_EQ(read({"--dir", "/mnt/card/drives", "/dev/ttyUSB0"}), -1);
    EXPECT_STREQ(settings.folder, "/mnt/card/drives");
}

TEST_F(Logger, HelpAndVersionGoToStandardOutput)
{
    EXPECT_EQ(start({"--help"}, nullptr), 0);
    const std::string help = fake_console_plain_output(PLAIN_OUT);
    EXPECT_EQ(help.rfind("Usage: corvane-logger [OPTION]... PORT\n", 0), 0u) << help;
    for (const char *option : {"--dir DIR", "--trace", "--lost-after SECONDS", "--keep-free SIZE", "--version"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    fake_console_reset();
    EXPECT_EQ(start({"-V"}, nullptr), LOGGER_EXIT_OK);
    EXPECT_EQ(fake_console_plain_output(PLAIN_OUT).rfind("corvane-logger 1.", 0), 0u);
    fake_console_set_plain_out_fails(true);
    EXPECT_EQ(start({"--version"}, nullptr), 1);
    EXPECT_EQ(events(), "corvane-logger: the version cannot be written to standard output\n");
    EXPECT_EQ(folder(), "drives");
}

TEST_F(Logger, AFolderThatCannotBeMadeOrWrittenIsRefusedWithStatusOne)
{
    fake_files_put("file", "not a folder");
    EXPECT_EQ(start({"--dir", "file/drives"}), 1);
    EXPECT_EQ(events(), "corvane-logger: cannot make the drive folder file/drives: Not a directory\n");
    fake_console_reset();
    fake_files_set_read_only(true);
    EXPECT_EQ(start(), 1);
    EXPECT_EQ(events(), "corvane-logger: cannot write in the drive folder drives: Read-only file system\n");
}

TEST_F(Logger, TheFolderIsMadeWithItsParents)
{
    EXPECT_EQ(start({"--dir", "state/corvane/drives"}), 0) << events();
    EXPECT_EQ(fake_files_content("state/corvane/drives/status"), "starting\n");
    EXPECT_NE(events().find("started on sim: drives go to state/corvane/drives (0 there"), std::string::npos)
        << events();
}

// --- Waking the ECU -----------------------------------------------------------

// The ignition off: every wake-up goes unanswered, each pause longer up to
// 30 s, the port closed between them, nothing written but the status, and
// a waiting line a minute at most. Then the ignition on: the next wake-up
// begins drive 1.
TEST_F(Logger, IgnitionOffThenOnTheFirstDriveBeginsWhenTheECUAnswers)
{
    options.ecu_present = false;
    simulator();
    ASSERT_EQ(start(), LOGGER_EXIT_OK);
    std::vector<uint64_t> pauses_ms;
    const uint64_t ten_minutes = 600000000;
    while (clock_now_us() < ten_minutes) {
        ASSERT_EQ(logger_step(), LOGGER_WAKING);
        ASSERT_EQ(logger_step(), LOGGER_WAITING_FOR_ECU);
        EXPECT_FALSE(sim_port_is_open());
        const uint64_t before = clock_now_us();
        ASSERT_EQ(logger_step(), LOGGER_WAITING_FOR_PORT);
        pauses_ms.push_back((clock_now_us() - before) / 1000);
    }
    ASSERT_GE(pauses_ms.size(), 6u);
    EXPECT_EQ(std::vector<uint64_t>(pauses_ms.begin(), pauses_ms.begin() + 6),
              (std::vector<uint64_t>{5000, 10000, 20000, 30000, 30000, 30000}));
    EXPECT_EQ(folder(), "drives drives/status");
    const int waiting_lines = count_of(events(), "no answer from the ECU");
    EXPECT_GE(waiting_lines, 9);
    EXPECT_LE(waiting_lines, 11);
    EXPECT_NE(events().find("no answer from the ECU on sim (is the ignition on?): 1 wake-up unanswered, the next "
                            "in 5 s\n"),
              std::string::npos);

    options.ecu_present = true;
    simulator();
    const std::string stem = stem_now();
    ASSERT_EQ(step_until(LOGGER_DRIVE), LOGGER_DRIVE);
    const std::string log = "drives/" + stem + ".csv";
    EXPECT_TRUE(fake_files_is_open(log)) << folder();
    EXPECT_NE(events().find("drive 1 started: " + stem + ".csv; ECU 0261204947 / 1267357092 / V4.2 R1002\n"),
              std::string::npos)
        << events();
    // The header is on the disk, and the folder's entry with it.
    EXPECT_EQ(fake_files_syncs(log), 1u);
    EXPECT_GE(fake_files_folder_syncs("drives"), 1u);
    for (int pass = 1; pass <= 3; ++pass)
        ASSERT_EQ(logger_step(), LOGGER_DRIVE);
    // Every row on the disk as it is written.
    EXPECT_EQ(fake_files_syncs(log), 4u);
    EXPECT_EQ(rows_read(fake_files_content(log)), 3);
    EXPECT_NE(fake_files_content(log).find(",0261204947|1267357092|V4.2 R1002,simulator\r\n"), std::string::npos);
}

// A board in the car has no keyboard, and a terminal the logger runs in is
// not its own: a "q" waiting there neither stops a wake-up nor a drive,
// and nothing draws.
TEST_F(Logger, TheTerminalIsNeverTouched)
{
    fake_console_queue_key('q');
    simulator();
    ASSERT_EQ(start(), LOGGER_EXIT_OK);
    ASSERT_EQ(step_until(LOGGER_DRIVE), LOGGER_DRIVE);
    for (int pass = 0; pass < 25; ++pass)
        ASSERT_EQ(logger_step(), LOGGER_DRIVE);
    EXPECT_EQ(fake_console_polls(), 0u);
    EXPECT_EQ(fake_console_output(), "");
    EXPECT_EQ(fake_console_row(21), std::string(80, ' '));
}

// The ECU falls silent in mid-drive until a new wake-up (a stall, an ECU
// reset): the drive ends once the ECU has answered nothing for the limit,
// well before a pass of time-outs (20 s and more) could end, and the next
// wake-up begins the next drive.
TEST_F(Logger, ADriveEndsAtTheSilenceLimitAndTheNextWakeUpBeginsTheNext)
{
    struct limit_case {
        const char *lost_after;
        uint64_t limit_us;
    };
    const limit_case cases[] = {{"3", 3000000}, {"5", 5000000}, {"9.5", 9500000}};
    for (const limit_case &c : cases) {
        SCOPED_TRACE(c.lost_after);
        SetUp();
        // Silent from the 21st pass's first RAM reply: twenty passes and the
        // fault read of the twentieth answered.
        options.silent_from = sim_spot{SIM_AT_RAM_REPLY, 40, 0};
        simulator();
        ASSERT_EQ(start({"--lost-after", c.lost_after}), LOGGER_EXIT_OK);
        ASSERT_EQ(step_until(LOGGER_DRIVE), LOGGER_DRIVE);
        ASSERT_EQ(step_while(LOGGER_DRIVE), LOGGER_WAITING_FOR_PORT) << events();
        ASSERT_EQ(row_times.size(), 20u);
        const uint64_t silent_for = clock_now_us() - row_times.back();
        EXPECT_GE(silent_for, c.limit_us);
        EXPECT_LE(silent_for, c.limit_us + 2000000 + 100000) << "one read's time-out past the limit at most";
        EXPECT_FALSE(sim_port_is_open());

        const std::string second = stem_now();
        ASSERT_EQ(step_until(LOGGER_DRIVE), LOGGER_DRIVE);
        ASSERT_EQ(logger_step(), LOGGER_DRIVE);
        logger_stop();
        ASSERT_EQ(logger_step(), LOGGER_STOPPED);
        logger_finish("SIGTERM");
        EXPECT_EQ(rows_read(fake_files_content("drives/" + second + ".csv")), 1);

        const std::string said = events();
        char lost[96];
        snprintf(lost, sizeof lost, "link lost: the ECU answered nothing for %s s\n",
                 c.limit_us % 1000000 == 0 ? c.lost_after : "9.500");
        EXPECT_NE(said.find(lost), std::string::npos) << said;
        EXPECT_NE(said.find("drive 1 ended after 20 passes (the ECU fell silent); 7 faults: (3) Lambda sensor open "
                            "circuit; (70) Water temperature sensor implausible; (12) Crank sensor open cicuit; (64) "
                            "Injector 1 s/c to ground; (1) Battery voltage under minimum; Error between immobiliser "
                            "and ECU; Automatic gearbox input s/c to ground\n"),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find("waking the ECU again\ndrive 2 started: "), std::string::npos) << said;
        EXPECT_NE(said.find("drive 2 ended after 1 pass (asked to stop); the fault memory was not read\n"),
                  std::string::npos)
            << said;
        // Two logs, each whole.
        EXPECT_EQ(rows_read(fake_files_content("drives/2027-01-04T081502Z.csv")), 20);
        EXPECT_EQ(count_of(folder(), ".csv"), 2) << folder();
        logger_reset();
    }
}

// The first drive named by its start in UTC takes the next suffix where a
// drive of that second is there already; the numbers go on after the
// drives in the folder, in this run and the next; no file is touched.
TEST_F(Logger, NumbersGoOnAfterTheDrivesThereAndNoNameIsTakenTwice)
{
    fake_files_put("drives/2027-01-03T100000Z.csv", "first");
    fake_files_put("drives/2027-01-03T100000Z.trace.txt", "its trace");
    fake_files_put("drives/2027-01-04T081502Z.csv", "same second");
    fake_files_put("drives/2027-01-04T081502Z-2.trace.txt", "a trace alone");
    fake_files_put("drives/notes.csv", "the user's");
    const std::string before = folder();
    simulator();
    ASSERT_EQ(start(), LOGGER_EXIT_OK);
    EXPECT_NE(events().find("(2 there, the next is drive 3);"), std::string::npos) << events();
    ASSERT_EQ(step_until(LOGGER_DRIVE), LOGGER_DRIVE);
    EXPECT_TRUE(fake_files_is_open("drives/2027-01-04T081502Z-3.csv")) << folder();
    EXPECT_NE(events().find("drive 3 started: 2027-01-04T081502Z-3.csv;"), std::string::npos) << events();
    logger_stop();
    ASSERT_EQ(logger_step(), LOGGER_STOPPED);
    logger_finish("SIGINT");

    // The next run, a minute on.
    logger_reset();
    fake_clock_advance_us(60000000);
    fake_console_reset();
    simulator();
    ASSERT_EQ(start(), LOGGER_EXIT_OK);
    ASSERT_EQ(step_until(LOGGER_DRIVE), LOGGER_DRIVE);
    EXPECT_NE(events().find("drive 4 started: 2027-01-04T081"), std::string::npos) << events();
    EXPECT_EQ(fake_files_content("drives/2027-01-03T100000Z.csv"), "first");
    EXPECT_EQ(fake_files_content("drives/2027-01-04T081502Z.csv"), "same second");
    EXPECT_EQ(fake_files_content("drives/2027-01-04T081502Z-2.trace.txt"), "a trace alone");
    EXPECT_EQ(fake_files_content("drives/notes.csv"), "the user's");
}

TEST_F(Logger, ATraceGoesBesideEachDriveAndNoneStaysOfAnUnansweredWakeUp)
{
    options.ecu_present = false;
    simulator();
    ASSERT_EQ(start({"--trace"}), LOGGER_EXIT_OK);
    ASSERT_EQ(step_until(LOGGER_WAITING_FOR_ECU), LOGGER_WAITING_FOR_ECU);
    EXPECT_EQ(folder(), "drives drives/status");
    options.ecu_present = true;
    simulator();
    ASSERT_EQ(logger_step(), LOGGER_WAITING_FOR_PORT);
    const std::string stem = stem_now();
    ASSERT_EQ(step_until(LOGGER_DRIVE), LOGGER_DRIVE);
    ASSERT_EQ(logger_step(), LOGGER_DRIVE);
    logger_stop();
    ASSERT_EQ(logger_step(), LOGGER_STOPPED);
    logger_finish("SIGTERM");
    EXPECT_EQ(folder(), "drives drives/" + stem + ".csv drives/" + stem + ".trace.txt drives/status");
    const std::string trace = fake_files_content("drives/" + stem + ".trace.txt");
    EXPECT_EQ(trace.rfind("# corvane trace 1", 0), 0u);
    EXPECT_NE(trace.find(" open\n"), std::string::npos);
    EXPECT_NE(trace.find(" close\n"), std::string::npos);
    EXPECT_NE(trace.find(" in 55 ecu\n"), std::string::npos);
    EXPECT_FALSE(fake_files_is_open("drives/" + stem + ".trace.txt"));
}

// --- The port -------------------------------------------------------------------

TEST_F(Logger, APortThatIsNotThereIsLookedForEverySecondAndSaid)
{
    linux_machine(false);
    ASSERT_EQ(start({}, "/dev/ttyUSB0"), LOGGER_EXIT_OK);
    for (int look = 0; look < 5; ++look)
        ASSERT_EQ(logger_step(), LOGGER_WAITING_FOR_PORT);
    EXPECT_EQ(clock_now_us(), 5000000u);
    EXPECT_EQ(status(), "waiting for the port /dev/ttyUSB0: no such device\n");
    EXPECT_EQ(count_of(events(), "waiting for the port /dev/ttyUSB0: no such device\n"), 1);
    EXPECT_EQ(fake_serial_opened_name(), "");
}

TEST_F(Logger, APortAnotherProgramHoldsIsRefusedUntilItLetsGo)
{
    linux_machine();
    process("77", "minicom");
    open_file("77", "3", "/dev/ttyUSB0");
    ASSERT_EQ(start({}, "/dev/ttyUSB0"), LOGGER_EXIT_OK);
    ASSERT_EQ(logger_step(), LOGGER_WAITING_FOR_PORT);
    EXPECT_EQ(status(), "waiting for the port /dev/ttyUSB0: refused, in use by minicom (pid 77)\n");
    EXPECT_NE(events().find("waiting for the port /dev/ttyUSB0: refused, in use by minicom (pid 77)\n"),
              std::string::npos);
    EXPECT_EQ(fake_serial_opened_name(), "");
    // The pauses grow as the ECU's do.
    const uint64_t before = clock_now_us();
    ASSERT_EQ(logger_step(), LOGGER_WAITING_FOR_PORT);
    EXPECT_EQ(clock_now_us() - before, 10000000u);

    fake_system_reset();
    linux_machine();
    ASSERT_EQ(logger_step(), LOGGER_WAKING);
    EXPECT_EQ(fake_serial_opened_name(), "\\\\.\\com/dev/ttyUSB0");
    EXPECT_EQ(status(), "waking the ECU on /dev/ttyUSB0\n");
}

// The adapter gone between the open and the key bytes: no drive, the port
// closed and looked for again, without a pause for an ECU.
TEST_F(Logger, AnInterfaceGoneInTheWakeUpIsLookedForAgain)
{
    linux_machine();
    fake_serial_set_gone(true);
    ASSERT_EQ(start({}, "/dev/ttyUSB0"), LOGGER_EXIT_OK);
    ASSERT_EQ(logger_step(), LOGGER_WAKING);
    ASSERT_EQ(logger_step(), LOGGER_WAITING_FOR_PORT);
    EXPECT_FALSE(fake_serial_is_open());
    EXPECT_NE(events().find("the port /dev/ttyUSB0 failed in the wake-up: the interface is gone\n"), std::string::npos)
        << events();
    EXPECT_EQ(events().find("no answer"), std::string::npos);
    EXPECT_EQ(folder(), "drives drives/status");
}

// The ECU's side of the link set-up and of passes on the fake line.
void script_link_set_up(exchange_script *script)
{
    fake_serial_queue({0x55, 0x01, 0x8A, 0x55, 0x01, 0x8A});
    // Three identification frames of ten data bytes, each acknowledged,
    // then the ECU's acknowledgement.
    script->counter = 0x40;
    for (int frame = 0; frame < 3; ++frame) {
        const uint8_t ecu_counter = script->counter;
        std::vector<uint8_t> bytes = {13, ecu_counter, 0xF6};
        for (int i = 0; i < 10; ++i)
            bytes.push_back(static_cast<uint8_t>('0' + i));
        bytes.push_back(FRAME_END);
        fake_serial_queue(bytes.data(), bytes.size());
        const uint8_t ours = static_cast<uint8_t>(ecu_counter + 1);
        fake_serial_queue_acks({0x03, ours, 0x09});
        script->counter = static_cast<uint8_t>(ecu_counter + 2);
    }
    const uint8_t last[] = {0x03, script->counter, 0x09, FRAME_END};
    fake_serial_queue(last, sizeof last);
    script->counter = static_cast<uint8_t>(script->counter + 1);
}

void script_pass(exchange_script *script)
{
    system_sends(*script, 0x01, {0x0A, 0x20, 0x00});
    ecu_sends(*script, 0xFE, {6, 22, 75, 86, 0, 13, 100, 88, 9, 255});
    system_sends(*script, 0x01, {0x07, 0x20, 0x10});
    ecu_sends(*script, 0xFE, {147, 0, 60, 0, 102, 128, 128});
}

void pull_the_interface_out()
{
    fake_serial_set_gone(true);
    fake_system_reset();
}

// A cable pulled in mid-drive: the port fails at once, the drive ends with
// its rows whole, the port is closed and looked for again.
TEST_F(Logger, TheInterfacePulledOutEndsTheDriveAndTheLoggerWaitsForThePort)
{
    linux_machine();
    exchange_script script;
    script_link_set_up(&script);
    script_pass(&script);
    script_pass(&script);
    hook_path_part = ".csv";
    hook_text = "+01:00,";
    hook_action = pull_the_interface_out;
    ASSERT_EQ(start({}, "/dev/ttyUSB0"), LOGGER_EXIT_OK);
    ASSERT_EQ(step_until(LOGGER_DRIVE), LOGGER_DRIVE) << events();
    ASSERT_EQ(logger_step(), LOGGER_DRIVE);
    ASSERT_EQ(hook_action, nullptr) << "the first row was written";
    ASSERT_EQ(logger_step(), LOGGER_WAITING_FOR_PORT);
    EXPECT_LE(clock_now_us() - hook_fired_us, 2100000u);
    EXPECT_FALSE(fake_serial_is_open());
    const std::string said = events();
    EXPECT_NE(said.find("link lost: the port failed: the interface is gone (No such device)\n"
                        "drive 1 ended after 1 pass (the interface is gone); the fault memory was not read\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("waking the ECU again"), std::string::npos);
    EXPECT_EQ(rows_read(fake_files_content("drives/2027-01-04T081502Z.csv")), 1);
    ASSERT_EQ(logger_step(), LOGGER_WAITING_FOR_PORT);
    EXPECT_EQ(status(), "waiting for the port /dev/ttyUSB0: no such device\n");
    EXPECT_NE(events().find("waiting for the port /dev/ttyUSB0: no such device\n"), std::string::npos);
}

// --- The disk -------------------------------------------------------------------

// A disk of 200 kB that others fill while the drive goes on: first the
// older drives go, oldest first, then, with none left, the drive ends and
// the logger stops writing until there is room again. The user's file
// stays throughout.
TEST_F(Logger, TheDiskRuleRemovesTheOldestDrivesThenStopsWriting)
{
    fake_files_put("drives/2027-01-01T100000Z.csv", std::string(10000, 'a'));
    fake_files_put("drives/2027-01-01T100000Z.trace.txt", std::string(10000, 'a'));
    fake_files_put("drives/2027-01-02T100000Z.csv", std::string(10000, 'b'));
    fake_files_put("drives/2027-01-03T100000Z.csv", std::string(10000, 'c'));
    fake_files_put("drives/notes.txt", std::string(10000, 'n'));
    fake_files_set_capacity(200000);
    simulator();
    ASSERT_EQ(start({"--keep-free", "50K"}), LOGGER_EXIT_OK);
    ASSERT_EQ(step_until(LOGGER_DRIVE), LOGGER_DRIVE);
    // Others leave 32 kB less the new log: the two oldest drives (30 kB)
    // make room.
    fake_files_set_others_use(200000 - 50000 - 32000);
    ASSERT_EQ(step_while(LOGGER_DRIVE, 45), LOGGER_DRIVE);
    EXPECT_NE(events().find("disk nearly full: removed the 2 oldest drives, 2027-01-01T100000Z to 2027-01-02T100000Z, "
                            "to keep 50 kB free;"),
              std::string::npos)
        << events();
    EXPECT_FALSE(fake_files_exists("drives/2027-01-01T100000Z.trace.txt"));
    EXPECT_TRUE(fake_files_exists("drives/2027-01-03T100000Z.csv"));

    // Then too little with every older drive gone.
    fake_files_set_others_use(200000 - 30000);
    ASSERT_EQ(step_while(LOGGER_DRIVE), LOGGER_NOT_WRITING);
    EXPECT_EQ(folder(), "drives drives/2027-01-04T081502Z.csv drives/notes.txt drives/status");
    EXPECT_FALSE(fake_files_is_open("drives/2027-01-04T081502Z.csv"));
    EXPECT_GT(rows_read(fake_files_content("drives/2027-01-04T081502Z.csv")), 40);
    EXPECT_NE(events().find("disk nearly full: removed the oldest drive, 2027-01-03T100000Z, to keep 50 kB free;"),
              std::string::npos)
        << events();
    EXPECT_NE(events().find("(the disk is full); 7 faults:"), std::string::npos) << events();
    EXPECT_NE(events().find("stopped writing: the disk is full: "), std::string::npos);
    ASSERT_EQ(logger_step(), LOGGER_WAITING_FOR_PORT);
    EXPECT_EQ(status().rfind("stopped writing: the disk is full: ", 0), 0u) << status();
    EXPECT_NE(status().find("and no older drive is left to remove; looking again every minute\n"), std::string::npos)
        << status();
    // Still full: not even a wake-up.
    EXPECT_EQ(logger_step(), LOGGER_NOT_WRITING);
    EXPECT_FALSE(sim_port_is_open());

    fake_files_set_others_use(0);
    ASSERT_EQ(logger_step(), LOGGER_WAITING_FOR_PORT);
    EXPECT_EQ(step_until(LOGGER_DRIVE), LOGGER_DRIVE);
}

// A file system that does not say its free space is no reason to stop
// logging: the drive goes on, and the event says why the rule is off.
TEST_F(Logger, AFreeSpaceThatCannotBeReadIsSaidAndTheDriveGoesOn)
{
    fake_files_set_space_fails("Function not implemented");
    simulator();
    ASSERT_EQ(start(), LOGGER_EXIT_OK);
    ASSERT_EQ(step_until(LOGGER_DRIVE), LOGGER_DRIVE);
    EXPECT_EQ(step_while(LOGGER_DRIVE, 45), LOGGER_DRIVE);
    const std::string said = "the free space of drives cannot be read: Function not implemented\n";
    ASSERT_NE(events().find(said), std::string::npos) << events();
    EXPECT_LT(events().find(said), events().find("drive 1 started: ")) << events();
    EXPECT_GT(rows_read(fake_files_content("drives/2027-01-04T081502Z.csv")), 40);
}

TEST_F(Logger, ALogThatCannotBeWrittenEndsTheDriveAndStopsWriting)
{
    simulator();
    ASSERT_EQ(start(), LOGGER_EXIT_OK);
    ASSERT_EQ(step_until(LOGGER_DRIVE), LOGGER_DRIVE);
    ASSERT_EQ(logger_step(), LOGGER_DRIVE);
    fake_files_fail_write_from(1);
    ASSERT_EQ(logger_step(), LOGGER_NOT_WRITING);
    EXPECT_NE(events().find("stopped writing: the log cannot be written: Input/output error; looking again every "
                            "minute\n"),
              std::string::npos)
        << events();
    EXPECT_FALSE(sim_port_is_open());
}

// A trace that the disk stops says so once, after how many passes and why,
// beside what the log says: stopped in a pass, or at the drive's end.
TEST_F(Logger, ATraceThatCannotBeWrittenIsSaidOnce)
{
    for (bool at_the_end : {false, true}) {
        SCOPED_TRACE(at_the_end ? "at the drive's end" : "in a pass");
        SetUp();
        simulator();
        ASSERT_EQ(start({"--trace"}), LOGGER_EXIT_OK);
        const std::string stem = stem_now();
        ASSERT_EQ(step_until(LOGGER_DRIVE), LOGGER_DRIVE);
        for (int pass = 0; pass < 3; ++pass)
            ASSERT_EQ(logger_step(), LOGGER_DRIVE);
        fake_files_fail_write_from(1, "No space left on device");
        if (at_the_end)
            logger_stop();
        ASSERT_EQ(logger_step(), at_the_end ? LOGGER_STOPPED : LOGGER_NOT_WRITING);
        const std::string said =
            "drive 1: its trace stopped after 3 passes: No space left on device (" + stem + ".trace.txt)\n";
        EXPECT_EQ(count_of(events(), said), 1) << events();
        const std::string trace = fake_files_content("drives/" + stem + ".trace.txt");
        ASSERT_FALSE(trace.empty());
        EXPECT_EQ(trace.back(), '\n');
        TearDown();
    }
}

// --- What it says ---------------------------------------------------------------

TEST_F(Logger, TheStatusSaysWhatItDoesNow)
{
    options.ecu_present = false;
    simulator();
    ASSERT_EQ(start(), LOGGER_EXIT_OK);
    EXPECT_EQ(status(), "starting\n");
    ASSERT_EQ(logger_step(), LOGGER_WAKING);
    EXPECT_EQ(status(), "waking the ECU on sim\n");
    ASSERT_EQ(logger_step(), LOGGER_WAITING_FOR_ECU);
    EXPECT_EQ(status(), "waiting for the ECU on sim: no answer to 1 wake-up; the next in 5 s\n");
    ASSERT_EQ(logger_step(), LOGGER_WAITING_FOR_PORT);
    ASSERT_EQ(logger_step(), LOGGER_WAKING);
    ASSERT_EQ(logger_step(), LOGGER_WAITING_FOR_ECU);
    EXPECT_EQ(status(), "waiting for the ECU on sim: no answer to 2 wake-ups; the next in 10 s\n");

    options.ecu_present = true;
    simulator();
    ASSERT_EQ(logger_step(), LOGGER_WAITING_FOR_PORT);
    const std::string stem = stem_now();
    ASSERT_EQ(step_until(LOGGER_DRIVE), LOGGER_DRIVE);
    EXPECT_EQ(status(), "drive 1 at pass 0: " + stem + ".csv\n");
    const uint64_t began = clock_now_us();
    while (clock_now_us() - began < 5500000)
        ASSERT_EQ(logger_step(), LOGGER_DRIVE);
    EXPECT_EQ(status().rfind("drive 1 at pass 1", 0), 0u) << status();
    EXPECT_NE(status().find(": " + stem + ".csv\n"), std::string::npos);
    logger_stop();
    ASSERT_EQ(logger_step(), LOGGER_STOPPED);
    logger_finish("SIGTERM");
    EXPECT_EQ(status(), "stopped: asked to stop by SIGTERM\n");
    EXPECT_EQ(fake_files_folder_syncs("drives") >= 2, true);
    EXPECT_FALSE(fake_files_exists("drives/status.new"));
    const std::string said = events();
    EXPECT_EQ(said.substr(said.rfind('\n', said.size() - 2) + 1), "stopped: asked to stop by SIGTERM, after 1 drive\n");
}

// --- Stopping ---------------------------------------------------------------------

void stop_now() { logger_stop(); }

// A stop in each state ends the run within 3 s of virtual time, every
// file closed whole.
TEST_F(Logger, AStopInEveryStateEndsTheRunWithinThreeSeconds)
{
    struct stop_case {
        const char *name;
        bool ecu;
        const char *port;
        const char *written;  // the stop comes as this is written
        const char *in;
    };
    const stop_case cases[] = {
        {"waiting for the port", true, "/dev/ttyUSB9", "waiting for the port", "status"},
        {"settling before the wake-up", true, "sim", "waking the ECU", "status"},
        {"pausing for an ECU that does not answer", false, "sim", "waiting for the ECU", "status"},
        {"in a drive", true, "sim", "+01:00,", ".csv"},
    };
    for (const stop_case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        linux_machine(false);
        options.ecu_present = c.ecu;
        simulator();
        hook_path_part = c.in;
        hook_text = c.written;
        hook_action = stop_now;
        ASSERT_EQ(start({"--trace"}, c.port), LOGGER_EXIT_OK);
        EXPECT_EQ(step_until(LOGGER_STOPPED), LOGGER_STOPPED);
        ASSERT_EQ(hook_action, nullptr) << "no stop came";
        logger_finish("SIGTERM");
        EXPECT_LE(clock_now_us() - hook_fired_us, 3000000u);
        EXPECT_EQ(status(), "stopped: asked to stop by SIGTERM\n");
        EXPECT_FALSE(sim_port_is_open());
        for (const char *file : {"drives/2027-01-04T081502Z.csv", "drives/2027-01-04T081502Z.trace.txt"})
            EXPECT_FALSE(fake_files_is_open(file)) << file;
        if (std::string(c.in) == ".csv")
            EXPECT_EQ(rows_read(fake_files_content("drives/2027-01-04T081502Z.csv")), 1);
        else
            EXPECT_EQ(folder(), "drives drives/status");
        logger_reset();
    }
}

}  // namespace
