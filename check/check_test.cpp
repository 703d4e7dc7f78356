// The whole check against the simulated ECU on the virtual clock: the exact
// report for a sound line, and for each cable fault the line that names it,
// its fix and the exit status.
#include "check/check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "check/ecu_check.h"
#include "check/verdict.h"
#include "diag/live_data.h"
#include "diag/pass.h"
#include "link/line.h"
#include "platform/clock-fake.h"
#include "platform/clock.h"
#include "platform/console-fake.h"
#include "platform/file-fake.h"
#include "platform/serial-fake.h"
#include "platform/system-fake.h"
#include "sim/sim.h"
#include "sim/sim_env_test_support.h"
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
        if (battery_raw != 0) {
            // The engine model's first image, standing still.
            sim_reset(&options, 0);
            uint8_t image[SIM_RAM_SIZE];
            memcpy(image, sim_ram(), sizeof image);
            options.engine_model = false;
            sim_reset(&options, 0);
            for (size_t i = 0; i < SIM_RAM_SIZE; ++i)
                sim_ram_poke(static_cast<uint16_t>(SIM_RAM_BASE + i), image[i]);
            sim_ram_poke(SIM_RAM_BASE + BATTERY_OFFSET, battery_raw);
        } else {
            sim_reset(&options, 0);
        }
        sim_port_use_current_simulator(true);
        return check_run("sim");
    }

    // A sound car: the image standing still (the engine model's first
    // moment, the starter's pull aside) with a battery of 12.6 V.
    int run_sound(const char *settings = "")
    {
        battery_raw = BATTERY_12_6_V;
        const int status = run(settings);
        battery_raw = 0;
        return status;
    }

    static constexpr uint16_t BATTERY_OFFSET = 0x10;
    static constexpr uint8_t BATTERY_12_6_V = 179;
    sim_options options{};
    uint8_t battery_raw = 0;
};

std::string out() { return fake_console_plain_output(PLAIN_OUT); }

bool has_line_starting(const std::string &text, const std::string &start)
{
    return text.compare(0, start.size(), start) == 0 || text.find("\n" + start) != std::string::npos;
}

// Every line of a report fits an 80-column terminal.
void expect_narrow(const std::string &report)
{
    for (size_t at = 0; at < report.size();) {
        size_t end = report.find('\n', at);
        if (end == std::string::npos)
            end = report.size();
        EXPECT_LE(end - at, 80u) << report.substr(at, end - at);
        at = end + 1;
    }
}

// The lines under the one that starts at `at`, up to the next check's.
std::string lines_under(const std::string &report, size_t at)
{
    size_t from = report.find('\n', at) + 1;
    size_t to = from;
    while (to < report.size() && report.compare(to, 6, "      ") == 0)
        to = report.find('\n', to) + 1;
    return report.substr(from, to - from);
}

const char SOUND_LINE_REPORT[] = "ok    device         the built-in simulated interface and ECU\n"
                                 "ok    settings       read back: 4800 8N1, raw, no flow control, DTR and RTS off\n"
                                 "ok    echo           10 of 10 bytes back unchanged; median 2.0 ms, worst 2.0 ms\n"
                                 "ok    break          back as 0x00 after 2.0 ms and held for the whole second\n"
                                 "ok    wake-up        sync 55 and key bytes 01 8A\n"
                                 "      102 ms after the stop bit, then 12 and 7 ms apart\n"
                                 "ok    identification 3 frames, 30 data bytes:\n"
                                 "      0261204947\n"
                                 "      1267357092\n"
                                 "      V4.2 R1002\n"
                                 "ok    live data      one pass, engine cranking (220 rpm); battery 12.6 V:\n"
                                 "      Revs:           220 rpm\n"
                                 "      Water temp:     15 degrees\n"
                                 "      Air temp:       22 degrees\n"
                                 "      Throttle:       0 degrees\n"
                                 "      Mass air flow:  20 m^3/hr\n"
                                 "      Ign. advance:   12 degrees\n"
                                 "      Injector time:  3.5 ms\n"
                                 "      Battery:        12.6 V\n"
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
                                 "ok    exchange       70 sent and 130 received, none unanswered or wrong\n"
                                 "Verdict: the simulator works; it tests no cable, port or ECU.\n";

