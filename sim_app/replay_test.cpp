// A pass log played back through the simulated ECU, driven by a small tester
// that makes the console's passes on explicit times: which row each pass is
// served, what the fault memory holds along the log, a new wake-up, and the
// logs that cannot be played.
#include "sim_app/replay.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "log/log_test_support.h"
#include "sim/sim.h"
#include "sim/sim_test_support.h"

namespace {

// Row n's RAM bytes: n in the first byte of each area, so a reply names its
// row.
test_pass numbered_row(int n, int64_t ms)
{
    test_pass p;
    p.pass = n;
    p.ms = ms;
    for (size_t i = 0; i < sizeof p.ram_2000; ++i)
        p.ram_2000[i] = static_cast<uint8_t>(n + i);
    for (size_t i = 0; i < sizeof p.ram_2010; ++i)
        p.ram_2010[i] = static_cast<uint8_t>(0x80 + n + i);
    test_values_from_ram(&p);
    return p;
}

std::string log_of(const std::vector<test_pass> &rows)
{
    std::string text = test_log_header();
    for (const test_pass &p : rows)
        text += test_log_row(p);
    return text;
}

// Rows 1 to n, `spacing_ms` apart.
std::vector<test_pass> numbered_rows(int n, int64_t spacing_ms = 100)
{
    std::vector<test_pass> rows;
    for (int i = 1; i <= n; ++i)
        rows.push_back(numbered_row(i, (i - 1) * spacing_ms));
    return rows;
}

struct record {
    uint8_t code, status, aux1, aux2, count;
};

std::string text_of(const std::vector<record> &records)
{
    if (records.empty())
        return "none";
    std::string text;
    for (const record &r : records) {
        char one[32];
        snprintf(one, sizeof one, "%s%02X:%02X:%02X:%02X:%u", text.empty() ? "" : " ", r.code, r.status, r.aux1, r.aux2,
                 r.count);
        text += one;
    }
    return text;
}

// The tester of the simulator's tests on corvane-sim's line: no echo, no
// delays, a purge for the wake-up, the replay polled around every byte. The
// ECU must answer every byte with what the console expects.
class Replay : public SimTester {
protected:
    Replay() { now = 1000 * MS; }

    void SetUp() override
    {
        SimTester::SetUp();
        sim_zero_delays(&options);
        options.echo = false;
        options.purge_wakes = true;
        options.engine_model = false;
        sim_reset(&options, now);
    }
    void TearDown() override
    {
        replay_close();
        EXPECT_EQ(unanswered, 0u) << "reads the ECU left unanswered";
        EXPECT_EQ(wrong_answers, 0u) << "complements from the ECU that were not";
    }

    void around_tester_action() override { polls_ok &= replay_poll(now); }

    void open(const std::string &text, bool fast = false)
    {
        log_text = text;
        char message[REPLAY_MESSAGE_SIZE];
        ASSERT_TRUE(replay_open_memory(log_text.data(), log_text.size(), fast, message, sizeof message)) << message;
    }

    // The purge that stands for the address, the key bytes and the
    // identification.
    void wake()
    {
        std::vector<uint8_t> keys = wake_by_purge();
        EXPECT_FALSE(keys.empty());
        if (!keys.empty()) {
            EXPECT_EQ(keys[0], 0x55);
        }
        identification();
    }

    // The RAM bytes of a read-RAM reply.
    std::vector<uint8_t> ram_bytes(uint8_t count, uint16_t address)
    {
        std::vector<uint8_t> reply = read_ram(count, address);
        EXPECT_EQ(reply.size(), count + 4u);
        if (reply.size() < 4)
            return {};
        return std::vector<uint8_t>(reply.begin() + 3, reply.end() - 1);
    }

    // One pass at `at` (or now, if later); returns the row its replies came
    // from, 0 when the two replies are not both one row's.
    int pass(uint64_t at = 0)
    {
        if (at > now)
            now = at;
        std::vector<uint8_t> a = ram_bytes(10, 0x2000);
        std::vector<uint8_t> b = ram_bytes(7, 0x2010);
        int row = a.empty() ? 0 : a[0];
        test_pass expected = numbered_row(row, 0);
        if (a != std::vector<uint8_t>(expected.ram_2000, expected.ram_2000 + 10) ||
            b != std::vector<uint8_t>(expected.ram_2010, expected.ram_2010 + 7))
            return 0;
        return row;
    }

    // The records of a fault read.
    std::vector<record> fault_records()
    {
        std::vector<record> records;
        for (const std::vector<uint8_t> &frame : read_faults())
            if (frame.size() > 2 && frame[2] == SIM_TITLE_FAULTS)
                for (size_t at = 3; at + 5 < frame.size(); at += 5)
                    records.push_back({frame[at], frame[at + 1], frame[at + 2], frame[at + 3], frame[at + 4]});
        return records;
    }

