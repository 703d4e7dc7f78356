// Opening and configuring the port on the fake line.
#include "link/serial_port.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/clock-fake.h"
#include "platform/clock.h"
#include "platform/serial-fake.h"
#include "platform/serial_test_support.h"

namespace {

// Settings a port might report that are wrong for the K-line in every
// field the opener must set, so a field it forgets shows.
constexpr serial_settings FOREIGN_SETTINGS = {115200,
                                              false,
                                              true,
                                              true,
                                              true,
                                              SERIAL_DTR_CONTROL_HANDSHAKE,
                                              true,
                                              false,
                                              true,
                                              true,
                                              true,
                                              true,
                                              SERIAL_RTS_CONTROL_TOGGLE,
                                              true,
                                              7,
                                              SERIAL_EVENPARITY,
                                              SERIAL_TWOSTOPBITS};
// Each value differs from what the opener writes into its field (0, 0, 2000, 0, 2000), so a field
// left alone shows. They also differ from one another, so two fields swapped on the way back show
// after the close.
constexpr serial_timeouts FOREIGN_TIMEOUTS = {7, 11, 0, 13, 17};

// Gives each test a port on the fake line that still carries another program's settings. Tests
// that loop over cases call SetUp() themselves at the top of a round, so it has to work when run
// repeatedly within one test.
class SerialPort : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fakes are reset first: leave_port_with() then puts the foreign values on a fresh
        // line and takes its mark from the fresh timeline.
        fake_clock_reset();
        fake_serial_reset();
        // The port's globals outlive a test, so a handle or settings from the one before are
        // cleared here. Otherwise a null handle after a failed open would prove nothing.
        port_handle = nullptr;
        port_settings = serial_settings{};
        port_timeouts = serial_timeouts{};
        leave_port_with(FOREIGN_TIMEOUTS);
    }
    // The lines held on are the program's choice: none is left to others.
    void TearDown() override
    {
        port_dtr_on = false;
        port_rts_on = false;
    }

    // Another program left the port configured its own way, with these
    // time-outs.
    void leave_port_with(const serial_timeouts &left)
    {
        fake_serial_leave_port_with(FOREIGN_SETTINGS, left);
        // Taken after the port has been set up, so that only what the test itself does counts as
        // new.
        events_before = fake_serial_timeline().size();
    }

    // The kinds of the events since the latest leave_port_with(), in the order they happened; the
    // events' other data is dropped so that a test can compare the whole sequence at once.
    std::vector<fake_line_event_kind> events_since_set_up() const
    {
        std::vector<fake_line_event_kind> kinds;
        const std::vector<fake_line_event> &timeline = fake_serial_timeline();
        for (size_t i = events_before; i < timeline.size(); ++i)
            kinds.push_back(timeline[i].kind);
        return kinds;
    }

    // Index into the fake's timeline of the first event that belongs to the test.
    size_t events_before = 0;
};

TEST_F(SerialPort, OpensTheNamedPortAtTheGivenSpeed8N1WithoutFlowControl)
{
    // Two speeds, so that an opener that ignored its argument and used the K-line's 4800 would
    // fail in the second round.
    for (uint32_t baud : {4800u, 10400u}) {
        SCOPED_TRACE(baud);
        SetUp();
        os_handle port = open_serial_port(baud, "\\\\.\\com3");
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(port, port_handle);
        EXPECT_EQ(fake_serial_opened_name(), "\\\\.\\com3");

        // Read while the port is still open: the close gives the foreign settings back, and these
        // checks would then see 115200 and seven data bits.
        const serial_settings &s = fake_serial_settings();
        EXPECT_EQ(s.baud_rate, baud);
        EXPECT_TRUE(s.binary);
        EXPECT_FALSE(s.parity_check);
        EXPECT_FALSE(s.outx_cts_flow);
        EXPECT_FALSE(s.outx_dsr_flow);
        // Off because port_dtr_on and port_rts_on are false unless a test sets them, and
        // TearDown() clears them again.
        EXPECT_EQ(s.dtr_control, SERIAL_DTR_CONTROL_DISABLE);
        EXPECT_FALSE(s.dsr_sensitivity);
        EXPECT_TRUE(s.tx_continue_on_xoff);
        EXPECT_FALSE(s.out_x);
        EXPECT_FALSE(s.in_x);
        EXPECT_FALSE(s.error_char);
        EXPECT_FALSE(s.null_strip);
        EXPECT_EQ(s.rts_control, SERIAL_RTS_CONTROL_DISABLE);
        EXPECT_FALSE(s.abort_on_error);
        EXPECT_EQ(s.byte_size, 8);
        EXPECT_EQ(s.parity, SERIAL_NOPARITY);
        EXPECT_EQ(s.stop_bits, SERIAL_ONESTOPBIT);
        serial_close(port);
    }
}