TEST_F(CheckOnSim, SoundLineGivesEveryCheckOkAndStatusZero)
{
    EXPECT_EQ(run_sound(), 0);
    EXPECT_EQ(out(), SOUND_LINE_REPORT);
    expect_narrow(out());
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
    const char *under;  // every line under it, whole: what it means and the fixes
    const char *ended;  // a check that no longer runs at all; "" when the run goes on
};

// Each fault of the simulated cable, interface and ECU, and what the check
// says of it: the cause it can know and, one a line, what to do.
TEST_F(CheckOnSim, EachCableFaultIsNamedWithItsFix)
{
    const fault_case cases[] = {
        {"echo=0", 1, "FAIL  echo           no echo: nothing came back of the bytes sent",
         "      nor with DTR or RTS on, which some interfaces take their power from\n"
         "      nor does an ELM327 answer ATI at 38400, 9600, 115200, 57600 or 230400 baud\n"
         "      fix: measure 12 V on pin 16 (there with the ignition off too)\n"
         "      fix: if it is missing, check the fuse that feeds pin 16\n"
         "      fix: check the earth on pins 4 and 5 of the socket\n"
         "      fix: check the K-line (pin 7): connected, and not shorted to 12 V\n"
         "      fix: an older car's socket has no pin 16: use the adapter's own 12 V lead\n",
         "break"},
        {"elm327=1", 1, "FAIL  echo           an ELM327, not a K-line interface: \"ELM327 v1.5\"",
         "      it answers ATI at 38400 baud; an ELM327 cannot speak this protocol\n"
         "      fix: use a KKL interface (a plain K-line one) in its place\n",
         "break"},
        {"latency=16", 0, "warn  echo           10 of 10 back unchanged, late: median 16.0, worst 16.0 ms",
         "      a byte takes 2.1 ms: the adapter holds received bytes back;\n"
         "      an FTDI chip does so for its latency timer (16 ms unless set);\n"
         "      CP210x, CH340/CH341 and PL2303 chips have no timer to set\n"
         "      fix: if the interface has an FTDI chip, set its latency timer to 1 ms\n",
         ""},
        {"echo_xor=0x0F", 1, "FAIL  echo           10 of 10 bytes came back changed (55 sent, 5A back)",
         "      not a wrong speed, which echoes unchanged: transceiver, wiring or noise\n"
         "      fix: check the plug in the socket and the earth on pins 4 and 5\n"
         "      fix: if it stays so, try another interface: its transceiver may be faulty\n",
         ""},
        {"echo_xor=0x55", 1, "FAIL  echo           10 of 10 came back as 00 (55 sent): the line is held low",
         "      a short to earth, or another tester on the line pulling it down\n"
         "      fix: unplug any other tester or scan tool from the socket\n"
         "      fix: look for a short to earth on the K-line (pin 7) and its wiring\n",
         ""},
        // Only the first echo lost: the test goes on to the other nine.
        {"lost_echoes=0x1", 1, "FAIL  echo           1 of 10 bytes did not come back",
         "      fix: check the plug in the socket and the cable for a loose contact\n"
         "      fix: if it stays so, try another interface: it drops bytes\n",
         ""},
        // One late echo among ten: the median is what counts.
        {"late_echoes=0x1", 0, "ok    echo           10 of 10 bytes back unchanged; median 2.0 ms, worst 52.0 ms", "",
         ""},
        // Five of ten late: the median is halfway between the middle two.
        {"late_echoes=0x1F,late_by=5", 0,
         "ok    echo           10 of 10 bytes back unchanged; median 4.5 ms, worst 7.0 ms", "", ""},
        {"break=0", 1, "FAIL  break          nothing came back: the break never reached the line",
         "      the interface returns a held break as 00 soon after it begins\n"
         "      fix: its driver ignores the break: use an interface with an FTDI chip\n",
         "wake-up"},
        // CH340's fallback: a slow NUL byte, whole after about 200 ms.
        {"break_cut=196", 1, "FAIL  break          faked by the driver: back as 00 after 196 ms, not in 2 ms",
         "      a held break comes back in a byte time; this is one slow NUL byte,\n"
         "      low for about 196 ms whatever is asked, as the ch341 driver's fallback;\n"
         "      the ECU's address at 5 baud cannot be sent so: the wake-up fails\n"
         "      fix: use an interface with an FTDI chip: its driver holds the break\n",
         "wake-up"},
        {"break_cut=50", 1, "FAIL  break          a byte written 0.5 s into it came back 2 ms later: not held",
         "      fix: its driver cuts the break short: use an interface with an FTDI chip\n", "wake-up"},
        {"break_byte=0x80", 1, "FAIL  break          came back as 80, not 00: the line was not held low",
         "      a held break comes back as 00, a byte of nothing but zero bits\n"
         "      fix: check the plug in the socket and the earth on pins 4 and 5\n"
         "      fix: if it stays so, try another interface: its transceiver may be faulty\n",
         "wake-up"},
        {"ecu=0", 1, "FAIL  wake-up        no answer to the ECU's address",
         "      the ECU wants the ignition on a moment (about 2 s) before the wake-up\n"
         "      fix: turn the ignition on, wait two seconds, run the check again\n"
         "      fix: check the interface's K-line sits on pin 7 of the 16-pin socket\n"
         "      fix: an older car has its maker's own socket: use the adapter for it\n"
         "      fix: unplug any other tester from the socket\n",
         "identification"},
        {"silent=handshake:0:1", 1, "FAIL  wake-up        only 1 byte after the address (55): no key bytes",
         "      the ECU answered, but bytes were lost on a weak or noisy K-line\n"
         "      fix: check the plug in the socket and the earth on pins 4 and 5\n",
         "identification"},
        // The sync and key byte 1 only.
        {"silent=handshake:0:2", 1, "FAIL  wake-up        only 2 bytes after the address (55 01): key byte 2 missing",
         "      the ECU answered, but bytes were lost on a weak or noisy K-line\n"
         "      fix: check the plug in the socket and the earth on pins 4 and 5\n",
         "identification"},
        {"wrong=handshake:0:0,xor=0x01", 1, "FAIL  wake-up        54 where the sync byte 55 belongs, key bytes 01 8A",
         "      the ECU's 55 read at another speed than 4800 baud, or noise\n"
         "      fix: try another interface\n",
         ""},
        {"silent=ident:0:0", 1, "FAIL  identification none came after the complement of key byte 2",
         "      the ECU did not take the complement of key byte 2 in time\n"
         "      fix: run the check again\n"
         "      fix: if it stays so, check the plug in the socket for a loose contact\n",
         "live data"},
        {"silent=ident:1:0", 1, "FAIL  identification 5 frames, 4 of them cut short:", "", "live data"},
        // Bytes gone wrong end the check there: no pass, no fault read.
        {"wrong=complement:*:*", 1, "FAIL  identification 3 frames, but bytes went wrong: 9 answered wrongly:", "",
         "live data"},
        {"silent=ram:0:3", 1, "FAIL  live data      RAM reads went wrong: 6 unanswered, 4 missing from the ECU",
         "      the ECU dropped the session, or the line loses bytes\n"
         "      fix: run the check again\n",
         ""},
        {"silent=fault:0:3", 1, "FAIL  fault memory   the read went wrong: 6 unanswered, 4 missing from the ECU",
         "      the ECU dropped the session, or the line loses bytes\n"
         "      fix: run the check again\n",
         ""},
        // The ECU keeps the turn after the first fault frame's acknowledgement.
        {"fault_turn=ecu", 1, "FAIL  fault memory   after fault frame 1 the ECU went on sending unasked",
         "      the next read request's first byte was answered with 0F, not FC;\n"
         "      a frame's length byte: it kept the turn and sent its next fault frame\n"
         "      without being asked; this console asks for each fault frame, and\n"
         "      cannot follow such an ECU\n"
         "      fix: send a trace with a bug report: corvane --check --trace check.txt sim\n",
         ""},
        // One wrong complement just there, and the read goes on: no turn kept.
        {"wrong=complement:7:0,xor=0x01", 1, "FAIL  fault memory   the read went wrong: 1 answered wrongly",
         "      the ECU dropped the session, or the line loses bytes\n"
         "      fix: run the check again\n",
         ""},
    };
    for (const fault_case &c : cases) {
        SCOPED_TRACE(c.settings);
        SetUp();
        EXPECT_EQ(run_sound(c.settings), c.status);
        const std::string report = out();
        expect_narrow(report);
        const size_t at = report.find(std::string(c.line) + "\n");
        ASSERT_NE(at, std::string::npos) << report;
        if (c.under[0] != '\0' || c.line[0] == 'F') {
            const std::string under = lines_under(report, at);
            if (c.under[0] != '\0')
                EXPECT_EQ(under, c.under) << report;
            else
                EXPECT_NE(under.find("      fix: "), std::string::npos) << report;
        }
        if (c.ended[0] != '\0') {
            // No line of that check, nor of any after it, of any verdict.
            for (const char *later :
                 {"echo", "break", "wake-up", "identification", "live data", "fault memory", "exchange"}) {
                static const char *const ORDER = "echo break wake-up identification live data fault memory exchange";
                if (std::string(ORDER).find(later) < std::string(ORDER).find(c.ended))
                    continue;
                const std::string name = std::string(later) + std::string(15 - strlen(later), ' ');
                for (const char *word : {"ok    ", "warn  ", "FAIL  "})
                    EXPECT_FALSE(has_line_starting(report, word + name)) << report;
            }
        }
        // The verdict names the first failure, or says the simulator works.
        if (c.status != 0) {
            std::string named = std::string(c.line).substr(21);
            if (named.back() == ':')
                named.pop_back();
            // A long verdict goes on under its first word.
            std::string joined = report;
            for (size_t at = joined.find("\n         "); at != std::string::npos; at = joined.find("\n         "))
                joined.replace(at, 10, " ");
            // (Which of the two verdicts: VerdictsSayWhatWorksAndWhatDoesNot.)
            EXPECT_TRUE(has_line_starting(joined, "Verdict: it does not work: " + named) ||
                        has_line_starting(
                            joined, "Verdict: the simulated ECU answers and every exchange went right, but: " + named))
                << report;
        } else {
            EXPECT_TRUE(has_line_starting(report, "Verdict: the simulator works")) << report;
        }
        EXPECT_EQ(report.find("the cable, the port and the ECU work"), std::string::npos) << report;
    }
}