    std::string log_text;
    bool polls_ok = true;
};

TEST_F(Replay, FastServesEveryRowToOnePassInOrderThenHoldsTheLast)
{
    open(log_of(numbered_rows(5)), true);
    EXPECT_EQ(replay_get_stats().rows, 5);
    wake();
    std::vector<int> rows;
    for (int i = 0; i < 8; ++i)
        rows.push_back(pass());
    EXPECT_EQ(rows, (std::vector<int>{1, 2, 3, 4, 5, 5, 5, 5}));
    EXPECT_EQ(replay_get_stats().row, 5);
    EXPECT_STREQ(replay_warning(), "");
    EXPECT_TRUE(polls_ok);
    EXPECT_EQ(sim_protocol_errors(), 0u) << sim_last_protocol_error();
}

// The rows' times after the first, the passes' times after the first, and
// the row each pass must be served.
struct pace_case {
    const char *name;
    std::vector<int64_t> row_ms;
    std::vector<uint64_t> pass_ms;
    std::vector<int> rows;
};

TEST_F(Replay, AtTheLogsPaceNoRowComesBeforeItsTimeAndNoneIsLeftOut)
{
    const pace_case cases[] = {
        {"a console twice as fast sees each row twice", {0, 100, 200}, {0, 50, 100, 150, 200, 250}, {1, 1, 2, 2, 3, 3}},
        {"a pass a millisecond early gets the row before", {0, 100, 200}, {0, 99, 100, 199, 200}, {1, 1, 2, 2, 3}},
        {"a slow console still sees every row", {0, 10, 20, 30}, {0, 500, 1000, 1500, 2000}, {1, 2, 3, 4, 4}},
        {"rows of the same time follow pass by pass", {0, 0, 0, 300}, {0, 1, 2, 3, 299, 300}, {1, 2, 3, 3, 3, 4}},
        {"the log's first ms is not zero", {5000, 5100}, {0, 99, 100}, {1, 1, 2}},
    };
    for (const pace_case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        std::vector<test_pass> rows;
        for (size_t i = 0; i < c.row_ms.size(); ++i)
            rows.push_back(numbered_row(static_cast<int>(i + 1), c.row_ms[i]));
        open(log_of(rows));
        // The wake-up takes its time; the clock of the pace starts at the
        // first pass.
        now += 7 * MS;
        wake();
        uint64_t start = now + 3 * MS;
        std::vector<int> served;
        for (uint64_t at : c.pass_ms)
            served.push_back(pass(start + at * MS));
        EXPECT_EQ(served, c.rows);
        EXPECT_TRUE(polls_ok);
        replay_close();
    }
}

TEST_F(Replay, FaultMemoryHoldsWhatTheLatestRowServedReadAndWhatAClearLeft)
{
    std::vector<test_pass> rows = numbered_rows(30);
    rows[4].faults = "1C:04:9A:0B:3 05:00:FF:01:70";  // the log's first fault read; aux bytes sent as recorded
    rows[11].cleared = true;
    rows[14].faults = "2D:08:00:00:70";
    rows[19].faults = "none";
    rows[24].cleared = true;
    rows[24].faults = "E1:02:00:00:64";  // read after the clear
    open(log_of(rows), true);
    wake();
    const std::vector<record> first = {{0x1C, 0x04, 0x9A, 0x0B, 3}, {0x05, 0x00, 0xFF, 0x01, 70}};
    const std::vector<record> later = {{0x2D, 0x08, 0, 0, 70}};
    const std::vector<record> after_clear = {{0xE1, 0x02, 0, 0, 64}};
    // After the pass of each row: what a fault read then finds.
    const struct {
        int row;
        std::vector<record> found;
    } expected[] = {
        {1, first},  {4, first},  {5, first}, {11, first}, {12, {}},          {14, {}},
        {15, later}, {19, later}, {20, {}},   {24, {}},    {25, after_clear}, {30, after_clear},
    };
    size_t next = 0;
    for (int row = 1; row <= 30; ++row) {
        ASSERT_EQ(pass(), row);
        if (next < sizeof expected / sizeof expected[0] && expected[next].row == row) {
            EXPECT_EQ(text_of(fault_records()), text_of(expected[next].found)) << "after row " << row;
            ++next;
        }
    }
    // The last row stays, and so does its memory, pass after pass.
    EXPECT_EQ(pass(), 30);
    EXPECT_EQ(text_of(fault_records()), text_of(after_clear));
    EXPECT_EQ(sim_protocol_errors(), 0u) << sim_last_protocol_error();
}

TEST_F(Replay, ClearOfTheConsoleHoldsUntilTheLogsNextFaultRead)
{
    std::vector<test_pass> rows = numbered_rows(6);
    rows[0].faults = "1C:04:00:00:3";
    rows[4].faults = "0D:00:00:00:80";
    open(log_of(rows), true);
    wake();
    pass();
    pass();
    send_frame(0x05);
    EXPECT_EQ(receive_frame()[2], SIM_TITLE_ACK);
    EXPECT_EQ(pass(), 3);
    EXPECT_EQ(text_of(fault_records()), "none");
    EXPECT_EQ(pass(), 4);
    EXPECT_EQ(pass(), 5);
    EXPECT_EQ(text_of(fault_records()), "0D:00:00:00:80");
}

TEST_F(Replay, EveryWakeUpStartsTheLogAgainAndItsPace)
{
    std::vector<test_pass> rows = numbered_rows(4, 100);
    rows[2].faults = "1C:04:00:00:3";
    rows[3].cleared = true;
    open(log_of(rows));
    wake();
    uint64_t start = now;
    EXPECT_EQ(pass(start), 1);
    EXPECT_EQ(pass(start + 100 * MS), 2);
    EXPECT_EQ(pass(start + 200 * MS), 3);
    EXPECT_EQ(pass(start + 300 * MS), 4);
    EXPECT_EQ(text_of(fault_records()), "none");

    now += 5000 * MS;
    counter = 0;
    wake();
    EXPECT_EQ(replay_get_stats().row, 1);
    EXPECT_EQ(text_of(fault_records()), "1C:04:00:00:3");  // as the log's first read found it
    start = now;
    EXPECT_EQ(pass(start), 1);
    EXPECT_EQ(pass(start + 99 * MS), 1);
    EXPECT_EQ(pass(start + 100 * MS), 2);
    EXPECT_TRUE(polls_ok);
    EXPECT_EQ(sim_protocol_errors(), 0u) << sim_last_protocol_error();
}

TEST_F(Replay, LogsThatCannotBePlayedSayWhereAndACutLastLineIsLeftOut)
{
    const std::string header = test_log_header();
    const std::string row1 = test_log_row(numbered_row(1, 0));
    const std::string row2 = test_log_row(numbered_row(2, 100));
    std::string bad_ms = row2;
    bad_ms.replace(bad_ms.find(",100,"), 5, ",1x0,");
    const struct {
        const char *name;
        std::string text;
        const char *message;  // null: it plays
    } cases[] = {
        {"nothing at all", "", "line 1: no header: the log is empty"},
        {"the header alone", header, "no row to play back after the header"},
        {"the header and a cut row", header + row1.substr(0, 40), "no row to play back after the header"},
        {"a bad field", header + row1 + bad_ms, "line 3: ms is \"1x0\", not a whole number"},
        {"not a log", "a,b,c\r\n", "line 1 is not the header of a pass log: field 1 is \"a\", not \"time\""},
        {"a cut last row", header + row1 + row2.substr(0, 60), nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        char message[REPLAY_MESSAGE_SIZE] = "";
        bool opened = replay_open_memory(c.text.data(), c.text.size(), true, message, sizeof message);
        EXPECT_EQ(opened, c.message == nullptr) << message;
        if (c.message != nullptr) {
            EXPECT_STREQ(message, c.message);
        }
        replay_close();
    }

    // The cut row is never served: the row before it is the last.
    open(header + row1 + row2.substr(0, 60), true);
    EXPECT_STREQ(replay_warning(), "line 3 is cut short (no line end): skipped");
    EXPECT_EQ(replay_get_stats().rows, 1);
    wake();
    EXPECT_EQ(pass(), 1);
    EXPECT_EQ(pass(), 1);
}

TEST_F(Replay, LogChangedSinceItWasOpenedHoldsTheRowAndSaysSoOnce)
{
    FILE *file = tmpfile();
    ASSERT_NE(file, nullptr);
    const std::string text = log_of(numbered_rows(4));
    ASSERT_EQ(fwrite(text.data(), 1, text.size(), file), text.size());
    char message[REPLAY_MESSAGE_SIZE];
    ASSERT_TRUE(replay_open_file(file, true, message, sizeof message)) << message;
    // Row 3 is spoiled before the console wakes the ECU.
    const std::string row3 = test_log_row(numbered_row(3, 200));
    ASSERT_EQ(fseek(file, static_cast<long>(text.find(row3) + 30), SEEK_SET), 0);
    ASSERT_EQ(fputc('x', file), 'x');
    ASSERT_EQ(fflush(file), 0);

    wake();
    EXPECT_TRUE(polls_ok);
    // Row 3 is read ahead as row 2 comes in, once pass 1 is over.
    EXPECT_EQ(pass(), 1);
    EXPECT_FALSE(polls_ok);
    EXPECT_NE(std::string(replay_message()).find("line 4: "), std::string::npos) << replay_message();
    polls_ok = true;
    EXPECT_EQ(pass(), 2);
    EXPECT_EQ(pass(), 2);
    EXPECT_TRUE(polls_ok);
    replay_close();
    fclose(file);
}

}  // namespace
