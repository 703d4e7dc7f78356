// The checks of the line once the port is open, on the Linux machine's
// adapter: the settings read back, the echo, the break.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "check/device_checks.h"
#include "check/device_facts.h"
#include "check/line_checks.h"
#include "check/verdict.h"
#include "link/line.h"
#include "link/serial_port.h"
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
    EXPECT_EQ(line("settings"), "FAIL  settings       read back after they were set: DTR on, not off");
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

// Nothing echoes at 4800 baud with DTR and RTS off: DTR is tried on, then
// RTS, then both; then the device is asked a lone CR and ATI at each speed
// AT-command devices run at, and the line is back at 4800 with both off.
TEST_F(CheckDevice, WithoutAnEchoTheControlLinesAreTriedAndTheDeviceIsAskedWhetherItIsAnAtDevice)
{
    fake_serial_set_echo(false);
    EXPECT_EQ(run("/dev/ttyUSB0"), 1);
    EXPECT_EQ(line("echo"), "FAIL  echo           no echo: nothing came back of the bytes sent");
    EXPECT_NE(under("echo").find("nor with DTR or RTS on"), std::string::npos) << report;
    // Each speed set, and what was written while it held.
    std::vector<std::pair<uint32_t, std::string>> settings;
    for (const fake_line_event &e : fake_serial_timeline()) {
        if (e.kind == FAKE_SERIAL_SET_SETTINGS)
            settings.push_back({e.requested, ""});
        else if (e.kind == FAKE_SERIAL_WRITE && !settings.empty())
            settings.back().second += static_cast<char>(e.byte);
    }
    const std::vector<std::pair<uint32_t, std::string>> expected = {
        {4800, "UU"},  // the open, and two test bytes
        {4800, "U"},   // DTR on
        {4800, "U"},   // RTS on
        {4800, "U"},   // both
        {4800, ""},    // both off again
        {38400, "\rATI\r"}, {9600, "\rATI\r"}, {115200, "\rATI\r"}, {57600, "\rATI\r"}, {230400, "\rATI\r"}, {4800, ""},
    };
    EXPECT_EQ(settings, expected) << report;
    EXPECT_EQ(fake_serial_last_set_settings().baud_rate, 4800u);
    EXPECT_EQ(fake_serial_last_set_settings().dtr_control, SERIAL_DTR_CONTROL_DISABLE);
    EXPECT_EQ(fake_serial_last_set_settings().rts_control, SERIAL_RTS_CONTROL_DISABLE);
    EXPECT_TRUE(line("break").empty());
}

