// The trace of the line: every byte with what the byte exchange knew it to
// be, the time-outs with their wait, and the wire the same with it or not.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "link/byte_exchange.h"
#include "link/line.h"
#include "link/link_test_support.h"
#include "link/wakeup.h"
#include "platform/file-fake.h"
#include "platform/trace.h"
#include "sim/sim.h"
#include "sim/sim_port.h"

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
    ASSERT_TRUE(trace_create(LINE_TRACE, "run.trace", message, sizeof message)) << message;
    open_fake_link();
    exchanges();
    line_close(port_handle);
    trace_close(LINE_TRACE);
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

// Each line's trace counts its times from the port's open, the simulated
// line's too.
TEST(LineTrace, TimesCountFromTheOpen)
{
    for (const char *name : {"\\\\.\\com1", SIMULATED_PORT_NAME}) {
        SCOPED_TRACE(name);
        fake_files_reset();
        fake_clock_reset();
        fake_serial_reset();
        fake_clock_advance_us(5000000);
        char message[200];
        ASSERT_TRUE(trace_create(LINE_TRACE, "t.trace", message, sizeof message)) << message;
        os_handle port = open_serial_port(4800, name);
        ASSERT_NE(port, nullptr);
        fake_clock_advance_us(1234);
        line_set_break(port);
        line_close(port);
        trace_close(LINE_TRACE);
        size_t events = 0;
        const std::string text = fake_files_content("t.trace");
        ASSERT_TRUE(trace_check(text.data(), text.size(), &events, message, sizeof message)) << message;
        EXPECT_NE(text.find("\n0 open\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\n1234 break on\n"), std::string::npos) << text;
    }
}

// The six-byte read of the key bytes, traced: each byte with the time it
// came (the simulated ECU's gaps between them), not the read's end; the
// bytes read the same with the trace as without.
TEST(LineTrace, EachByteOfALongReadHasItsOwnTime)
{
    std::string keys[2];
    std::string trace;
    for (int traced = 0; traced < 2; ++traced) {
        fake_files_reset();
        fake_clock_reset();
        fake_console_reset(' ');
        char message[200];
        if (traced != 0) {
            ASSERT_TRUE(trace_create(LINE_TRACE, "keys.trace", message, sizeof message)) << message;
        }
        sim_options options;
        sim_default_options(&options);
        sim_reset(&options, clock_now_us());
        sim_port_use_current_simulator(true);
        ASSERT_NE(open_serial_port(4800, SIMULATED_PORT_NAME), nullptr);
        // The address 0x10 at 5 baud, as the wake-up sends it.
        for (int period = 1; period <= 11; ++period) {
            if (period == 1 || period == 8)
                line_clear_break(port_handle);
            if (period == 3 || period == 9)
                line_set_break(port_handle);
            clock_sleep_ms(200);
        }
        line_clear_break(port_handle);
        line_purge(port_handle, SERIAL_PURGE_RXCLEAR | SERIAL_PURGE_TXCLEAR);
        uint8_t bytes[6] = {};
        uint32_t got = 0;
        line_trace_next(TRACE_BYTE, TRACE_ECU);
        line_read(port_handle, bytes, 6, &got);
        keys[traced] = std::string(reinterpret_cast<const char *>(bytes), got);
        line_close(port_handle);
        sim_port_use_current_simulator(false);
        trace_close(LINE_TRACE);
        if (traced != 0)
            trace = fake_files_content("keys.trace");
    }
    // Unanswered, the ECU sends its sync and key bytes again within the read.
    EXPECT_EQ(keys[0], std::string("\x55\x01\x8A\x55\x01\x8A"));
    EXPECT_EQ(keys[1], keys[0]);
    std::istringstream in(trace);
    std::string line;
    uint64_t times[6] = {};
    size_t n = 0;
    while (std::getline(in, line))
        if (line[0] != '#' && line.find(" in ") != std::string::npos && n < 6)
            times[n++] = std::stoull(line);
    ASSERT_EQ(n, 6u) << trace;
    EXPECT_NE(trace.find(" in 8A ecu\n"), std::string::npos) << trace;
    // W2 and W3 (5 ms each by default) and a byte time between the key
    // bytes; the repeat 230 ms after key byte 2.
    EXPECT_GE(times[1], times[0] + 5000) << trace;
    EXPECT_GE(times[2], times[1] + 5000) << trace;
    EXPECT_GE(times[3], times[2] + 230000) << trace;
}

}  // namespace
