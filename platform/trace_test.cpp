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
        "6 settings 1200 6 O 1",
        "6 settings 300 5 M 2",
        "6 settings 4000000 8 N 1",
        "44 note in use by another program",
        "45 note the last printable bytes: { | } ~",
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
        {"2 settings 4000001 8 N 1", "line 2: a speed too large (at most 4000000 baud)"},
        {"2 settings 99999999999999999999 8 N 1", "line 2: a speed too large"},
        {"2 timeout 99999999999999999999", "line 2: a time waited too large (at most 19 digits)"},
        {"2 settings", "line 2: no speed in baud"},
        {"2 settings 4800 9 N 1", "line 2: no data bits"},
        {"2 settings 4800 4 N 1", "line 2: no data bits"},
        {"2 settings 4800", "line 2: no data bits"},
        {"2 settings 4800 8 X 1", "line 2: no parity"},
        {"2 settings 4800 8", "line 2: no parity"},
        {"2 settings 4800 8 N 3", "line 2: no stop bits"},
        {"2 settings 4800 8 N", "line 2: no stop bits"},
        {"\n\n# note\n2 open\x01", "line 5: a byte that is not printable ASCII"},
        {"2 note del\x7f", "line 2: a byte that is not printable ASCII"},
        {"99999999999999999999 open", "line 2: a time too large (at most 19 digits)"},
        {"10000000000000000000 open", "line 2: a time too large (at most 19 digits)"},
        {"9999999999999999999x open", "line 2: no time in microseconds"},
    };
    for (const bad_case &c : cases) {
        SCOPED_TRACE(c.trace);
        const std::string text = c.trace[0] == '\0' || c.trace[0] == '0' ? c.trace : head + c.trace;
        size_t events = 0;
        char why[200] = "";
        EXPECT_FALSE(trace_check(text.data(), text.size(), &events, why, sizeof why));
        EXPECT_EQ(std::string(why).rfind(c.why, 0), 0u) << why;
    }
    // A line is at most 219 characters, its newline not counted.
    const std::string note = "1 note ";
    for (size_t length : {TRACE_LINE_SIZE, TRACE_LINE_SIZE + 7}) {
        SCOPED_TRACE(length);
        const std::string long_line = head + note + std::string(length - note.size(), 'x') + "\n";
        size_t events = 0;
        char why[200] = "";
        EXPECT_FALSE(trace_check(long_line.data(), long_line.size(), &events, why, sizeof why));
        EXPECT_STREQ(why, "line 2: longer than 219 characters");
    }
    const std::string longest = head + note + std::string(TRACE_LINE_SIZE - 1 - note.size(), 'x') + "\n";
    size_t events = 0;
    char why[200] = "";
    EXPECT_TRUE(trace_check(longest.data(), longest.size(), &events, why, sizeof why)) << why;
}

// Blank lines and comments are no events; a trace's last line may lack its
// newline.
TEST(TraceLines, CountsTheEventsAndNotTheComments)
{
    const std::string text =
        std::string(TRACE_HEADER) + "\n\n# a comment\n0 open\n\n5 break on\n# 6 break off\n7 close";
    size_t events = 99;
    char why[200] = "";
    ASSERT_TRUE(trace_check(text.data(), text.size(), &events, why, sizeof why)) << why;
    EXPECT_EQ(events, 3u);
    for (const char *line : {"", "# 6 break off", "#"}) {
        SCOPED_TRACE(line);
        trace_event e;
        bool is_event = true;
        ASSERT_TRUE(trace_parse(line, strlen(line), &e, &is_event, why, sizeof why));
        EXPECT_FALSE(is_event);
    }
}

// A note longer than an event holds is kept to its first 159 characters,
// and written back so; what is not printable ASCII is written as '?'.
TEST(TraceLines, ANoteIsKeptToWhatAnEventHolds)
{
    const std::string text(200, 'n');
    const std::string line = "3 note " + text;
    trace_event e;
    bool is_event = false;
    char why[120] = "";
    ASSERT_TRUE(trace_parse(line.data(), line.size(), &e, &is_event, why, sizeof why)) << why;
    EXPECT_EQ(std::string(e.text), text.substr(0, TRACE_TEXT_SIZE - 1));
    char again[TRACE_LINE_SIZE];
    EXPECT_EQ(trace_format(e, again, sizeof again), 7 + TRACE_TEXT_SIZE - 1);
    EXPECT_EQ(std::string(again), line.substr(0, 7 + TRACE_TEXT_SIZE - 1));

    trace_event note{};
    note.type = TRACE_NOTE;
    snprintf(note.text, sizeof note.text, "%s", "tab\there\x1b[2J\xc3\xa9");
    trace_format(note, again, sizeof again);
    EXPECT_STREQ(again, "0 note tab?here?[2J??");
}

