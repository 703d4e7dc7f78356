// The ECU's side of a recorded trace, played back on its own: what it hands
// the ECU after each of the tester's events it matches, and where it stops.
#include "sim/trace_replay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/trace.h"
#include "tools/named_pipe.h"
#include "tools/scratch_folder.h"

namespace {

// An ECU byte as the replay hands it over.
struct replayed {
    uint64_t at_us;
    uint8_t byte;
    trace_kind kind;
    bool operator==(const replayed &o) const { return at_us == o.at_us && byte == o.byte && kind == o.kind; }
};

void PrintTo(const replayed &r, std::ostream *out)
{
    *out << r.at_us << " " << std::hex << int{r.byte} << " " << trace_kind_name(r.kind);
}

class TraceReplay : public ::testing::Test {
protected:
    void SetUp() override { folder = make_scratch_folder("corvane-replay"); }
    void TearDown() override
    {
        sim_replay_close();
        std::filesystem::remove_all(folder);
    }

    // Opens a trace of these lines under the header.
    bool open(const std::string &events, bool breaks_seen = true)
    {
        const std::string path = (folder / "drive.trace").string();
        std::ofstream(path, std::ios::binary) << TRACE_HEADER << "\n" << events;
        return sim_replay_open(path.c_str(), breaks_seen, why, sizeof why);
    }

    // Everything the replay hands over after the tester's last event.
    static std::vector<replayed> handed()
    {
        std::vector<replayed> bytes;
        replayed r{};
        while (sim_replay_ecu_byte(&r.at_us, &r.byte, &r.kind))
            bytes.push_back(r);
        return bytes;
    }