// An interface powered from DTR or RTS has that line held on, the other
// one off, whatever the port had; the K-line's speed and framing as ever.
TEST_F(SerialPort, TheControlLinesAskedForAreHeldOnAndNoOther)
{
    struct lines_case {
        bool dtr;
        bool rts;
    };
    // All four combinations. The last asks for neither line after a round with both, which shows
    // that the opener also switches a line off.
    const lines_case cases[] = {{true, false}, {false, true}, {true, true}, {false, false}};
    for (const lines_case &c : cases) {
        // Names the round by two digits, DTR then RTS: "10" is DTR alone.
        SCOPED_TRACE(std::to_string(c.dtr) + std::to_string(c.rts));
        SetUp();
        // Set before the open, because configure_serial_port() reads both flags while opening; a
        // later change would not reach the port.
        port_dtr_on = c.dtr;
        port_rts_on = c.rts;
        ASSERT_NE(open_serial_port(4800, "\\\\.\\com3"), nullptr);
        const serial_settings s = fake_serial_settings();
        EXPECT_EQ(s.dtr_control, c.dtr ? SERIAL_DTR_CONTROL_ENABLE : SERIAL_DTR_CONTROL_DISABLE);
        EXPECT_EQ(s.rts_control, c.rts ? SERIAL_RTS_CONTROL_ENABLE : SERIAL_RTS_CONTROL_DISABLE);
        EXPECT_EQ(s.baud_rate, 4800u);
        EXPECT_EQ(s.byte_size, 8);
        EXPECT_FALSE(s.outx_cts_flow);
        serial_close(port_handle);
    }
}

TEST_F(SerialPort, EveryTimeOutIsSetWhateverThePortReported)
{
    // What other programs leave behind: short interval and per-byte read
    // time-outs, "return with what is there", write time-outs of their own,
    // or nothing at all.
    struct leftover_case {
        const char *what;
        serial_timeouts left;
    };
    const leftover_case cases[] = {
        {"foreign values in every field", FOREIGN_TIMEOUTS},
        {"return on the first byte", {0xFFFFFFFFu, 0xFFFFFFFFu, 100, 0, 0}},
        {"a 5 ms interval", {5, 0, 0, 0, 0}},
        {"a long per-byte allowance and a 1 ms write", {0, 500, 0, 0, 1}},
        {"all zero, as a fresh port reports", {0, 0, 0, 0, 0}},
    };
    for (const leftover_case &c : cases) {
        SCOPED_TRACE(c.what);
        // There is no SetUp() in this loop, so clock and timeline run on from round to round. This
        // call moves the mark as well, which keeps earlier rounds out of the event check below.
        leave_port_with(c.left);
        ASSERT_NE(open_serial_port(4800, "\\\\.\\com3"), nullptr);
        const serial_timeouts &t = fake_serial_timeouts();
        EXPECT_EQ(t.read_interval, 0u);
        EXPECT_EQ(t.read_total_multiplier, 0u);
        EXPECT_EQ(t.read_total_constant, 2000u);
        EXPECT_EQ(t.write_total_multiplier, 0u);
        EXPECT_EQ(t.write_total_constant, 2000u);
        // The exact list also rules out extra steps: one open, one write of the settings, one of
        // the time-outs, and nothing sent or purged.
        EXPECT_EQ(events_since_set_up(), (std::vector<fake_line_event_kind>{FAKE_SERIAL_OPEN, FAKE_SERIAL_SET_SETTINGS,
                                                                            FAKE_SERIAL_SET_TIMEOUTS}));

        // A silent line: the one-byte read and the six-byte key read both
        // return empty after two seconds, their destination untouched.
        for (uint32_t count : {1u, 6u}) {
            SCOPED_TRACE(count);
            uint8_t bytes[6] = {0xA5, 0xA5, 0xA5, 0xA5, 0xA5, 0xA5};
            // Neither 0 nor a possible count, so a zero afterwards was put there by the read.
            uint32_t got = 99;
            uint64_t started = clock_now_us();
            serial_read(port_handle, bytes, count, &got);
            EXPECT_EQ(got, 0u);
            for (uint8_t b : bytes)
                EXPECT_EQ(b, 0xA5);
            // In microseconds, and the same for one byte as for six, because the per-byte part is
            // zero. With the leftover 500 ms per byte still in place, six bytes would be allowed 6
            // * 500 + 2000 = 5000 ms.
            EXPECT_EQ(clock_now_us() - started, 2000u * 1000u);
        }
        serial_close(port_handle);
    }
}