// Into a buffer too small for the line: as much of the line as fits and its
// length, nothing past the buffer.
TEST(TraceLines, ALineCutToTheBufferIsItsStart)
{
    const char *const lines[] = {"123456 out 55 sent", "7 settings 10400 7 E 1.5", "2000000 timeout 1999870",
                                 "44 note in use by another program"};
    for (const char *line : lines) {
        trace_event e;
        bool is_event = false;
        char why[120] = "";
        ASSERT_TRUE(trace_parse(line, strlen(line), &e, &is_event, why, sizeof why)) << why;
        for (size_t size = 1; size <= strlen(line) + 1; ++size) {
            SCOPED_TRACE(std::string(line) + ", " + std::to_string(size) + " bytes");
            char text[TRACE_LINE_SIZE];
            memset(text, '#', sizeof text);
            const size_t length = trace_format(e, text, size);
            EXPECT_EQ(text[size], '#') << "written past the buffer";
            ASSERT_LT(length, size);
            EXPECT_EQ(std::string(text, length), std::string(line).substr(0, length));
        }
    }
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
    EXPECT_EQ(fake_files_folder_syncs(""), 1u) << "the new name is on the disk";
    trace_event e{};
    e.type = TRACE_OPEN;
    trace_add(FIRST, e);
    // Held until the flush: no write in the middle of a pass.
    EXPECT_EQ(fake_files_content("t.txt"), std::string(TRACE_HEADER) + "\n");
    EXPECT_TRUE(trace_flush(FIRST));
    EXPECT_EQ(fake_files_content("t.txt"), std::string(TRACE_HEADER) + "\n0 open\n");

    EXPECT_STREQ(trace_stop_reason(FIRST), "");
    fake_files_fail_write_from(1);
    trace_add(FIRST, e);
    EXPECT_FALSE(trace_flush(FIRST));
    EXPECT_FALSE(trace_on(FIRST));
    EXPECT_STREQ(trace_stop_reason(FIRST), "Input/output error");
    trace_close(FIRST);
    EXPECT_FALSE(fake_files_is_open("t.txt"));
    EXPECT_STREQ(trace_stop_reason(FIRST), "Input/output error") << "kept after the close";

    // A trace whose first line the disk refuses is no trace: no file is left.
    EXPECT_FALSE(trace_create(FIRST, "refused.txt", message, sizeof message));
    EXPECT_STREQ(message, "cannot write the trace file 'refused.txt': Input/output error");
    EXPECT_FALSE(fake_files_exists("refused.txt"));
    EXPECT_FALSE(trace_on(FIRST));
    fake_files_fail_write_from(0);
    ASSERT_TRUE(trace_create(FIRST, "again.txt", message, sizeof message)) << message;
    EXPECT_STREQ(trace_stop_reason(FIRST), "") << "a new trace, nothing stopped";
    trace_close(FIRST);
}

// A disk that fills in the middle of a write: the trace stops with the
// system's reason, wherever the disk ran out (at a flush, at a full buffer,
// at the close), and its file ends on the last whole line that went in, so
// that it reads back as a trace.
TEST(TraceFile, AFullDiskEndsTheFileOnAWholeLine)
{
    enum stop_at { AT_FLUSH, AT_FULL_BUFFER, AT_CLOSE };
    for (stop_at at : {AT_FLUSH, AT_FULL_BUFFER, AT_CLOSE}) {
        SCOPED_TRACE(at);
        fake_files_reset();
        char message[200] = "";
        ASSERT_TRUE(trace_create(FIRST, "full.txt", message, sizeof message)) << message;
        const size_t header = fake_files_content("full.txt").size();
        // Room for the header and some lines and a half.
        fake_files_set_capacity(header + 1000);
        trace_event e{};
        e.type = TRACE_OUT;
        e.kind = TRACE_SENT;
        // "N out 55 sent": of 16 to 18 bytes, some 60 lines in the room.
        const int lines = at == AT_FULL_BUFFER ? 3000 : 200;
        for (int i = 0; i < lines; ++i, ++e.at_us)
            trace_add(FIRST, e);
        if (at == AT_FLUSH) {
            EXPECT_FALSE(trace_flush(FIRST));
        }
        trace_close(FIRST);
        EXPECT_STREQ(trace_stop_reason(FIRST), "No space left on device");
        const std::string text = fake_files_content("full.txt");
        EXPECT_GT(text.size(), header + 900) << "the whole lines that went in are kept";
        EXPECT_LE(text.size(), header + 1000);
        ASSERT_EQ(text.back(), '\n') << "the last line is cut short";
        size_t events = 0;
        char why[200] = "";
        EXPECT_TRUE(trace_check(text.data(), text.size(), &events, why, sizeof why)) << why;
    }
}