// An interface that takes its power from a control line: the first try
// that brings the echo back names it, with the option that holds it on,
// and the checks after it run with it on; the settings check still saw
// both off. Given the option, nothing is tried: the line is on already.
TEST_F(CheckDevice, AnInterfacePoweredFromAControlLineIsNamedWithTheOptionThatHoldsItOn)
{
    struct power_case {
        bool dtr;
        bool rts;
        const char *line;
        const char *fix;
    };
    const power_case cases[] = {
        {true, false, "FAIL  control lines  no echo with DTR and RTS off; DTR on brings it back",
         "      fix: hold DTR on for this interface: corvane --dtr on /dev/ttyUSB0\n"},
        {false, true, "FAIL  control lines  no echo with DTR and RTS off; RTS on brings it back",
         "      fix: hold RTS on for this interface: corvane --rts on /dev/ttyUSB0\n"},
        {true, true, "FAIL  control lines  no echo with DTR and RTS off; DTR and RTS on brings it back",
         "      fix: hold DTR and RTS on for this interface:\n"
         "           corvane --dtr on --rts on /dev/ttyUSB0\n"},
    };
    for (const power_case &c : cases) {
        SCOPED_TRACE(c.line);
        SetUp();
        fake_serial_set_echo_needs(c.dtr, c.rts);
        run("/dev/ttyUSB0");
        EXPECT_EQ(line("settings"), "ok    settings       read back: 4800 8N1, raw, no flow control, DTR and RTS off");
        EXPECT_EQ(line("control lines"), c.line) << report;
        EXPECT_NE(under("control lines").find(c.fix), std::string::npos) << report;
        EXPECT_EQ(line("echo"), "ok    echo           10 of 10 bytes back unchanged; median 0.0 ms, worst 0.0 ms")
            << report;
        // The break is tried with the line on, and the port is never asked
        // what an AT-command device would be.
        EXPECT_FALSE(line("break").empty()) << report;
        EXPECT_EQ(fake_serial_last_set_settings().dtr_control,
                  c.dtr ? SERIAL_DTR_CONTROL_ENABLE : SERIAL_DTR_CONTROL_DISABLE);
        EXPECT_EQ(fake_serial_last_set_settings().rts_control,
                  c.rts ? SERIAL_RTS_CONTROL_ENABLE : SERIAL_RTS_CONTROL_DISABLE);
        for (const fake_line_event &e : fake_serial_timeline())
            EXPECT_NE(e.kind == FAKE_SERIAL_SET_SETTINGS ? e.requested : 4800u, 38400u);
    }
    // With --dtr on the settings check expects it, and the line works at once.
    SetUp();
    fake_serial_set_echo_needs(true, false);
    port_dtr_on = true;
    run("/dev/ttyUSB0");
    port_dtr_on = false;
    EXPECT_EQ(line("settings"),
              "ok    settings       read back: 4800 8N1, raw, no flow control, DTR on as asked, RTS off");
    EXPECT_TRUE(line("control lines").empty()) << report;
    EXPECT_EQ(line("echo"), "ok    echo           10 of 10 bytes back unchanged; median 0.0 ms, worst 0.0 ms");
}