    std::filesystem::path folder;
    char why[200] = "";
};

// The wake-up's answer and a complement: each ECU byte at its delay in the
// trace from the tester's event, counted from the event on the line; none
// before the tester's byte has been received, none at the time of the one
// before it. The interface's echo is not the ECU's.
TEST_F(TraceReplay, HandsTheEcuBytesAfterEachEventAtTheirDelays)
{
    ASSERT_TRUE(open("1 open\n"
                     "1000 break on\n"
                     "201000 break off\n"
                     "261000 in 55 ecu\n"
                     "261000 in 01 ecu\n"
                     "268000 in 8A ecu\n"
                     "300000 out 75 complement\n"
                     "302000 in 75 echo\n"
                     "300500 in EE complement\n"
                     "310000 in 03 end\n"))
        << why;
    sim_replay_tester(TRACE_BREAK, 1, 5000, 5000);
    EXPECT_TRUE(handed().empty());
    sim_replay_tester(TRACE_BREAK, 0, 205000, 205000);
    EXPECT_EQ(handed(),
              (std::vector<replayed>{{265000, 0x55, TRACE_ECU}, {265001, 0x01, TRACE_ECU}, {272000, 0x8A, TRACE_ECU}}));
    sim_replay_tester(TRACE_OUT, 0x75, 400000, 402083);
    EXPECT_EQ(handed(), (std::vector<replayed>{{402084, 0xEE, TRACE_COMPLEMENT}, {410000, 0x03, TRACE_END}}));
    EXPECT_STREQ(sim_replay_message(), "");
    // Past the last event the ECU has nothing more to say.
    sim_replay_tester(TRACE_OUT, 0x10, 500000, 502083);
    EXPECT_TRUE(handed().empty());
    EXPECT_STREQ(sim_replay_message(),
                 "the tester sent byte 10, and the trace holds nothing more: the ECU falls silent");
}

// A tester that does what the trace does not hold stops the replay where
// it went astray; nothing is handed over from then on.
TEST_F(TraceReplay, StopsWhereTheTesterDoesWhatTheTraceDoesNotHold)
{
    ASSERT_TRUE(open("1 open\n"
                     "1000 out 10 byte\n"
                     "3000 in 55 ecu\n"
                     "5000 out 20 sent\n"
                     "7000 in DF complement\n"))
        << why;
    sim_replay_tester(TRACE_OUT, 0x10, 0, 2083);
    EXPECT_EQ(handed().size(), 1u);
    sim_replay_tester(TRACE_OUT, 0x21, 10000, 12083);
    EXPECT_TRUE(handed().empty());
    EXPECT_STREQ(sim_replay_message(),
                 "the tester sent byte 21 where line 5 of the trace holds byte 20: the ECU falls silent");
    sim_replay_tester(TRACE_OUT, 0x20, 20000, 22083);
    EXPECT_TRUE(handed().empty());
}

// What the tester may do that the trace need not hold: a purge it does not
// hold next, and, where the simulator sees no break, the breaks.
TEST_F(TraceReplay, LetsByAPurgeItDoesNotHoldAndBreaksItCannotSee)
{
    ASSERT_TRUE(open("1 open\n"
                     "1000 break on\n"
                     "201000 break off\n"
                     "202000 out 10 byte\n"
                     "204000 in 55 ecu\n",
                     false))
        << why;
    sim_replay_tester(TRACE_PURGE, 0x0F, 0, 0);
    sim_replay_tester(TRACE_BREAK, 1, 100, 100);
    sim_replay_tester(TRACE_OUT, 0x10, 1000, 3083);
    EXPECT_EQ(handed(), (std::vector<replayed>{{3084, 0x55, TRACE_ECU}}));
    EXPECT_STREQ(sim_replay_message(), "");
}

// A trace that cannot be played is refused at the open with its line.
TEST_F(TraceReplay, RefusesATraceThatDoesNotRead)
{
    struct refusal_case {
        std::string text;  // the whole file
        const char *why;
    };
    const refusal_case cases[] = {
        {"", "line 1: not a trace: the file is empty"},
        {"1 open\n", "line 1: not a trace: it does not start with '# corvane trace'"},
        {std::string(TRACE_HEADER) + "\n1 open\n2 out 1G byte\n", "line 3: "},
    };
    for (const refusal_case &c : cases) {
        SCOPED_TRACE(c.why);
        const std::string path = (folder / "bad.trace").string();
        std::ofstream(path, std::ios::binary) << c.text;
        EXPECT_FALSE(sim_replay_open(path.c_str(), true, why, sizeof why));
        EXPECT_EQ(std::string(why).rfind(c.why, 0), 0u) << why;
        EXPECT_FALSE(sim_replay_on());
    }
    const std::string absent = (folder / "absent.trace").string();
    EXPECT_FALSE(sim_replay_open(absent.c_str(), true, why, sizeof why));
    EXPECT_EQ(std::string(why), "cannot read the trace '" + absent + "': No such file or directory");
    // A line that a NUL byte would cut short reads as the bytes it holds.
    const std::string nul = std::string(TRACE_HEADER) + "\n1 open\n2 out 10 byte" + std::string(1, '\0') + "x\n";
    const std::string path = (folder / "zero-in-a-line.trace").string();
    std::ofstream(path, std::ios::binary) << nul;
    EXPECT_FALSE(sim_replay_open(path.c_str(), true, why, sizeof why));
    EXPECT_STREQ(why, "line 3: a byte that is not printable ASCII");
}

// A trace still being written is played as far as it went at the open:
// what comes after is not the drive that was checked.
TEST_F(TraceReplay, PlaysWhatTheFileHeldAtTheOpen)
{
    ASSERT_TRUE(open("1 open\n"
                     "1000 out 10 byte\n"
                     "3000 in 55 ecu\n"))
        << why;
    std::ofstream((folder / "drive.trace").string(), std::ios::binary | std::ios::app) << "5000 out 20 sent\n"
                                                                                          "7000 in DF complement\n";
    sim_replay_tester(TRACE_OUT, 0x10, 0, 2083);
    EXPECT_EQ(handed(), (std::vector<replayed>{{2084, 0x55, TRACE_ECU}}));
    sim_replay_tester(TRACE_OUT, 0x20, 10000, 12083);
    EXPECT_TRUE(handed().empty());
    EXPECT_STREQ(sim_replay_message(),
                 "the tester sent byte 20, and the trace holds nothing more: the ECU falls silent");
}

#ifndef _WIN32
// What would hold the start or never end is refused at once, before a byte
// of it is read: a named pipe nobody writes, a link whose file is gone, a
// file larger than any drive's trace (a sparse one here).
TEST_F(TraceReplay, RefusesWhatIsNoFileThatEnds)
{
    const std::string pipe = (folder / "pipe.trace").string();
    ASSERT_TRUE(make_named_pipe(pipe));
    const std::string link = (folder / "gone.trace").string();
    std::filesystem::create_symlink(folder / "removed", link);
    const std::string large = (folder / "large.trace").string();
    std::ofstream(large, std::ios::binary) << TRACE_HEADER << "\n";
    std::filesystem::resize_file(large, 4000000001);
    const std::pair<std::string, const char *> cases[] = {
        {pipe, "it is a named pipe, not a file"}, {link, "it is a symbolic link that leads nowhere"},
        {folder.string(), "it is a folder"},      {"/dev/null", "it is a device, not a file"},
        {large, "too large: more than 4000 MB"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_FALSE(sim_replay_open(c.first.c_str(), true, why, sizeof why));
        EXPECT_EQ(std::string(why), "cannot read the trace '" + c.first + "': " + c.second);
        EXPECT_FALSE(sim_replay_on());
    }
}
#endif

}  // namespace
