// Whole runs of the console against the simulated ECU ("sim") on the
// virtual clock: the screen must show what the simulator holds, the
// clear must empty the memory, and the ECU must find nothing to object to.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/corvane.h"
#include "diag/error_memory.h"
#include "diag/live_data.h"
#include "platform/clock-fake.h"
#include "platform/clock.h"
#include "platform/console-fake.h"
#include "platform/file-fake.h"
#include "platform/screen.h"
#include "platform/serial-fake.h"
#include "protocol/frame.h"
#include "sim/sim.h"
#include "sim/sim_port.h"

namespace {

// A text as the console lays it from `column`: tabs to the next multiple of 8.
std::string laid(const std::string &text, int column)
{
    // Tab stops count from the screen's left edge, not from the text's start, so the same label
    // needs its column. "Water temp:" at column 40 ends at 51 and its tab runs to 56; "Revs:" at
    // column 0 ends at 5 and its two tabs reach 8 and then 16.
    std::string out;
    for (char c : text) {
        if (c == '\t') {
            // A tab gives at least one space, so one that stands on a stop already moves a full 8:
            // "Battery:" at column 40 ends at 48 and its tab goes on to 56.
            do
                out += ' ';
            while ((column + static_cast<int>(out.size())) % 8 != 0);
        } else {
            out += c;
        }
    }
    return out;
}

// The value's type must fit the one conversion in the format, as snprintf cannot check it: int for
// %d, double for %f. Text beyond 127 characters would be cut.
template <typename T> std::string format(const char *f, T value)
{
    char text[128];
    snprintf(text, sizeof text, f, value);
    return text;
}

// Rounds to float before a cast to int drops the fraction; a double a hair below a whole number
// could otherwise print one lower.
float working(double value) { return static_cast<float>(value); }

// The text still holds its tabs; laid() spreads them once the column is known.
struct value_line {
    int column;
    int row;
    std::string text;
};

// The eleven lines the console makes of a RAM image.
std::vector<value_line> expected_lines(const uint8_t *ram)
{
    // The image holds two blocks: the one at offset 0 is what ram_area_2000 receives, the one at
    // 0x10 what ram_area_2010 receives.
    const uint8_t *a = ram;
    const uint8_t *b = ram + 0x10;
    float revs = working(a[0] * 40.0);
    // The coarse byte counts only from 2500 up: 63 gives 2520 and stays, 62 gives 2480 and hands
    // over to the fine byte in steps of 10.
    if (revs < 2500)
        revs = working(a[1] * 10.0);
    float flow = working(a[5] * static_cast<double>(1.6f));
    // Same choice for the flow: 32 gives 51.2 and stays, 31 gives 49.6, so the fine byte is used,
    // whose top value 255 comes to 51.
    if (flow < 51)
        flow = working(a[6] * static_cast<double>(0.2f));
    float injector = working(a[8] * static_cast<double>(0.384f));
    // A coarse byte of 3 gives 1.152 and stays; 2 gives 0.768, so the fine byte is used, which
    // spans 0 to 1.
    if (injector < 1)
        injector = working(a[9] / 255.0);
    // Casts to int cut toward zero: an advance byte of 105 gives 78 - 78.75 = -0.75 and shows as
    // 0. The integrator is signed around 128, so 118 shows as -8. The blanks that end each text
    // are compared too.
    return {
        {0, 5, format("Revs:\t\t%d rpm     ", static_cast<int>(revs))},
        {40, 5, format("Water temp:\t%d degrees    ", temperature_table[a[2]])},
        {0, 6, format("Air temp:\t%d degrees    ", temperature_table[a[3]])},
        {40, 6,
         format("Throttle:\t%d degrees    ", static_cast<int>(working(a[4] * 96.0 / static_cast<double>(230.4f))))},
        {0, 7, format("Mass air flow:\t%d m^3/hr    ", static_cast<int>(flow))},
        {40, 7, format("Ign. advance:\t%d degrees    ", static_cast<int>(working(78 - a[7] * 0.75)))},
        {0, 8, format("Injector time:\t%0.1f ms   ", static_cast<double>(injector))},
        {40, 8, format("Battery:\t%2.1f V   ", static_cast<double>(working(b[0] * static_cast<double>(0.0705f))))},
        {0, 9, format("Speed:\t\t%d kph   ", static_cast<int>(b[1]))},
        {40, 9, format("Lambda:\t\t%1.2f V   ", static_cast<double>(working(b[4] * 1.25 / 255)))},
        {0, 10, format("Int. lambda:\t%d %%   ", static_cast<int>(working((b[6] - 128) * static_cast<double>(0.8f))))},
    };
}

// The default memory's lines, in the order the ECU sends its records.
const char *const DEFAULT_FAULT_LINES[FAULT_ROWS] = {
    "(3) Lambda sensor open circuit",        "(70) Water temperature sensor implausible",
    "(12) Crank sensor open cicuit",         "(64) Injector 1 s/c to ground",
    "(1) Battery voltage under minimum",     "Error between immobiliser and ECU",
    "Automatic gearbox input s/c to ground",
};

class SessionOnSim : public SessionOnSimulator {
protected:
    // Returns only when the console ends, so keys must be queued, and simulator options set,
    // before the call.
    int run()
    {
        start_simulator();
        return run_corvane({"sim"});
    }
};

TEST_F(SessionOnSim, ScreenShowsTheImageAndTheFaultMemory)
{
    // The poll that takes the q runs no pass, so 25 passes run, each with two RAM reads. Only pass
    // 20 reads the fault memory.
    fake_console_queue_key_at_poll(26, 'q');
    ASSERT_EQ(run(), 0);

    EXPECT_EQ(sim_protocol_errors(), 0u) << sim_last_protocol_error();
    sim_stats stats = sim_get_stats();
    EXPECT_EQ(stats.state, SIM_SESSION);
    EXPECT_EQ(stats.ram_reads, 50u);
    EXPECT_EQ(stats.fault_reads, 6u);  // five fault frames and the end frame

    const uint8_t *image = sim_ram();
    // These arrays keep the last pass's bytes, so the comparison relies on the image being the
    // same after the run as during it.
    EXPECT_EQ(0, memcmp(ram_area_2000, image, sizeof ram_area_2000));
    EXPECT_EQ(0, memcmp(ram_area_2010, image + 0x10, sizeof ram_area_2010));
    for (const value_line &line : expected_lines(image)) {
        std::string want = laid(line.text, line.column);
        EXPECT_EQ(fake_console_row(line.row).substr(line.column, want.size()), want)
            << "row " << line.row << " column " << line.column;
    }

    const sim_fault *faults = nullptr;
    size_t count = sim_faults(&faults);
    // Stops here on a different count, since the loop below indexes the simulator's records up to
    // FAULT_ROWS.
    ASSERT_EQ(count, static_cast<size_t>(FAULT_ROWS));
    for (int i = 0; i < FAULT_ROWS; ++i) {
        EXPECT_EQ(error_records[i].code, faults[i].code) << i;
        EXPECT_EQ(error_records[i].status, faults[i].status) << i;
        EXPECT_EQ(error_records[i].count, faults[i].count) << i;
        std::string want = DEFAULT_FAULT_LINES[i];
        EXPECT_EQ(fake_console_row(FIRST_FAULT_ROW + i).substr(0, want.size()), want) << i;
        // Red starts at a count of 64 exactly, which the fourth default record has; the counts 3,
        // 12 and 1 stay yellow.
        EXPECT_EQ(fake_console_attribute_at(0, FIRST_FAULT_ROW + i), faults[i].count >= 64 ? COLOUR_RED : COLOUR_YELLOW)
            << i;
    }
    EXPECT_EQ(fake_console_row(21).substr(0, 28), "ECU ID: 55-01-8A-55-01-8A***");
    // Searches everything written, not the final screen, where a later draw could have covered a
    // message.
    EXPECT_EQ(fake_console_output().find("Error in"), std::string::npos);
}

// A run on the simulator must not pass for one on a car: a bar on row 11,
// which a real port's run leaves blank, stands from start-up to the end.
TEST_F(SessionOnSim, TheScreenAndTheTitleSayTheEcuIsSimulated)
{
    fake_console_queue_key_at_poll(26, 'q');
    ASSERT_EQ(run(), 0);

    const std::string mark = " SIMULATED ECU: the values and faults shown come from the simulator, not a car ";
    // The mark is 79 characters long, so one blank fills the row's 80th column.
    EXPECT_EQ(fake_console_row(11), mark + " ");
    for (int column = 0; column < 79; ++column)
        ASSERT_EQ(fake_console_attribute_at(column, 11), COLOUR_WHITE_ON_BLUE) << column;
    EXPECT_EQ(fake_console_row(12), std::string(80, ' '));
    EXPECT_EQ(fake_console_title(), "Corvane console version 1.0b - Bosch 2.10.4 - simulated ECU");
    // Drawn once, before the wake-up: the wake-up's text still starts row 4 in blue.
    size_t marks = 0;
    const std::vector<fake_console_write> &writes = fake_console_writes();
    for (size_t i = 0; i < writes.size(); ++i) {
        if (writes[i].text != mark)
            continue;
        ++marks;
        // Keeps the look at the following write inside the list.
        ASSERT_LT(i + 2, writes.size());
        EXPECT_EQ(writes[i - 1].text, "Hit 'q' to quit");
        EXPECT_EQ(writes[i + 1].text, "");
        EXPECT_EQ(writes[i + 1].row, 4);
        EXPECT_EQ(writes[i + 1].attribute, COLOUR_BLUE);
    }
    // Also fails when the mark was never written, in which case the loop checked nothing.
    EXPECT_EQ(marks, 1u);
}

TEST_F(SessionOnSim, ClearEmptiesTheRowsOnTheNextFaultRead)
{
    fake_console_queue_key_at_poll(22, 'd');
    // Of 42 polls one takes the d and one the q, which leaves 40 passes. The faults are read in
    // pass 20, before the clear, and again in pass 40, the last one; a q any earlier would leave
    // the old rows standing.
    fake_console_queue_key_at_poll(42, 'q');
    ASSERT_EQ(run(), 0);

    EXPECT_EQ(sim_protocol_errors(), 0u) << sim_last_protocol_error();
    EXPECT_EQ(sim_get_stats().clears, 1u);
    const sim_fault *faults = nullptr;
    EXPECT_EQ(sim_faults(&faults), 0u);
    // The second read must overwrite the records of the first with zeros, not just leave them
    // undrawn.
    for (const error_record &r : error_records)
        EXPECT_EQ(r.code, 0);
    for (int row = FIRST_FAULT_ROW; row < FIRST_FAULT_ROW + FAULT_ROWS; ++row)
        EXPECT_EQ(fake_console_row(row), std::string(80, ' ')) << row;
    EXPECT_EQ(fake_console_output().find("Error in"), std::string::npos);
}

// Whatever the far side does, the run goes on and ends on "q".
TEST_F(SessionOnSim, SurvivesEveryMisbehaviourOfTheFarSide)
{
    struct far_side_case {
        const char *name;
        const char *settings;
    };
    const far_side_case cases[] = {
        {"silent from the first sync", "silent=handshake:0:0"},
        {"silent after the repeat", "silent=handshake:0:6"},
        {"silent inside an identification frame", "silent=ident:1:5"},
        {"silent inside a RAM reply", "silent=ram:3:7"},
        {"silent inside a fault frame", "silent=fault:1:9"},
        {"silent in the ECU's complements", "silent=complement:6:2"},
        {"every complement wrong", "wrong=complement:*:*"},
        {"every RAM reply byte corrupted", "wrong=ram:*:*,xor=0x10"},
        {"odd length 0x00 in a RAM reply", "odd=ram:2:0x00"},
        {"odd length 0x01 in a RAM reply", "odd=ram:2:0x01"},
        {"odd length 0x02 in a RAM reply", "odd=ram:2:0x02"},
        {"odd length 0x10 in a RAM reply", "odd=ram:2:0x10"},
        {"odd length 0x7F in a RAM reply", "odd=ram:2:0x7F"},
        {"odd length 0x80 in a RAM reply", "odd=ram:2:0x80"},
        {"odd length 0xFF in a RAM reply", "odd=ram:2:0xFF"},
        {"odd length 0x7F in every fault frame", "odd=fault:*:0x7F"},
        {"odd length 0x10 in an identification frame", "odd=ident:0:0x10"},
        {"odd length 0xFF in the closing ACK", "odd=ack:0:0xFF"},
        {"a fault memory that never ends", "endless_faults=1"},
        {"an identification that never ends", "endless_ident=1"},
        {"an interface without echo", "echo=0"},
        {"an ECU that gives up after one sync", "repeats=0"},
    };
    for (const far_side_case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's own SetUp has run only once, so each case starts afresh here. The settings
        // are parsed after it and before run() starts the simulator.
        SetUp();
        char err[128];
        // A setting that does not parse ends the test, as the case would otherwise run without its
        // misbehaviour.
        ASSERT_TRUE(sim_parse_options(c.settings, &options, err, sizeof err)) << err;
        // 44 passes take in the fault reads of passes 20 and 40, so the cases that touch fault
        // frames get their turn.
        fake_console_queue_key_at_poll(45, 'q');
        EXPECT_EQ(run(), 0);
        // The port must be closed however the far side behaved, as the next case starts a
        // simulator of its own.
        EXPECT_FALSE(sim_port_is_open());
        EXPECT_EQ(fake_console_row(22).substr(0, 6), "Bye...");
    }
}

// An ECU that falls silent in mid-run, after ten replies of each session
// (until a new wake-up, as after a stall): with --rewake the console wakes
// it again each time once it has answered nothing for 5 s, says so on the
// message rows and goes on; without it the run waits out its time-outs as
// ever and never wakes the ECU again.
TEST_F(SessionOnSim, RewakeWakesTheEcuAgainEachTimeTheLinkIsLost)
{
    for (const bool rewake : {true, false}) {
        SCOPED_TRACE(rewake ? "with --rewake" : "without");
        SetUp();
        char err[128];
        ASSERT_TRUE(sim_parse_options("silent=ram:10:0", &options, err, sizeof err)) << err;
        fake_console_queue_key_at_us(40000000, 'q');
        start_simulator();
        ASSERT_EQ(run_corvane(rewake ? std::vector<std::string>{"--rewake", "sim"} : std::vector<std::string>{"sim"}),
                  0);
        EXPECT_EQ(sim_protocol_errors(), 0u) << sim_last_protocol_error();
        const sim_stats stats = sim_get_stats();
        const std::string row = fake_console_row(23);
        if (!rewake) {
            EXPECT_EQ(stats.wakeups, 1u);
            EXPECT_EQ(stats.ram_reads, 11u);
            EXPECT_EQ(row.find("Link lost"), std::string::npos) << row;
            TearDown();
            continue;
        }
        // A session of ten replies, the eleventh request unanswered, a new
        // wake-up: some 13 s a round.
        EXPECT_GE(stats.wakeups, 3u);
        EXPECT_EQ(stats.ram_reads, 11 * stats.wakeups);
        char said[80];
        snprintf(said, sizeof said, "Link lost and the ECU woken again (%u times)", stats.wakeups - 1);
        EXPECT_EQ(row.substr(0, strlen(said)), said) << row;
        // Each wake-up as at the start: its digits from the start of row 4,
        // its key bytes on the "ECU ID: " row; each said on the message rows
        // while it runs and counted once it is answered.
        EXPECT_EQ(fake_console_row(21).substr(0, 25), "ECU ID: 55-01-8A-55-01-8A");
        unsigned digits_at_row_4 = 0;
        unsigned waking_said = 0;
        bool once_said = false;
        for (const fake_console_write &w : fake_console_writes()) {
            digits_at_row_4 += w.row == 4 && w.column == 0 && w.text == "Initialising comms: ";
            waking_said += w.row == 23 && w.text.rfind("Link lost; waking the ECU again", 0) == 0;
            once_said = once_said ||
                        (w.row == 23 && (w.text + " ").rfind("Link lost and the ECU woken again (1 time) ", 0) == 0);
        }
        EXPECT_EQ(digits_at_row_4, stats.wakeups);
        EXPECT_EQ(waking_said, stats.wakeups - 1);
        EXPECT_TRUE(once_said);
        TearDown();
    }
}

// An ignition off: nothing answers any wake-up. With --rewake the tries
// come 5, 10, 20 and then 30 s apart, a "d" between them sends the ECU
// nothing, and a "q" ends the run within the try it comes in (a wake-up is
// never cut short) or at once in a pause.
TEST_F(SessionOnSim, RewakeWaitsLongerEachTimeAndAQuitEndsIt)
{
    // The tries begin some 22.6, 31.8 and 46.0 s in (each 2.2 s of the
    // address and 2 s waiting for key bytes), the next at 70.2 s.
    struct quit_case {
        const char *name;
        uint64_t quit_at_us;
        uint64_t ended_within_us;
    };
    const quit_case cases[] = {{"q in a pause", 60000000, 1000000}, {"q in a wake-up", 47000000, 2300000}};
    for (const quit_case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        fake_files_reset();
        char err[128];
        ASSERT_TRUE(sim_parse_options("ecu=0", &options, err, sizeof err)) << err;
        fake_console_queue_key_at_us(45000000, 'd');
        fake_console_queue_key_at_us(c.quit_at_us, 'q');
        start_simulator();
        ASSERT_EQ(run_corvane({"--rewake", "--trace", "t.trace", "sim"}), 0);
        EXPECT_LE(clock_now_us(), c.quit_at_us + c.ended_within_us);

        std::vector<std::string> pauses;
        for (const fake_console_write &w : fake_console_writes()) {
            const size_t at = w.text.find("the next in ");
            if (at != std::string::npos)
                pauses.push_back(w.text.substr(at + 12, w.text.find(' ', at + 12) - at - 12));
        }
        const std::vector<std::string> longer = {"5", "10", "20", "30", "30"};
        ASSERT_GE(pauses.size(), 2u);
        EXPECT_EQ(pauses, std::vector<std::string>(longer.begin(), longer.begin() + pauses.size()));

        // Once the link is lost nothing goes out but the wake-ups' breaks.
        const std::string trace = fake_files_content("t.trace");
        const size_t lost = trace.find("note Link lost; waking the ECU again");
        ASSERT_NE(lost, std::string::npos) << trace;
        EXPECT_EQ(trace.find(" out ", lost), std::string::npos) << trace.substr(lost, 400);
        EXPECT_NE(trace.find("break on", lost), std::string::npos);
        TearDown();
    }
}

}  // namespace
