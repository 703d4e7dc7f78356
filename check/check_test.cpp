// The whole check against the simulated ECU on the virtual clock: the exact
// report for a sound line, and for each cable fault the line that names it,
// its fix and the exit status.
#include "check/check.h"

#include <gtest/gtest.h>

#include <string>

#include "link/line.h"
#include "platform/clock-fake.h"
#include "platform/clock.h"
#include "platform/console-fake.h"
#include "platform/serial-fake.h"
#include "platform/system-fake.h"
#include "sim/sim.h"
#include "sim/sim_port.h"

namespace {

class CheckOnSim : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_clock_reset();
        fake_serial_reset();
        fake_console_reset('#');
        fake_system_reset();
        sim_default_options(&options);
    }
    void TearDown() override { sim_port_use_current_simulator(false); }

    int run(const char *settings = "")
    {
        char err[100];
        EXPECT_TRUE(sim_parse_options(settings, &options, err, sizeof err)) << err;
        sim_reset(&options, 0);
        sim_port_use_current_simulator(true);
        return check_run("sim");
    }

    sim_options options{};
};

std::string out() { return fake_console_plain_output(PLAIN_OUT); }

bool has_line_starting(const std::string &text, const std::string &start)
{
    return text.compare(0, start.size(), start) == 0 || text.find("\n" + start) != std::string::npos;
}

const char SOUND_LINE_REPORT[] =
    "ok    device         the built-in simulated interface and ECU\n"
    "ok    settings       4800 baud, 8N1, raw, no flow control, DTR and RTS off, read back as set\n"
    "ok    echo           10 of 10 bytes back unchanged; median 2.0 ms, worst 2.0 ms\n"
    "ok    break          back as 0x00 after 2.0 ms and held for the whole second\n"
    "ok    wake-up        sync 55 and key bytes 01 8A, 102 ms after the stop bit, then 12 and 7 ms apart\n"
    "ok    identification 3 frames, 30 data bytes:\n"
    "      0261204947\n"
    "      1267357092\n"
    "      V4.2 R1002\n"
    "ok    live data      one pass:\n"
    "      Revs:           220 rpm\n"
    "      Water temp:     15 degrees\n"
    "      Air temp:       22 degrees\n"
    "      Throttle:       0 degrees\n"
    "      Mass air flow:  20 m^3/hr\n"
    "      Ign. advance:   12 degrees\n"
    "      Injector time:  3.5 ms\n"
    "      Battery:        10.4 V\n"
    "      Speed:          0 kph\n"
    "      Lambda:         0.50 V\n"
    "      Int. lambda:    0 %\n"
    "ok    fault memory   7 faults stored:\n"
    "      (3) Lambda sensor open circuit\n"
    "      (70) Water temperature sensor implausible\n"
    "      (12) Crank sensor open cicuit\n"
    "      (64) Injector 1 s/c to ground\n"
    "      (1) Battery voltage under minimum\n"
    "      Error between immobiliser and ECU\n"
    "      Automatic gearbox input s/c to ground\n"
    "ok    exchange       70 bytes sent and 130 received, none unanswered or answered wrongly\n"
    "Verdict: the cable, the port and the ECU work.\n";

TEST_F(CheckOnSim, SoundLineGivesEveryCheckOkAndStatusZero)
{
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(out(), SOUND_LINE_REPORT);
    // Nothing on the console's screen, nothing on standard error, the
    // simulated ECU saw no protocol error and its fault memory is as it was.
    EXPECT_EQ(fake_console_output(), "");
    EXPECT_EQ(fake_console_row(21), std::string(80, '#'));
    EXPECT_EQ(fake_console_plain_output(PLAIN_ERR), "");
    EXPECT_EQ(sim_protocol_errors(), 0u) << sim_last_protocol_error();
    EXPECT_EQ(sim_get_stats().clears, 0u);
    EXPECT_EQ(sim_get_stats().wakeups, 1u);
    EXPECT_FALSE(sim_port_is_open());
}

TEST_F(CheckOnSim, ColoursOnlyWhereOutputShowsThem)
{
    fake_system_set_colour(true);
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(has_line_starting(out(), "\x1b[32mok\x1b[0m    device         the built-in"));
    // The values in the console's colours: revs of 220 are red, and the
    // fault counted 70 times too.
    EXPECT_NE(out().find("      \x1b[31mRevs:           220 rpm\x1b[0m\n"), std::string::npos);
    EXPECT_NE(out().find("      \x1b[31m(70) Water temperature sensor implausible\x1b[0m\n"), std::string::npos);
    EXPECT_NE(out().find("      \x1b[33m(3) Lambda sensor open circuit\x1b[0m\n"), std::string::npos);
}

