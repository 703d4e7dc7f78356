// The trace's lines: every event read back as written, every malformed line
// refused with its number, and a trace file that never replaces one.
#include "platform/trace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/file-fake.h"

namespace {

TEST(TraceLines, EveryEventReadsBackAsWritten)
{
    const char *const lines[] = {
        "0 open",
        "17 close",
        "1200 out 55 sent",
        "1201 in 55 echo",
        "1202 in AA complement",
        "9 in 01 ecu",
        "9 out 03 end",
        "9 in FF byte",
        "2000000 timeout 1999870",
        "5 break on",
        "5 break off",
        "7 purge 0F",
        "6 settings 4800 8 N 1",
        "6 settings 10400 7 E 1.5",
        "6 settings 9600 8 S 2",
        "44 note in use by another program",
    };
    for (const char *line : lines) {
        SCOPED_TRACE(line);
        trace_event e;
        bool is_event = false;
        char why[120] = "";
        ASSERT_TRUE(trace_parse(line, strlen(line), &e, &is_event, why, sizeof why)) << why;
        ASSERT_TRUE(is_event);
        char again[TRACE_LINE_SIZE];
        trace_format(e, again, sizeof again);
        EXPECT_STREQ(again, line);
    }
}

TEST(TraceLines, MalformedLineRefusedWithItsNumber)
{
    struct bad_case {
        const char *trace;
        const char *why;
    };
    const std::string head = std::string(TRACE_HEADER) + "\n";
    const bad_case cases[] = {
        {"", "line 1: not a trace: the file is empty"},
        {"0 open\n", "line 1: not a trace: it does not start with '# corvane trace'"},
        {"x open", "line 2: no time in microseconds"},
        {"12", "line 2: no event after the time"},
        {"12 jump", "line 2: not an event"},
        {"1 open\n2 out 5 sent", "line 3: no byte"},
        {"2 out 5a sent", "line 2: no byte"},
        {"2 in 55", "line 2: the byte does not say what it is"},
        {"2 in 55 mine", "line 2: not a kind of byte"},
        {"2 in 55 ecu x", "line 2: more after the event"},
        {"2 break maybe", "line 2: a break neither on nor off"},
        {"2 timeout", "line 2: no time waited"},
        {"2 purge 123", "line 2: no purge flags"},
        {"2 settings 0 8 N 1", "line 2: no speed in baud"},
        {"2 settings 4800 9 N 1", "line 2: no data bits"},
        {"2 settings 4800 8 X 1", "line 2: no parity"},
        {"2 settings 4800 8 N 3", "line 2: no stop bits"},
        {"\n\n# note\n2 open\x01", "line 5: a byte that is not printable ASCII"},
        {"99999999999999999999 open", "line 2: no time in microseconds"},
    };
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.trace);
        const std::string text = c.trace[0] == '\0' || c.trace[0] == '0' ? c.trace : head + c.trace;
        size_t events = 0;
        char why[200] = "";
        EXPECT_FALSE(trace_check(text.data(), text.size(), &events, why, sizeof why));
        EXPECT_EQ(std::string(why).rfind(c.why, 0), 0u) << why;
    }
    const std::string long_line = head + "1 note " + std::string(TRACE_LINE_SIZE, 'x');
    size_t events = 0;
    char why[200] = "";
    EXPECT_FALSE(trace_check(long_line.data(), long_line.size(), &events, why, sizeof why));
    EXPECT_STREQ(why, "line 2: longer than 219 characters");
}

// Two of the writer's traces.
constexpr int FIRST = 0;
constexpr int SECOND = TRACE_WRITERS - 1;

TEST(TraceFile, NeverReplacesAFileAndStopsWhenTheDiskRefuses)
{
    fake_files_reset();
    fake_files_put("taken.txt", "mine");
    char message[200] = "";
    EXPECT_FALSE(trace_create(FIRST, "taken.txt", message, sizeof message));
    EXPECT_STREQ(message, "the trace file 'taken.txt' exists already; a trace never replaces a file");
    EXPECT_EQ(fake_files_content("taken.txt"), "mine");
    EXPECT_FALSE(trace_on(FIRST));

    ASSERT_TRUE(trace_create(FIRST, "t.txt", message, sizeof message)) << message;
    trace_event e{};
    e.type = TRACE_OPEN;
    trace_add(FIRST, e);
    // Held until the flush: no write in the middle of a pass.
    EXPECT_EQ(fake_files_content("t.txt"), std::string(TRACE_HEADER) + "\n");
    EXPECT_TRUE(trace_flush(FIRST));
    EXPECT_EQ(fake_files_content("t.txt"), std::string(TRACE_HEADER) + "\n0 open\n");

    fake_files_fail_write_from(1);
    trace_add(FIRST, e);
    EXPECT_FALSE(trace_flush(FIRST));
    EXPECT_FALSE(trace_on(FIRST));
    trace_close(FIRST);
    EXPECT_FALSE(fake_files_is_open("t.txt"));
}

TEST(TraceFile, AnEndingSignalKeepsTheLinesHeldOfBothTraces)
{
    fake_files_reset();
    char message[200] = "";
    trace_event e{};
    e.type = TRACE_BREAK;
    e.value = 1;
    const std::string one_event = std::string(TRACE_HEADER) + "\n0 break on\n";

    // Two traces open at once, each its own.
    ASSERT_TRUE(trace_create(FIRST, "killed.txt", message, sizeof message)) << message;
    ASSERT_TRUE(trace_create(SECOND, "sim.txt", message, sizeof message)) << message;
    trace_add(FIRST, e);
    e.value = 0;
    trace_add(SECOND, e);
    trace_add(SECOND, e);
    fake_files_end_by_signal();
    EXPECT_EQ(fake_files_content("killed.txt"), one_event);
    EXPECT_EQ(fake_files_content("sim.txt"), std::string(TRACE_HEADER) + "\n0 break off\n0 break off\n");
    trace_close(SECOND);
    EXPECT_TRUE(trace_on(FIRST));
    trace_close(FIRST);

    // Closed, the trace leaves the handler nothing to write.
    e.value = 1;
    ASSERT_TRUE(trace_create(FIRST, "closed.txt", message, sizeof message)) << message;
    trace_add(FIRST, e);
    trace_close(FIRST);
    fake_files_end_by_signal();
    EXPECT_EQ(fake_files_content("closed.txt"), one_event);
}

}  // namespace