// The starter's pull on the default simulator's battery: 10.4 V at 220 rpm
// is what a healthy battery shows while the engine cranks.
TEST_F(CheckOnSim, TheStartersPullOnTheBatteryIsNoWarning)
{
    EXPECT_EQ(run(), 0);
    const std::string report = out();
    const size_t at = report.find("ok    live data      one pass, engine cranking (220 rpm); battery 10.4 V:\n");
    ASSERT_NE(at, std::string::npos) << report;
    EXPECT_NE(lines_under(report, at).find("      Battery:        10.4 V\n"), std::string::npos) << report;
    EXPECT_TRUE(has_line_starting(report, "Verdict: the simulator works; it tests no cable, port or ECU.\n")) << report;
}

// The battery judged on made-up passes by the engine's state the revs of
// the same pass show: at rest, cranking (below 400 rpm) and running.
TEST(LiveDataVerdict, TheBatteryIsJudgedByTheEnginesState)
{
    struct battery_case {
        float revs;
        float volts;
        const char *line;
        const char *under;  // what follows the eleven values ("": nothing)
    };
    const char *const FULL = "charge the battery, or keep a charger on it while testing";
    const char *const WEAK = "charge the battery and crank again; if it stays so, have it tested";
    const char *const CHARGING = "have the charging looked at: the alternator, its belt and its wiring";
    const battery_case cases[] = {
        {0, 12.6f, "ok    live data      one pass, engine off (0 rpm); battery 12.6 V:", ""},
        {0, 12.2f, "ok    live data      one pass, engine off (0 rpm); battery 12.2 V:", ""},
        // Taken as shown: 12.17 V is 12.2 V on the screen and here.
        {0, 12.17f, "ok    live data      one pass, engine off (0 rpm); battery 12.2 V:", ""},
        {0, 12.0f, "warn  live data      one pass, engine off (0 rpm); battery 12.0 V, low:", FULL},
        {0, 11.3f, "warn  live data      one pass, engine off (0 rpm); battery 11.3 V, low:", FULL},
        {220, 10.4f, "ok    live data      one pass, engine cranking (220 rpm); battery 10.4 V:", ""},
        {220, 9.6f, "ok    live data      one pass, engine cranking (220 rpm); battery 9.6 V:", ""},
        {220, 9.4f, "warn  live data      one pass, engine cranking (220 rpm); battery 9.4 V, weak:", WEAK},
        {399, 9.4f, "warn  live data      one pass, engine cranking (399 rpm); battery 9.4 V, weak:", WEAK},
        {400, 12.6f, "warn  live data      one pass, engine running (400 rpm); battery 12.6 V, low:", CHARGING},
        {850, 14.0f, "ok    live data      one pass, engine running (850 rpm); battery 14.0 V:", ""},
        {850, 13.0f, "ok    live data      one pass, engine running (850 rpm); battery 13.0 V:", ""},
        {6500, 10.4f, "warn  live data      one pass, engine running (6500 rpm); battery 10.4 V, low:", CHARGING},
    };
    for (const battery_case &c : cases) {
        SCOPED_TRACE(c.line);
        pass_record pass{};
        pass.values[LIVE_REVS] = c.revs;
        pass.values[LIVE_BATTERY] = c.volts;
        fake_console_reset();
        verdict_start();
        judge_live_data(pass);
        const std::string report = out();
        expect_narrow(report);
        EXPECT_EQ(report.substr(0, report.find('\n')), c.line) << report;
        // The values as the console shows them, then the judgement.
        const size_t values_end = report.find("      Int. lambda:    0 %\n");
        ASSERT_NE(values_end, std::string::npos) << report;
        const std::string after = report.substr(values_end + strlen("      Int. lambda:    0 %\n"));
        if (c.under[0] == '\0')
            EXPECT_EQ(after, "") << report;
        else
            EXPECT_EQ(after.substr(after.find("      fix: ")), std::string("      fix: ") + c.under + "\n") << report;
        EXPECT_EQ(verdict_warnings(), c.under[0] == '\0' ? 0 : 1);
    }
}

