// The check's report as printed: its lines broken within 80 columns, what
// comes from outside shown harmless, the findings noted in the trace only
// while asked for, and the verdict line with its exit status.
#include "check/verdict.h"

#include <gtest/gtest.h>

#include <string>

#include "link/line.h"
#include "platform/console-fake.h"
#include "platform/file-fake.h"
#include "platform/screen.h"
#include "platform/system-fake.h"
#include "platform/trace.h"

namespace {

class Verdict : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_system_reset();
        fake_console_reset();
        verdict_start();
    }
    void TearDown() override { fake_system_reset(); }

    static std::string printed() { return fake_console_plain_output(PLAIN_OUT); }
};

// A long finding goes on under its first word, 21 columns in: after the
// last ": " within the line unless that lies in its first third, else at the
// last space; a word longer than a line stays whole on a line of its own.
TEST_F(Verdict, BreaksALongFindingWithinEightyColumns)
{
    struct wrap_case {
        const char *name;
        std::string finding;
        std::string printed;
    };
    const std::string pad(21, ' ');
    const std::string word(70, 'w');
    const wrap_case cases[] = {
        {"short", "all well", "FAIL  x              all well\n"},
        {"after the colon", "the driver keeps the line: echo 1 | sudo tee /sys/bus/usb-serial/devices/x/latency",
         "FAIL  x              the driver keeps the line:\n" + pad +
             "echo 1 | sudo tee /sys/bus/usb-serial/devices/x/latency\n"},
        // A colon in the first third of the line would leave it all but
        // empty: the last space that fits decides.
        {"a colon too early", "a b c d e f g: hh ii jj kk ll mm nn oo pp qq rr ss tt uu vv ww xx yy zz",
         "FAIL  x              a b c d e f g: hh ii jj kk ll mm nn oo pp qq rr ss tt uu vv\n" + pad + "ww xx yy zz\n"},
        {"a colon at a third and more", "aaaaaaaaa bbbbbbbbb ccc: dd ee ff gg hh ii jj kk ll mm nn oo pp qq rr ss",
         "FAIL  x              aaaaaaaaa bbbbbbbbb ccc:\n" + pad + "dd ee ff gg hh ii jj kk ll mm nn oo pp qq rr ss\n"},
        {"a word longer than a line, last", "see " + word, "FAIL  x              see\n" + pad + word + "\n"},
        {"a word longer than a line, then more", word + " and after",
         "FAIL  x              " + word + "\n" + pad + "and after\n"},
    };
    for (const wrap_case &c : cases) {
        SCOPED_TRACE(c.name);
        fake_console_reset();
        verdict_fail("x", "%s", c.finding.c_str());
        EXPECT_EQ(printed(), c.printed);
    }
}

// A device's name, a product string or an ECU's bytes reach the terminal as
// harmless text, in a finding, a detail, a coloured detail and a fix.
TEST_F(Verdict, ShowsControlBytesAsQuestionMarks)
{
    verdict_warn("driver", "%s", "evil\x1b]0;title\x07");
    verdict_detail("%s", "detail\x1b[2J");
    verdict_detail_in(COLOUR_RED, "coloured\x1b[31m");
    verdict_fix("%s", "fix\r\n");
    EXPECT_EQ(printed(), "warn  driver         evil?]0;title?\n"
                         "      detail?[2J\n"
                         "      coloured?[31m\n"
                         "      fix: fix??\n");
}

// The findings go to the trace as notes only while asked for: not those of
// the computer's own devices, checked first.
TEST_F(Verdict, NotesFindingsInTheTraceOnlyWhileAskedFor)
{
    fake_files_reset();
    char message[200] = "";
    ASSERT_TRUE(trace_create(LINE_TRACE, "check.trace", message, sizeof message)) << message;
    verdict_warn("USB adapter", "%s", "a CH340 is plugged in but has no device");
    verdict_notes(true);
    verdict_ok("echo", "%s", "fine");
    verdict_fail("break", "%s", "nothing came back");
    verdict_notes(false);
    verdict_warn("latency", "%s", "16 ms");
    verdict_start();
    verdict_warn("device", "%s", "after a new start");
    trace_close(LINE_TRACE);
    EXPECT_EQ(fake_files_content("check.trace"),
              std::string(TRACE_HEADER) + "\n0 note FAIL  break          nothing came back\n");
}

// The verdict: the first failure, else whether the ECU was reached, the
// warnings, and what was tested; 0 only when the ECU answered and nothing
// failed.
TEST_F(Verdict, EndsWithTheVerdictAndItsStatus)
{
    struct verdict_case {
        const char *name;
        bool simulator;
        int warnings;
        bool failed;
        bool answered;
        const char *line;
        int status;
    };
    const verdict_case cases[] = {
        {"all well", false, 0, false, true, "Verdict: the cable, the port and the ECU work.\n", 0},
        {"one warning", false, 1, false, true,
         "Verdict: the cable, the port and the ECU work; see the warning above.\n", 0},
        {"two warnings", false, 2, false, true,
         "Verdict: the cable, the port and the ECU work; see the warnings above.\n", 0},
        {"no ECU", false, 0, false, false, "Verdict: the ECU was not reached.\n", 1},
        {"a failure", false, 1, true, true, "Verdict: it does not work: no echo.\n", 1},
        {"the simulator", true, 0, false, true, "Verdict: the simulator works; it tests no cable, port or ECU.\n", 0},
        {"the simulator warned", true, 1, false, true, "Verdict: the simulator works; see the warning above.\n", 0},
    };
    for (const verdict_case &c : cases) {
        SCOPED_TRACE(c.name);
        fake_console_reset();
        verdict_start();
        if (c.simulator)
            verdict_on_simulator();
        for (int i = 0; i < c.warnings; ++i)
            verdict_warn("w", "%s", "a warning");
        if (c.failed) {
            verdict_fail("echo", "%s", "no echo:");
            verdict_fail("break", "%s", "no break");
        }
        const int status = verdict_end(c.answered);
        const std::string out = printed();
        EXPECT_EQ(out.substr(out.rfind("Verdict")), c.line);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(verdict_warnings(), c.warnings);
        EXPECT_EQ(verdict_failures(), c.failed ? 2 : 0);
    }
}

}  // namespace
