// The trace of the line: every byte with what the byte exchange knew it to
// be, the time-outs with their wait, and the wire the same with it or not.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "link/byte_exchange.h"
#include "link/line.h"
#include "link/link_test_support.h"
#include "link/wakeup.h"
#include "platform/file-fake.h"
#include "platform/trace.h"

namespace {

// The trace's events without their times, one a line.
std::string events_of(const std::string &trace)
{
    std::istringstream in(trace);
    std::string line;
    std::string out;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        out += line.substr(line.find(' ') + 1) + "\n";
    }
    return out;
}

// One frame's worth of exchanges on the fake line: a byte answered, one
// received and answered, the end byte, a byte that never came.
void exchanges()
{
    fake_serial_queue({0xAA});
    send_byte(0x55, BYTE_ANSWERED);
    fake_serial_queue({0x12});
    uint8_t got = 0;
    receive_byte(&got, BYTE_ANSWERED);
    send_byte(0x03, BYTE_UNANSWERED);
    receive_byte(&got, BYTE_UNANSWERED);
    line_purge(port_handle, SERIAL_PURGE_RXCLEAR);
}

TEST(LineTrace, BytesSayWhatTheyAreAndTheWireIsTheSame)
{
    fake_files_reset();
    open_fake_link();
    exchanges();
    const std::string untraced = line_since(0);

    char message[200];
    ASSERT_TRUE(trace_create(TRACE_CONSOLE, "run.trace", message, sizeof message)) << message;
    open_fake_link();
    exchanges();
    line_close(port_handle);
    trace_close(TRACE_CONSOLE);
    EXPECT_EQ(line_since(0), untraced);
    EXPECT_EQ(events_of(fake_files_content("run.trace")), "open\n"
                                                          "settings 4800 8 N 1\n"
                                                          "out 55 sent\n"
                                                          "in 55 echo\n"
                                                          "in AA complement\n"
                                                          "in 12 ecu\n"
                                                          "out ED complement\n"
                                                          "in ED echo\n"
                                                          "out 03 end\n"
                                                          "in 03 echo\n"
                                                          "timeout 2000000\n"
                                                          "purge 08\n"
                                                          "close\n");
}

TEST(LineTrace, TimesCountFromTheOpen)
{
    fake_files_reset();
    fake_clock_reset();
    fake_clock_advance_us(5000000);
    char message[200];
    ASSERT_TRUE(trace_create(TRACE_CONSOLE, "t.trace", message, sizeof message)) << message;
    open_fake_link();
    fake_clock_advance_us(1234);
    line_set_break(port_handle);
    line_close(port_handle);
    trace_close(TRACE_CONSOLE);
    size_t events = 0;
    const std::string text = fake_files_content("t.trace");
    ASSERT_TRUE(trace_check(text.data(), text.size(), &events, message, sizeof message)) << message;
    EXPECT_NE(text.find("\n1234 break on\n"), std::string::npos) << text;
}

}  // namespace