// A signal that ends the run just as the file has taken the lines, before
// the writer has counted them written: the handler finds nothing left to
// write, and no line stands in the file twice.
TEST(TraceFile, ASignalAsTheLinesGoOutWritesThemOnce)
{
    fake_files_reset();
    char message[200] = "";
    ASSERT_TRUE(trace_create(FIRST, "ended.txt", message, sizeof message)) << message;
    fake_files_set_write_hook([](const std::string &, const char *, size_t) { fake_files_end_by_signal(); });
    trace_event e{};
    e.type = TRACE_BREAK;
    e.value = 1;
    trace_add(FIRST, e);
    trace_flush(FIRST);
    fake_files_set_write_hook(nullptr);
    EXPECT_EQ(fake_files_content("ended.txt"), std::string(TRACE_HEADER) + "\n0 break on\n");
    trace_close(FIRST);
}

// A trace made anew while one is written closes the first with its lines;
// the path in a message is shown as harmless text.
TEST(TraceFile, ANewTraceClosesTheOneBeforeAndPathsAreShown)
{
    fake_files_reset();
    char message[200] = "";
    trace_event e{};
    e.type = TRACE_CLOSE;
    e.at_us = 9;
    ASSERT_TRUE(trace_create(FIRST, "first.txt", message, sizeof message)) << message;
    trace_add(FIRST, e);
    ASSERT_TRUE(trace_create(FIRST, "second.txt", message, sizeof message)) << message;
    EXPECT_EQ(fake_files_content("first.txt"), std::string(TRACE_HEADER) + "\n9 close\n");
    EXPECT_FALSE(fake_files_is_open("first.txt"));
    trace_close(FIRST);

    fake_files_put("\x1b[2Jtaken.txt", "mine");
    EXPECT_FALSE(trace_create(FIRST, "\x1b[2Jtaken.txt", message, sizeof message));
    EXPECT_STREQ(message, "the trace file '?[2Jtaken.txt' exists already; a trace never replaces a file");

    // A long path keeps its start and its name, and the reason stays whole.
    const std::string long_path = "/media/usb/" + std::string(300, 't') + "/run.trace";
    char long_message[300] = "";
    EXPECT_FALSE(trace_create(FIRST, long_path.c_str(), long_message, sizeof long_message));
    EXPECT_EQ(std::string(long_message), "cannot create the trace file '/media/usb/" + std::string(28, 't') + "..." +
                                             std::string(68, 't') + "/run.trace': No such file or directory");
}

// The writer holds whole lines in a buffer of 32768 bytes and hands it to
// the file when the next line does not fit: a line whose newline is the
// buffer's last byte is held with the others, one a byte longer goes to a
// fresh buffer; every line reaches the file whole and in order.
TEST(TraceFile, ALineThatEndsAtTheBuffersEndIsHeldWhole)
{
    constexpr size_t HELD = 32768;
    const std::string head = std::string(TRACE_HEADER) + "\n";
    for (size_t past : {0, 1}) {
        SCOPED_TRACE(past == 0 ? "ends at the buffer's end" : "one byte past it");
        fake_files_reset();
        char message[200] = "";
        ASSERT_TRUE(trace_create(FIRST, "full.txt", message, sizeof message)) << message;
        // Notes of 100 bytes a line, then one that ends where `past` says.
        trace_event e{};
        e.type = TRACE_NOTE;
        auto add_note = [&](size_t line_length) {
            const std::string text(line_length - strlen("0 note \n"), 'n');
            snprintf(e.text, sizeof e.text, "%s", text.c_str());
            trace_add(FIRST, e);
            return "0 note " + text + "\n";
        };
        std::string lines;
        while (HELD - lines.size() > 150)
            lines += add_note(100);
        const std::string last = add_note(HELD - lines.size() + past);
        const std::string before_close = past == 0 ? head + lines + last : head + lines;
        EXPECT_EQ(fake_files_content("full.txt").size(), past == 0 ? head.size() : before_close.size());
        e.type = TRACE_CLOSE;
        trace_add(FIRST, e);
        EXPECT_EQ(fake_files_content("full.txt").size(), before_close.size());
        EXPECT_TRUE(fake_files_content("full.txt") == before_close) << "not the lines held, whole";
        trace_close(FIRST);
        EXPECT_TRUE(fake_files_content("full.txt") == head + lines + last + "0 close\n") << "not every line whole";
    }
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