struct fault_case {
    const char *settings;
    int status;
    const char *line;   // the line that names the fault, whole
    const char *fix;    // what the fix line under it says, in part
    const char *ended;  // a check that no longer runs; "" when the run goes on
};

TEST_F(CheckOnSim, EachCableFaultIsNamedWithItsFix)
{
    const fault_case cases[] = {
        {"echo=0", 1, "FAIL  echo           no echo: nothing came back of the bytes sent",
         "the interface on the K-line? a K-line interface, not an ELM327?", "break"},
        {"latency=16", 0,
         "warn  echo           10 of 10 bytes back unchanged, but late: median 16.0 ms, worst 16.0 ms (a byte takes "
         "2.1)",
         "set its latency timer to 1 ms (at 16 ms a pass takes two to three times as long as at 1 ms)", ""},
        {"echo_xor=0x0F", 1, "FAIL  echo           10 of 10 bytes came back changed (55 sent, 5A back)",
         "a speed mismatch", ""},
        {"break=0", 1,
         "FAIL  break          nothing came back of a break held for 1 s: the break never reaches the line",
         "use an interface with an FTDI chip", "wake-up"},
        {"break_cut=196", 1,
         "FAIL  break          a byte written 0.5 s into the break came back 2 ms later: the break was not held",
         "only simulates the break (about 0.2 s, as some CH340 drivers do): use an interface with an FTDI chip",
         "wake-up"},
        {"ecu=0", 1, "FAIL  wake-up        no answer to the ECU's address", "ignition on?", "identification"},
        {"silent=handshake:0:1", 1, "FAIL  wake-up        only 1 byte after the address, 55: no key bytes",
         "a weak or noisy K-line", "identification"},
        {"wrong=handshake:0:0,xor=0x01", 1, "FAIL  wake-up        54 where the sync byte 55 belongs, key bytes 01 8A",
         "a speed mismatch", ""},
        {"silent=ident:1:0", 1, "FAIL  identification 5 frames, 4 of them cut short:", "the ECU fell silent",
         "live data"},
        {"wrong=complement:*:*", 1, "FAIL  identification 3 frames, but bytes went wrong: 9 answered wrongly:",
         "noise or a loose contact", "live data"},
        {"silent=fault:0:3", 1, "FAIL  fault memory   the read went wrong: 6 not answered, 4 of the ECU's missing",
         "run the check again", ""},
    };
    for (const fault_case &c : cases) {
        SCOPED_TRACE(c.settings);
        SetUp();
        EXPECT_EQ(run(c.settings), c.status);
        const std::string report = out();
        const size_t at = report.find(std::string(c.line));
        ASSERT_NE(at, std::string::npos) << report;
        if (c.fix[0] != '\0') {
            const size_t fix = report.find("\n      fix: ", at);
            ASSERT_NE(fix, std::string::npos) << report;
            EXPECT_NE(report.substr(fix, report.find('\n', fix + 1) - fix).find(c.fix), std::string::npos) << report;
        }
        if (c.ended[0] != '\0') {
            EXPECT_FALSE(has_line_starting(report, std::string("ok    ") + c.ended)) << report;
        }
        // The verdict names the first failure, or says it works.
        if (c.status != 0) {
            std::string named = std::string(c.line).substr(21);
            if (named.back() == ':')
                named.pop_back();
            EXPECT_TRUE(has_line_starting(report, "Verdict: it does not work: " + named)) << report;
        }
        EXPECT_EQ(report.find("Verdict: ") != std::string::npos && c.status == 0,
                  report.find("Verdict: the cable, the port and the ECU work") != std::string::npos)
            << report;
    }
}

// The timing of the echo and the break, on the virtual clock: ten echoes,
// a break of one second and 2.5 s of idle line before the wake-up.
TEST_F(CheckOnSim, LineIsIdleTwoAndAHalfSecondsBeforeTheWakeUp)
{
    EXPECT_EQ(run("ecu=0"), 1);
    // 1.2 s of quiet line, ten echoes of 2 ms, the second of break, 2.5 s
    // idle, the 2.2 s of the wake-up and the six-byte read's 2 s time-out.
    EXPECT_EQ(clock_now_us() / 1000, 1200u + 20u + 1000u + 2500u + 2200u + 2000u);
}

}  // namespace