// A failure before the ECU's checks with every one of those ok is named
// beside what works; a failure among them, or a run that never reached
// the ECU, does not work.
TEST_F(CheckOnSim, VerdictsSayWhatWorksAndWhatDoesNot)
{
    struct verdict_case {
        const char *settings;
        const char *verdict;  // joined again where it was wrapped
    };
    const verdict_case cases[] = {
        {"echo_xor=0x0F",
         "Verdict: the simulated ECU answers and every exchange went right, but: 10 of 10 bytes came back changed "
         "(55 sent, 5A back)."},
        {"lost_echoes=0x1",
         "Verdict: the simulated ECU answers and every exchange went right, but: 1 of 10 bytes did not come back."},
        {"lost_echoes=0x1,echo_xor=0x0F",
         "Verdict: the simulated ECU answers and every exchange went right, but: 9 of 9 bytes came back changed "
         "(55 sent, 5A back)."},
        {"echo_xor=0x0F,fault_turn=ecu",
         "Verdict: it does not work: 10 of 10 bytes came back changed (55 sent, 5A back)."},
        {"echo_xor=0x0F,silent=ram:0:3",
         "Verdict: it does not work: 10 of 10 bytes came back changed (55 sent, 5A back)."},
        {"break=0", "Verdict: it does not work: nothing came back: the break never reached the line."},
    };
    for (const verdict_case &c : cases) {
        SCOPED_TRACE(c.settings);
        SetUp();
        EXPECT_EQ(run_sound(c.settings), 1);
        std::string verdict = out().substr(out().rfind("Verdict: "));
        for (size_t at = verdict.find("\n         "); at != std::string::npos; at = verdict.find("\n         "))
            verdict.replace(at, 10, " ");
        EXPECT_EQ(verdict, std::string(c.verdict) + "\n") << out();
    }
    // More failures before the ECU's checks: the first, and how many more.
    for (int more = 1; more <= 2; ++more) {
        verdict_start();
        verdict_fail("echo", "one");
        for (int i = 0; i < more; ++i)
            verdict_fail("break", "two");
        verdict_ecu_checks_begin();
        verdict_ok("exchange", "fine");
        fake_console_reset();
        EXPECT_EQ(verdict_end(true), 1);
        EXPECT_EQ(out(), more == 1 ? "Verdict: the ECU answers and every exchange went right, but:\n"
                                     "         one (and 1 more failure above).\n"
                                   : "Verdict: the ECU answers and every exchange went right, but:\n"
                                     "         one (and 2 more failures above).\n");
    }
}

