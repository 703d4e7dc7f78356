// A line trace played back by the simulated ECU, driven through the
// simulator's own calls on explicit times: the ECU's bytes after each of the
// tester's events at the delays the trace measured, the tester's requests the
// trace does not hold caught and said, and the traces that cannot be played.
#include "sim/trace_replay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/trace.h"
#include "sim/sim.h"
#include "tools/scratch_folder.h"

namespace {

constexpr uint64_t BYTE_US = 2083;  // 4800 baud 8N1
constexpr uint64_t START_US = 1000000;

struct arrival {
    uint64_t at;
    uint8_t byte;
    bool operator==(const arrival &o) const { return at == o.at && byte == o.byte; }
};

std::ostream &operator<<(std::ostream &out, const arrival &a)
{
    char text[32];
    snprintf(text, sizeof text, "%02X at %llu", a.byte, static_cast<unsigned long long>(a.at));
    return out << text;
}

// What the tester does, in turn, each BYTE_US * 10 after the one before.
enum action_kind { WRITE, BREAK_ON, BREAK_OFF, PURGE };
struct action {
    action_kind kind;
    uint8_t byte;
};

class ReplayedEcu : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = make_scratch_folder("corvane-replay");
        restart();
    }
    void TearDown() override
    {
        sim_replay_close();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // A fresh ECU at START_US with no trace to play.
    void restart()
    {
        sim_replay_close();
        sim_default_options(&options);
        // The interface's echo is not the replay's: only the ECU's bytes come.
        options.echo = false;
        options.byte_us = static_cast<uint32_t>(BYTE_US);
        now = START_US;
        sim_reset(&options, now);
    }

    std::string put(const std::string &name, const std::string &text)
    {
        const std::string path = (folder / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // A trace of these event lines after its header line.
    void open(const std::string &events, bool breaks_seen = true)
    {
        const std::string path = put("drive.txt", std::string(TRACE_HEADER) + "\n" + events);
        char err[240] = "";
        ASSERT_TRUE(sim_replay_open(path.c_str(), breaks_seen, err, sizeof err)) << err;
        ASSERT_TRUE(sim_replay_on());
        EXPECT_STREQ(sim_replay_message(), "");
    }

    void act(const action &a)
    {
        switch (a.kind) {
        case WRITE: sim_tester_write(a.byte, now); break;
        case BREAK_ON: sim_break(true, now); break;
        case BREAK_OFF: sim_break(false, now); break;
        case PURGE: sim_purge(now); break;
        }
    }

    // Every byte that comes to the tester, with its arrival.
    std::vector<arrival> arrivals()
    {
        std::vector<arrival> got;
        uint8_t b = 0;
        uint64_t at = 0;
        while (got.size() < 64 && sim_take_byte(&b, &at))
            got.push_back({at, b});
        return got;
    }

    // The actions each 10 byte times apart, the bytes that came after each.
    std::vector<arrival> run(const std::vector<action> &actions)
    {
        std::vector<arrival> got;
        for (const action &a : actions) {
            act(a);
            for (const arrival &one : arrivals())
                got.push_back(one);
            now += 10 * BYTE_US;
        }
        return got;
    }

    std::filesystem::path folder;
    sim_options options{};
    uint64_t now = 0;
};

// The tester's byte begins on the line at START_US and is received a byte
// time later; the ECU's bytes come at the trace's delays from its start,
// never before it has been received, one after the other.
TEST_F(ReplayedEcu, PlaysTheEcusBytesAtTheTracesDelaysFromTheTestersByte)
{
    open("0 open\n"
         "6 settings 4800 8 N 1\n"
         "1000 out 01 sent\n"
         "3083 in 01 echo\n"
         "5000 in FE complement\n"
         "5100 in 77 byte\n"
         "7100 in 02 ecu\n"
         "9000 in 03 end\n"
         "9500 note ecu frame: title 02\n"
         "20000 out 10 sent\n"
         "20500 in 11 ecu\n"
         "20500 in 12 ecu\n"
         "31000 in 13 ecu\n");
    // The echo and the interface's own byte are not the ECU's: not played.
    EXPECT_EQ(run({{WRITE, 0x01}}), (std::vector<arrival>{
                                        {START_US + 4000, 0xFE},
                                        {START_US + 6100, 0x02},
                                        {START_US + 8000, 0x03},
                                    }));
    // Bytes the trace has sooner than the byte is received wait for it, and
    // two of one time go one after the other.
    const uint64_t second = now;
    EXPECT_EQ(run({{WRITE, 0x10}}), (std::vector<arrival>{
                                        {second + BYTE_US + 1, 0x11},
                                        {second + BYTE_US + 2, 0x12},
                                        {second + 11000, 0x13},
                                    }));
    EXPECT_STREQ(sim_replay_message(), "");
}

// The key bytes after the wake-up come at their delays from the break's
// end; ECU bytes at the trace's start that nobody asked for are not played.
TEST_F(ReplayedEcu, AnswersTheBreaksAndPurgesTheTraceHolds)
{
    open("0 open\n"
         "50 in 55 ecu\n"
         "100 break on\n"
         "200100 break off\n"
         "200200 purge 0C\n"
         "300000 in 55 ecu\n"
         "305000 in 01 ecu\n"
         "310000 out FE complement\n");
    const uint64_t purged = START_US + 2 * 10 * BYTE_US;
    EXPECT_EQ(run({{BREAK_ON, 0}, {BREAK_OFF, 0}, {PURGE, 0}, {WRITE, 0xFE}}), (std::vector<arrival>{
                                                                                   {purged + 99800, 0x55},
                                                                                   {purged + 104800, 0x01},
                                                                               }));
    EXPECT_STREQ(sim_replay_message(), "");
}

// Where no break crosses the line (a pseudo-terminal) the trace's breaks
// are passed over, and the tester's asked for nothing; a purge the trace
// does not hold next is no request to the ECU.
TEST_F(ReplayedEcu, PassesOverBreaksThatCannotBeSeenAndPurgesItDoesNotHold)
{
    const char trace[] = "100 break on\n"
                         "200100 break off\n"
                         "300000 out 33 sent\n"
                         "305000 in CC complement\n";
    struct seen_case {
        const char *name;
        bool breaks_seen;
        std::vector<action> actions;
    };
    const seen_case cases[] = {
        {"no breaks on the line", false, {{WRITE, 0x33}}},
        {"the tester's breaks unseen", false, {{BREAK_ON, 0}, {BREAK_OFF, 0}, {PURGE, 0}, {WRITE, 0x33}}},
        {"a purge not in the trace", true, {{BREAK_ON, 0}, {BREAK_OFF, 0}, {PURGE, 0}, {WRITE, 0x33}}},
    };
    for (const seen_case &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        open(trace, c.breaks_seen);
        const uint64_t written = START_US + (c.actions.size() - 1) * 10 * BYTE_US;
        EXPECT_EQ(run(c.actions), (std::vector<arrival>{{written + 5000, 0xCC}}));
        EXPECT_STREQ(sim_replay_message(), "");
    }
}

// The first request the trace does not hold is said, with the line of what
// the trace holds there, and the ECU says nothing more, whatever follows.
TEST_F(ReplayedEcu, ARequestTheTraceDoesNotHoldSilencesTheEcuAndIsSaid)
{
    const char trace[] = "0 open\n"
                         "1000 out 55 sent\n"
                         "5000 in AA complement\n"
                         "9000 break on\n"
                         "209000 break off\n"
                         "210000 purge 08\n"
                         "300000 out 01 sent\n"
                         "305000 in FE complement\n";
    struct refusal_case {
        const char *name;
        std::vector<action> actions;
        size_t answered;  // ECU bytes before it fell silent
        const char *message;
    };
    const refusal_case cases[] = {
        {"another byte",
         {{WRITE, 0x56}, {WRITE, 0x55}},
         0,
         "the tester sent byte 56 where line 3 of the trace holds byte 55: the ECU falls silent"},
        {"a byte one bit off",
         {{WRITE, 0x54}},
         0,
         "the tester sent byte 54 where line 3 of the trace holds byte 55: the ECU falls silent"},
        {"a break for a byte",
         {{BREAK_ON, 0}},
         0,
         "the tester sent break on where line 3 of the trace holds byte 55: the ECU falls silent"},
        {"a byte for a break",
         {{WRITE, 0x55}, {WRITE, 0x01}},
         1,
         "the tester sent byte 01 where line 5 of the trace holds break on: the ECU falls silent"},
        {"break off for break on",
         {{WRITE, 0x55}, {BREAK_OFF, 0}},
         1,
         "the tester sent break off where line 5 of the trace holds break on: the ECU falls silent"},
        {"a byte for a purge",
         {{WRITE, 0x55}, {BREAK_ON, 0}, {BREAK_OFF, 0}, {WRITE, 0x01}},
         1,
         "the tester sent byte 01 where line 7 of the trace holds purge: the ECU falls silent"},
        {"past the trace's end",
         {{WRITE, 0x55}, {BREAK_ON, 0}, {BREAK_OFF, 0}, {PURGE, 0}, {WRITE, 0x01}, {WRITE, 0x03}},
         2,
         "the tester sent byte 03, and the trace holds nothing more: the ECU falls silent"},
    };
    for (const refusal_case &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        open(trace);
        std::vector<action> actions = c.actions;
        // What the trace holds next would be played, were the ECU not silent.
        actions.push_back({WRITE, 0x01});
        EXPECT_EQ(run(actions).size(), c.answered);
        EXPECT_STREQ(sim_replay_message(), c.message);
    }
}

// A trace that cannot be played is refused at the open with its line, and
// nothing is played.
TEST_F(ReplayedEcu, RefusesATraceThatCannotBePlayed)
{
    const std::string header = std::string(TRACE_HEADER) + "\n";
    const std::string note = "1 note ";
    struct bad_case {
        const char *name;
        std::string text;
        const char *err;
    };
    const bad_case cases[] = {
        {"empty", "", "line 1: not a trace: the file is empty"},
        {"no header", "0 open\n", "line 1: not a trace: it does not start with '# corvane trace'"},
        {"a malformed line", header + "0 open\n2 out 5 sent\n", "line 3: no byte (two upper-case hex digits)"},
        {"a line too long", header + note + std::string(TRACE_LINE_SIZE - note.size(), 'x') + "\n",
         "line 2: longer than 219 characters"},
        {"a line too long at the end", header + "0 open\n" + note + std::string(300, 'x'),
         "line 3: longer than 219 characters"},
    };
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = put("bad.txt", c.text);
        char err[240] = "";
        EXPECT_FALSE(sim_replay_open(path.c_str(), true, err, sizeof err));
        EXPECT_STREQ(err, c.err);
        EXPECT_FALSE(sim_replay_on());
    }
    const std::string missing = (folder / "none.txt").string();
    char err[240] = "";
    EXPECT_FALSE(sim_replay_open(missing.c_str(), true, err, sizeof err));
    EXPECT_EQ(std::string(err), "cannot read the trace '" + missing + "': No such file or directory");

    // A line of 219 characters is whole, and the replay begins at the start.
    open(note + std::string(TRACE_LINE_SIZE - 1 - note.size(), 'x') + "\n2 out 42 sent\n3 in BD complement\n");
    EXPECT_EQ(run({{WRITE, 0x42}}), (std::vector<arrival>{{START_US + BYTE_US + 1, 0xBD}}));
}

}  // namespace