// An AT-command device at any of its speeds, its first character eaten or
// not; one that only prompts is named by its prompt.
TEST_F(CheckDevice, AnAtCommandDeviceIsFoundAtItsSpeed)
{
    struct at_case {
        uint32_t baud;
        const char *reply;
        const char *line;
        const char *detail;
        std::vector<uint32_t> asked;
    };
    const at_case cases[] = {
        {38400,
         "ATI\rELM327 v1.5\r\r>",
         "FAIL  echo           an ELM327, not a K-line interface: \"ELM327 v1.5\"",
         "      it answers ATI at 38400 baud; an ELM327 cannot speak this protocol\n",
         {38400}},
        {115200,
         ">LM327 v1.4\r\r>",
         "FAIL  echo           an ELM327, not a K-line interface: \"LM327 v1.4\"",
         "      it answers ATI at 115200 baud; an ELM327 cannot speak this protocol\n",
         {38400, 9600, 115200}},
        {230400,
         "?\r\r>",
         "FAIL  echo           an AT-command device, not a K-line interface: it prompts '>'",
         "      at 230400 baud, as an ELM327 does; it cannot speak this protocol\n",
         {38400, 9600, 115200, 57600, 230400}},
    };
    for (const at_case &c : cases) {
        SCOPED_TRACE(c.reply);
        SetUp();
        fake_serial_set_echo(false);
        fake_serial_set_at_device(c.baud, c.reply);
        EXPECT_EQ(run("/dev/ttyUSB0"), 1);
        EXPECT_EQ(line("echo"), c.line) << report;
        EXPECT_EQ(under("echo"),
                  std::string(c.detail) + "      fix: use a KKL interface (a plain K-line one) in its place\n")
            << report;
        // Asked no further than the speed that answered; back at 4800.
        std::vector<uint32_t> asked;
        for (const fake_line_event &e : fake_serial_timeline())
            if (e.kind == FAKE_SERIAL_SET_SETTINGS && e.requested != 4800)
                asked.push_back(e.requested);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(fake_serial_last_set_settings().baud_rate, 4800u);
    }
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
        const char *at_reply;  // what answered the lone CR and ATI at 38400; null: nothing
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
         "fix: if the interface has an FTDI chip, set its latency timer to 1 ms", true},
        {"none back", none, 0, 0, true, 2, nullptr, "FAIL  echo           no echo: nothing came back of the bytes sent",
         "nor does an ELM327 answer ATI", false},
        {"none back, and an ELM327 answered", none, 0, 0, true, 2, "\r?\r\r>ATI\rELM327 v1.5\r\r>",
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
        seen.at_device = c.at_reply != nullptr;
        if (c.at_reply != nullptr) {
            snprintf(seen.at_reply, sizeof seen.at_reply, "%s", c.at_reply);
            seen.at_baud = 38400;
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

// A late echo's advice by the adapter's chip: only FTDI's has a latency
// timer to set; the others are named as having none, and a chip that is
// not known gets both.
TEST(EchoVerdict, ALateEchoIsAdvisedByTheAdaptersChip)
{
    struct chip_case {
        adapter_latency latency;
        const char *chip;
        const char *under;
    };
    const chip_case cases[] = {
        {LATENCY_TIMER, "FTDI",
         "      a byte takes 2.1 ms: the adapter holds received bytes back;\n"
         "      at 16 ms a pass takes two to three times as long as at 1 ms\n"
         "      fix: set the adapter's latency timer to 1 ms\n"},
        {LATENCY_NO_TIMER, "CH340/CH341",
         "      a byte takes 2.1 ms: the adapter holds received bytes back;\n"
         "      a CH340/CH341 chip has no latency timer to set\n"
         "      fix: use an FTDI-based interface, the known fast case (its timer at 1 ms)\n"},
        {LATENCY_UNKNOWN, "",
         "      a byte takes 2.1 ms: the adapter holds received bytes back;\n"
         "      an FTDI chip does so for its latency timer (16 ms unless set);\n"
         "      CP210x, CH340/CH341 and PL2303 chips have no timer to set\n"
         "      fix: if the interface has an FTDI chip, set its latency timer to 1 ms\n"},
    };
    for (const chip_case &c : cases) {
        SCOPED_TRACE(c.chip);
        echo_seen seen{};
        for (int i = 0; i < ECHO_BYTES; ++i)
            seen.times[seen.back++] = 16000;
        seen.all_zero = true;
        seen.context.latency = c.latency;
        snprintf(seen.context.chip, sizeof seen.context.chip, "%s", c.chip);
        bool goes_on = false;
        const std::string out = judged(judge_echo, seen, &goes_on);
        EXPECT_EQ(out, std::string("warn  echo           10 of 10 back unchanged, late: median 16.0, worst 16.0 ms\n") +
                           c.under);
        EXPECT_TRUE(goes_on);
    }
}

// What the adapter's chip does with received bytes is told by its driver,
// for the echo's advice: FTDI's latency timer, the chips without one.
TEST_F(CheckDevice, TheAdaptersLatencyKindComesFromItsDriver)
{
    struct driver_case {
        const char *driver;
        adapter_latency latency;
        const char *chip;
    };
    const driver_case cases[] = {
        {"ftdi_sio", LATENCY_TIMER, "FTDI"},    {"ch341-uart", LATENCY_NO_TIMER, "CH340/CH341"},
        {"cp210x", LATENCY_NO_TIMER, "CP210x"}, {"pl2303", LATENCY_NO_TIMER, "PL2303"},
        {"cdc_acm", LATENCY_UNKNOWN, ""},
    };
    for (const driver_case &c : cases) {
        SCOPED_TRACE(c.driver);
        linux_machine(false);
        usb_adapter("ttyUSB0", "1a86", "7523", c.driver, "USB Serial");
        device_facts device{};
        examine_device_path("/dev/ttyUSB0", &device);
        echo_context echo{};
        fake_console_reset();
        verdict_start();
        check_latency(device, &echo);
        EXPECT_EQ(echo.latency, c.latency);
        EXPECT_STREQ(echo.chip, c.chip);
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
         "FAIL  break          faked by the driver: back as 00 after 200 ms, not in 2 ms",
         false},
        {"cut short",
         {false, "", true, 2100, false, 0, true, 3000},
         "FAIL  break          a byte written 0.5 s into it came back 3 ms later: not held",
         false},
        {"faked outranks cut short",
         {false, "", true, 200000, false, 0, true, 3000},
         "FAIL  break          faked by the driver: back as 00 after 200 ms, not in 2 ms",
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