// An ECU that keeps the turn makes the exchange's wrong answers too: they
// are said to be the fault read's, not blamed on the wiring.
TEST_F(CheckOnSim, AnEcuThatKeepsTheTurnIsNotBlamedOnTheWiring)
{
    EXPECT_EQ(run_sound("fault_turn=ecu"), 1);
    const std::string report = out();
    const size_t at = report.find("FAIL  exchange       38 sent, 91 received: 3 answered wrongly\n");
    ASSERT_NE(at, std::string::npos) << report;
    EXPECT_EQ(lines_under(report, at), "      all in the fault read, where the ECU kept the turn (above)\n");
    EXPECT_EQ(report.find("wiring"), std::string::npos) << report;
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

// How long a check takes, on the virtual clock, as the README says: about
// nine seconds with a sound line or no ECU at all (a little more with no
// echo), half a minute or more with an ECU that falls silent part-way, as
// each of its reads waits out its two seconds.
TEST_F(CheckOnSim, HowLongTheCheckTakes)
{
    struct duration_case {
        const char *settings;
        uint64_t at_least_ms;
        uint64_t at_most_ms;
    };
    const duration_case cases[] = {
        {"", 8500, 9500},
        {"ecu=0", 8500, 9500},
        {"echo=0", 8500, 10500},
        {"silent=fault:0:3", 28000, 60000},
        {"silent=ram:0:3", 28000, 60000},
        {"silent=ident:1:0", 28000, 60000},
    };
    for (const duration_case &c : cases) {
        SCOPED_TRACE(c.settings);
        SetUp();
        run_sound(c.settings);
        EXPECT_GE(clock_now_us() / 1000, c.at_least_ms);
        EXPECT_LE(clock_now_us() / 1000, c.at_most_ms);
    }
}

// A simulator that does not open says why, and the fix for that reason:
// its settings, or a file they name.
TEST_F(CheckOnSim, ASimulatorThatDoesNotOpenSaysWhatToMend)
{
    struct refusal_case {
        const char *settings;
        const char *why;
        const char *fix;
    };
    const refusal_case cases[] = {
        {"gap=fast", "the simulator's settings in CORVANE_SIM are malformed", "fix: see 'corvane-sim --help'"},
        {"trace=taken.trace", "the simulator cannot use a file CORVANE_SIM names",
         "fix: a trace is never written over"},
    };
    for (const refusal_case &c : cases) {
        SCOPED_TRACE(c.settings);
        SetUp();
        fake_files_reset();
        fake_files_put("taken.trace", "");
        set_sim_settings(c.settings);
        testing::internal::CaptureStderr();
        EXPECT_EQ(check_run("sim"), 1);
        testing::internal::GetCapturedStderr();
        clear_sim_settings();
        const std::string report = out();
        EXPECT_TRUE(has_line_starting(report, "FAIL  device         the built-in simulated interface and ECU:"))
            << report;
        // Joined again where the line was wrapped.
        std::string joined = report;
        for (size_t at = joined.find("\n                     "); at != std::string::npos;
             at = joined.find("\n                     "))
            joined.replace(at, 22, " ");
        EXPECT_NE(joined.find(c.why), std::string::npos) << report;
        EXPECT_NE(joined.find(c.fix), std::string::npos) << report;
    }
}

}  // namespace
