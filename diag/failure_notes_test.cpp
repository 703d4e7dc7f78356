// The failures a pass shows on the screen go to the trace as notes, word
// for word; the screen and the wire are the same with a trace as without.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "diag/diag_test_support.h"
#include "diag/error_memory.h"
#include "diag/live_data.h"
#include "link/line.h"
#include "link/link_test_support.h"
#include "platform/file-fake.h"
#include "platform/screen.h"
#include "platform/trace.h"
#include "protocol/frame.h"
#include "protocol/identification.h"
#include "tools/robust/system_state.h"

namespace {

constexpr uint8_t FAULT_TITLE = 0xFC;

char tmp[LINE_BUFFER_SIZE];

// A live-data pass on a line where the ECU never answers.
void silent_live_pass(os_handle console)
{
    frame_counter = 0x05;
    live_data_pass(console, tmp);
}

// A fault read whose acknowledgement the ECU answers wrongly.
void unanswered_fault_ack(os_handle console)
{
    exchange_script script;
    script.counter = 0x10;
    frame_counter = 0x10;
    system_sends(script, TITLE_READ_ERRORS);
    ecu_sends(script, FAULT_TITLE, {0x1C, 0x01, 0, 0, 3});
    const uint8_t bad_answers[] = {static_cast<uint8_t>(~0x03), static_cast<uint8_t>(~script.counter), 0x09};
    fake_serial_queue(bad_answers, sizeof bad_answers);
    memset(error_records, 0, sizeof error_records);
    error_memory_pass(console, tmp);
}

// An ECU that sends empty identification frames without end.
void endless_identification(os_handle)
{
    exchange_script script;
    for (int i = 0; i <= IDENTIFICATION_MAX_FRAMES; ++i) {
        ecu_sends(script, TITLE_ACK);
        system_sends(script, TITLE_ACK);
    }
    frame_counter = 0;
    read_ecu_identification();
}

struct failure_case {
    const char *name;
    void (*run)(os_handle console);
    std::vector<std::string> notes;
};

// The screen, the wire and the trace's notes after one run of the case.
struct outcome {
    std::string screen;
    std::string wire;
    std::vector<std::string> notes;
};

outcome run_case(const failure_case &c, bool traced)
{
    system_state_reset();
    fake_files_reset();
    char message[200];
    if (traced) {
        EXPECT_TRUE(trace_create(LINE_TRACE, "run.trace", message, sizeof message)) << message;
    }
    os_handle console = open_fake_link('#');
    memset(frame_buffer, 0, sizeof frame_buffer);
    snprintf(tmp, sizeof tmp, "%s", "Int. lambda:\t-102 %   ");
    print_at(console, "", 0, 4, COLOUR_GREEN);
    const size_t mark = line_mark();
    c.run(console);
    outcome o;
    o.wire = line_since(mark);
    for (int row = 0; row < 25; ++row)
        o.screen += fake_console_row(row) + "\n";
    line_close(port_handle);
    trace_close(LINE_TRACE);
    if (!traced)
        return o;
    std::istringstream in(fake_files_content("run.trace"));
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find(" note ");
        if (at != std::string::npos)
            o.notes.push_back(line.substr(at + 6));
    }
    return o;
}

TEST(FailureNotes, EachFailureShownIsANoteAndTheRunIsTheSameWithoutATrace)
{
    const failure_case cases[] = {
        {"live data, silent line",
         silent_live_pass,
         {"Error in ram address frame tx", "Error in ram address frame tx"}},
        {"fault read, acknowledgement answered wrongly",
         unanswered_fault_ack,
         {"Error in error memory frame internal ack"}},
        {"identification without end", endless_identification, {"too many frames"}},
    };
    for (const failure_case &c : cases) {
        SCOPED_TRACE(c.name);
        const outcome plain = run_case(c, false);
        EXPECT_FALSE(fake_files_exists("run.trace"));
        const outcome traced = run_case(c, true);
        EXPECT_EQ(traced.notes, c.notes);
        EXPECT_EQ(traced.wire, plain.wire);
        EXPECT_EQ(traced.screen, plain.screen);
    }
}

}  // namespace
