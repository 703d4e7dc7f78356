// The checks of the line once the port is open, on the Linux machine's
// adapter: the settings read back, the echo, the break.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "check/line_checks.h"
#include "check/verdict.h"
#include "link/line.h"
#include "platform/clock.h"
#include "platform/file-fake.h"
#include "platform/trace.h"

#include "check/device_test_support.h"

namespace {

// The order of the line checks on a port, on the virtual clock: ten echoed
// bytes, then the break held one second with one byte written half-way;
// the fake interface returns no break, so the run ends there.
TEST_F(CheckDevice, EchoThenTheBreakWithAByteHalfWayThrough)
{
    EXPECT_EQ(run("/dev/ttyUSB0"), 1);
    EXPECT_EQ(line("echo"), "ok    echo           10 of 10 bytes back unchanged; median 0.0 ms, worst 0.0 ms");
    EXPECT_EQ(line("break").find("FAIL  break          nothing came back"), 0u);
    uint64_t break_on = 0;
    uint64_t break_off = 0;
    std::vector<uint64_t> writes;
    for (const fake_line_event &e : fake_serial_timeline()) {
        if (e.kind == FAKE_SERIAL_BREAK_ON)
            break_on = e.time_us;
        else if (e.kind == FAKE_SERIAL_BREAK_OFF)
            break_off = e.time_us;
        else if (e.kind == FAKE_SERIAL_WRITE)
            writes.push_back(e.time_us);
    }
    ASSERT_EQ(writes.size(), 11u);
    EXPECT_EQ(break_off - break_on, 1000000u);
    EXPECT_EQ(writes.back() - break_on, 500000u);
    // The line stays idle 2.5 s after the break; then the run ends.
    EXPECT_EQ(clock_now_us() - break_off, 2500000u);
    EXPECT_TRUE(line("wake-up").empty());
}

// A driver that runs the line at another speed than it was asked for.
TEST_F(CheckDevice, SettingsAreReadBackAfterTheyAreSet)
{
    fake_serial_set_speed_taken(9600);
    run("/dev/ttyUSB0");
    EXPECT_EQ(line("settings"), "FAIL  settings       read back after they were set: 9600 baud, not 4800");
    EXPECT_EQ(under("settings"), "      the driver does not take the K-line's settings\n"
                                 "      fix: try another interface, or another driver for it\n");
    // The echo still tells more: the run goes on.
    EXPECT_FALSE(line("echo").empty());
    EXPECT_EQ(status, 1);
}

// A driver that leaves DTR on whatever it is asked: some interfaces take
// power from it, so the K-line's settings are not what the port runs with.
TEST_F(CheckDevice, ADriverThatKeepsDtrOnFailsTheSettings)
{
    fake_serial_set_dtr_stays_on(true);
    run("/dev/ttyUSB0");
    EXPECT_EQ(line("settings"), "FAIL  settings       read back after they were set: DTR or RTS on");
    EXPECT_EQ(status, 1);
}

// Since Linux 6.5 a driver that cannot do a break says so.
TEST_F(CheckDevice, ABreakTheDriverRefusesIsNamedWithItsReason)
{
    fake_serial_set_break_refused("Operation not supported");
    EXPECT_EQ(run("/dev/ttyUSB0"), 1);
    EXPECT_EQ(line("break"), "FAIL  break          the driver refuses the break: Operation not supported");
    EXPECT_EQ(under("break"), "      the wake-up sends the ECU's address with the break\n"
                              "      fix: use an interface with an FTDI chip: its driver holds the break\n");
    EXPECT_TRUE(line("wake-up").empty());
    // The verdict goes on under its first word rather than past 80 columns.
    EXPECT_NE(report.find("Verdict: it does not work: the driver refuses the break:\n"
                          "         Operation not supported.\n"),
              std::string::npos)
        << report;
}

// Nothing echoes at 4800 baud: the device is asked for its identity at the
// usual ELM327 speeds, then the line is back at 4800.
TEST_F(CheckDevice, WithoutAnEchoTheDeviceIsAskedWhetherItIsAnElm327)
{
    fake_serial_set_echo(false);
    EXPECT_EQ(run("/dev/ttyUSB0"), 1);
    EXPECT_EQ(line("echo"), "FAIL  echo           no echo: nothing came back of the bytes sent");
    std::vector<uint32_t> speeds;
    std::string asked_at_38400;
    uint32_t speed = 0;
    for (const fake_line_event &e : fake_serial_timeline()) {
        if (e.kind == FAKE_SERIAL_SET_SETTINGS) {
            speed = e.requested;
            speeds.push_back(speed);
        } else if (e.kind == FAKE_SERIAL_WRITE && speed == 38400) {
            asked_at_38400 += static_cast<char>(e.byte);
        }
    }
    EXPECT_EQ(speeds, (std::vector<uint32_t>{4800, 38400, 9600, 4800}));
    EXPECT_EQ(asked_at_38400, "ATI\r");
    EXPECT_EQ(fake_serial_last_set_settings().baud_rate, 4800u);
    EXPECT_TRUE(line("break").empty());
}

// Every line of the device checks' reports fits 80 columns, the fixes
// with their commands too.
TEST_F(CheckDevice, TheLineChecksFitEightyColumns)
{
    const char *ports[] = {"/dev/ttyUSB0", "/dev/ttyS0"};
    for (int run_case = 0; run_case < 4; ++run_case) {
        const char *port = ports[run_case % 2];
        SCOPED_TRACE(port);
        SetUp();
        fake_serial_set_echo(run_case < 2);
        run(port);
        for (size_t at = 0; at < report.size();) {
            size_t end = report.find('\n', at);
            EXPECT_LE(end - at, 80u) << report.substr(at, end - at);
            at = end + 1;
        }
    }
}

// With a trace, the tests on the line are in it with what each byte is, and
// each of their warnings and failures is one note as printed, a wrapped one
// joined again; what the checks of the computer found (its device, driver
// and latency timer) stays off the trace.
TEST_F(CheckDevice, TheTraceLabelsTheTestBytesAndNotesTheLinesFindings)
{
    fake_files_reset();
    fake_serial_set_speed_taken(9600);
    fake_serial_set_dtr_stays_on(true);
    char message[200];
    ASSERT_TRUE(trace_create(LINE_TRACE, "check.trace", message, sizeof message)) << message;
    run("/dev/ttyUSB0");
    trace_close(LINE_TRACE);
    const std::string trace = fake_files_content("check.trace");
    std::vector<std::string> notes;
    std::string kinds;
    std::istringstream in(trace);
    std::string event;
    while (std::getline(in, event)) {
        const size_t at = event.find(' ');
        if (event.compare(at, 6, " note ") == 0)
            notes.push_back(event.substr(at + 6));
        else if (event.compare(at, 4, " in ") == 0 || event.compare(at, 5, " out ") == 0)
            kinds += event.substr(at + 1) + "\n";
    }
    const std::string settings = line("settings");
    ASSERT_GT(settings.size(), 80u) << "a finding that is wrapped";
    EXPECT_EQ(notes, (std::vector<std::string>{settings, line("break")})) << report;
    EXPECT_FALSE(line("latency").empty());
    EXPECT_EQ(trace.find("ttyUSB0"), std::string::npos) << trace;
    // Ten test bytes and their echoes, then the byte written into the break
    // (echoed: the fake interface returns no break).
    std::string bytes;
    for (int i = 0; i < 11; ++i)
        bytes += "out 55 byte\nin 55 echo\n";
    EXPECT_EQ(kinds, bytes);

    // Without a trace the report is the same.
    const std::string traced = report;
    SetUp();
    fake_serial_set_speed_taken(9600);
    fake_serial_set_dtr_stays_on(true);
    run("/dev/ttyUSB0");
    EXPECT_EQ(report, traced);
}

// The verdict printed for a judging, and what the judging returned.
template <typename Seen> std::string judged(bool (*judge)(const Seen &), const Seen &seen, bool *goes_on)
{
    fake_console_reset();
    verdict_start();
    *goes_on = judge(seen);
    return fake_console_plain_output(PLAIN_OUT);
}

// The echo judged from made-up measurements: each finding it can print,
// and which finding outranks which when the line shows more than one.
TEST(EchoVerdict, EachFindingFromWhatCameBack)
{
    const std::vector<uint64_t> prompt(ECHO_BYTES, 2100);
    std::vector<uint64_t> two_late = prompt;
    two_late[0] = 20000;
    two_late[4] = 19000;
    std::vector<uint64_t> half_late = prompt;
    for (int i = 0; i < ECHO_BYTES; i += 2)
        half_late[i] = 12000;
    const std::vector<uint64_t> eight(8, 2100);
    const std::vector<uint64_t> none;
    struct echo_case {
        const char *name;
        std::vector<uint64_t> times;  // of the echoes that came, in the order they came
        int changed;
        uint8_t changed_to;
        bool all_zero;
        int missing;
        const char *elm327;  // what answered ATI; null: nothing
        const char *line;
        const char *under;  // a piece of what is printed under it ("": nothing)
        bool goes_on;
    };
    const echo_case cases[] = {
        {"all back", prompt, 0, 0, true, 0, nullptr,
         "ok    echo           10 of 10 bytes back unchanged; median 2.1 ms, worst 2.1 ms", "", true},
        {"all back, two of them late", two_late, 0, 0, true, 0, nullptr,
         "ok    echo           10 of 10 bytes back unchanged; median 2.1 ms, worst 20.0 ms", "", true},
        {"all back at the latest that is not late", std::vector<uint64_t>(ECHO_BYTES, 6000), 0, 0, true, 0, nullptr,
         "ok    echo           10 of 10 bytes back unchanged; median 6.0 ms, worst 6.0 ms", "", true},
        {"late: the median between the middle two", half_late, 0, 0, true, 0, nullptr,
         "warn  echo           10 of 10 back unchanged, late: median 7.0, worst 12.0 ms",
         "fix: set the adapter's latency timer to 1 ms", true},
        {"none back", none, 0, 0, true, 2, nullptr, "FAIL  echo           no echo: nothing came back of the bytes sent",
         "nor does anything answer ATI", false},
        {"none back, and an ELM327 answered", none, 0, 0, true, 2, "ELM327 v1.5",
         "FAIL  echo           an ELM327, not a K-line interface: \"ELM327 v1.5\"", "it answers ATI at 38400 baud",
         false},
        {"changed bytes", prompt, 3, 0xD5, false, 0, nullptr,
         "FAIL  echo           3 of 10 bytes came back changed (55 sent, D5 back)", "transceiver, wiring or noise",
         true},
        {"every changed byte 00", prompt, 10, 0x00, true, 0, nullptr,
         "FAIL  echo           10 of 10 came back as 00 (55 sent): the line is held low", "a short to earth", true},
        {"lost echoes", eight, 0, 0, true, 2, nullptr, "FAIL  echo           2 of 10 bytes did not come back",
         "it drops bytes", true},
        {"changed outranks lost", eight, 2, 0xD5, false, 2, nullptr,
         "FAIL  echo           2 of 8 bytes came back changed (55 sent, D5 back)", "transceiver", true},
        {"lost outranks late", std::vector<uint64_t>(8, 16000), 0, 0, true, 2, nullptr,
         "FAIL  echo           2 of 10 bytes did not come back", "loose contact", true},
    };
    for (const echo_case &c : cases) {
        SCOPED_TRACE(c.name);
        echo_seen seen{};
        for (uint64_t t : c.times)
            seen.times[seen.back++] = t;
        seen.changed = c.changed;
        seen.changed_to = c.changed_to;
        seen.all_zero = c.all_zero;
        seen.missing = c.missing;
        seen.elm327 = c.elm327 != nullptr;
        if (c.elm327 != nullptr) {
            snprintf(seen.elm327_name, sizeof seen.elm327_name, "%s", c.elm327);
            seen.elm327_baud = 38400;
        }
        bool goes_on = !c.goes_on;
        const std::string out = judged(judge_echo, seen, &goes_on);
        EXPECT_EQ(out.substr(0, out.find('\n')), c.line) << out;
        if (c.under[0] == '\0')
            EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
        else
            EXPECT_NE(out.find(c.under), std::string::npos) << out;
        EXPECT_EQ(goes_on, c.goes_on);
    }
}

// The break judged from made-up measurements, as the echo above.
TEST(BreakVerdict, EachFindingFromWhatCameBack)
{
    struct break_case {
        const char *name;
        break_seen seen;
        const char *line;
        bool passes;
    };
    const break_case cases[] = {
        {"held",
         {false, "", true, 2100, false, 0, false, 0},
         "ok    break          back as 0x00 after 2.1 ms and held for the whole second",
         true},
        {"held, its 00 at the latest that is no fake",
         {false, "", true, 100000, false, 0, false, 0},
         "ok    break          back as 0x00 after 100.0 ms and held for the whole second",
         true},
        {"refused without a reason",
         {true, "", false, 0, false, 0, false, 0},
         "FAIL  break          the driver refuses the break: no reason given",
         false},
        {"never on the line",
         {false, "", false, 0, false, 0, false, 0},
         "FAIL  break          nothing came back: the break never reached the line",
         false},
        {"another byte in its place",
         {false, "", false, 0, true, 0x7F, false, 0},
         "FAIL  break          came back as 7F, not 00: the line was not held low",
         false},
        {"faked",
         {false, "", true, 200000, false, 0, false, 0},
         "FAIL  break          back as 00 after 200 ms, not 2: the driver fakes it",
         false},
        {"cut short",
         {false, "", true, 2100, false, 0, true, 3000},
         "FAIL  break          a byte written 0.5 s into it came back 3 ms later: not held",
         false},
        {"faked outranks cut short",
         {false, "", true, 200000, false, 0, true, 3000},
         "FAIL  break          back as 00 after 200 ms, not 2: the driver fakes it",
         false},
    };
    for (const break_case &c : cases) {
        SCOPED_TRACE(c.name);
        bool passes = !c.passes;
        const std::string out = judged(judge_break, c.seen, &passes);
        EXPECT_EQ(out.substr(0, out.find('\n')), c.line) << out;
        // A failure says what to do; a pass has nothing under it.
        EXPECT_EQ(out.find("      fix: ") != std::string::npos, !c.passes) << out;
        EXPECT_EQ(passes, c.passes);
    }
}

}  // namespace