// The next program finds the port as this one found it: the close gives
// back every setting and time-out, after the last byte has gone out.
TEST_F(SerialPort, TheCloseGivesThePortBackAsItWasFoundAfterTheLastByte)
{
    ASSERT_NE(open_serial_port(4800, "\\\\.\\com3"), nullptr);
    EXPECT_EQ(fake_serial_settings().baud_rate, 4800u);
    const uint8_t byte = 0x55;
    uint32_t written = 0;
    // Gives the close a byte that must go out before the settings change; at the foreign 115200
    // baud it would be garbled on a 4800 baud line.
    serial_write(port_handle, &byte, 1, &written);
    ASSERT_TRUE(serial_close(port_handle));

    const std::vector<fake_line_event_kind> events = events_since_set_up();
    // Guards the indices below: with fewer than three events the unsigned subtraction would wrap
    // around and read outside the vector.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[events.size() - 3], FAKE_SERIAL_WRITE);
    EXPECT_EQ(events[events.size() - 2], FAKE_SERIAL_GIVE_BACK);
    EXPECT_EQ(events.back(), FAKE_SERIAL_CLOSE);
    // The fake still tells the port's settings after the close, which is how the values given back
    // can be compared with the foreign ones.
    const serial_settings &s = fake_serial_settings();
    EXPECT_EQ(s.baud_rate, FOREIGN_SETTINGS.baud_rate);
    EXPECT_EQ(s.binary, FOREIGN_SETTINGS.binary);
    EXPECT_EQ(s.parity_check, FOREIGN_SETTINGS.parity_check);
    EXPECT_EQ(s.outx_cts_flow, FOREIGN_SETTINGS.outx_cts_flow);
    EXPECT_EQ(s.dtr_control, FOREIGN_SETTINGS.dtr_control);
    EXPECT_EQ(s.rts_control, FOREIGN_SETTINGS.rts_control);
    EXPECT_EQ(s.out_x, FOREIGN_SETTINGS.out_x);
    EXPECT_EQ(s.byte_size, FOREIGN_SETTINGS.byte_size);
    EXPECT_EQ(s.parity, FOREIGN_SETTINGS.parity);
    EXPECT_EQ(s.stop_bits, FOREIGN_SETTINGS.stop_bits);
    const serial_timeouts &t = fake_serial_timeouts();
    EXPECT_EQ(t.read_interval, FOREIGN_TIMEOUTS.read_interval);
    EXPECT_EQ(t.read_total_multiplier, FOREIGN_TIMEOUTS.read_total_multiplier);
    EXPECT_EQ(t.read_total_constant, FOREIGN_TIMEOUTS.read_total_constant);
    EXPECT_EQ(t.write_total_multiplier, FOREIGN_TIMEOUTS.write_total_multiplier);
    EXPECT_EQ(t.write_total_constant, FOREIGN_TIMEOUTS.write_total_constant);
    // The run's own settings are what the line ran with.
    EXPECT_EQ(fake_serial_last_set_settings().baud_rate, 4800u);
}

// A failed open has to return before configure_serial_port() runs. Both ways to fail are tried,
// and each must leave the handle null, the timeline as long as before and the foreign settings in
// force.
TEST_F(SerialPort, PortThatCannotBeOpenedGivesNullAndTouchesNothing)
{
    struct {
        const char *name;
        bool held_by_another;
    } cases[] = {{"absent", false}, {"held by another program", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        // The other program is played by an open straight through the platform, past
        // open_serial_port(), so port_handle stays null and the null checked below is not
        // disturbed by it.
        if (c.held_by_another)
            ASSERT_NE(serial_open_named("\\\\.\\com3"), nullptr);
        else
            fake_serial_set_open_fails(true);
        // Counted after the other program's open, which would otherwise look like an event of the
        // failed one.
        size_t before = fake_serial_timeline().size();

        EXPECT_EQ(open_serial_port(4800, "\\\\.\\com3"), nullptr);
        EXPECT_EQ(port_handle, nullptr);
        EXPECT_EQ(fake_serial_timeline().size(), before);
        EXPECT_EQ(fake_serial_settings().baud_rate, FOREIGN_SETTINGS.baud_rate);
        EXPECT_EQ(fake_serial_settings().dtr_control, FOREIGN_SETTINGS.dtr_control);
        EXPECT_EQ(fake_serial_timeouts().read_total_constant, FOREIGN_TIMEOUTS.read_total_constant);
    }
}

}  // namespace
