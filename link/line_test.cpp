// Which line a port name opens: the built-in simulated ECU for "\\\\.\\comsim"
// in any case, the platform's serial port for every other name.
#include "link/line.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/clock-fake.h"
#include "platform/serial-fake.h"
#include "sim/sim_port.h"

namespace {

class LineOpen : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_clock_reset();
        fake_serial_reset();
    }
};

TEST_F(LineOpen, SimulatedPortByNameInAnyCase)
{
    struct name_case {
        const char *name;
        bool simulated;
    };
    const name_case cases[] = {
        {"\\\\.\\comsim", true},    {"\\\\.\\COMSIM", true},   {"\\\\.\\ComSim", true}, {"\\\\.\\comsimx", false},
        {"\\\\.\\comsi", false},    {"\\\\.\\com1", false},    {"comsim", false},       {"\\\\.\\com/sim", false},
        {"\\\\.\\comsim\\", false}, {"\\\\.\\com sim", false},
    };
    for (const name_case &c : cases) {
        SCOPED_TRACE(c.name);
        fake_serial_reset();
        os_handle port = line_open(c.name);
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(line_is_simulated(port), c.simulated);
        EXPECT_EQ(sim_port_is_open(), c.simulated);
        // The platform never hears of the simulated port.
        EXPECT_EQ(fake_serial_opened_name(), c.simulated ? std::string() : std::string(c.name));
        // Every operation goes to the line that was opened.
        serial_timeouts t{};
        t.read_total_constant = 2000;
        EXPECT_TRUE(line_set_timeouts(port, &t));
        EXPECT_EQ(fake_serial_timeouts().read_total_constant, c.simulated ? 0u : 2000u);
        EXPECT_TRUE(line_close(port));
        EXPECT_FALSE(sim_port_is_open());
        EXPECT_FALSE(fake_serial_is_open());
    }
}

TEST_F(LineOpen, NoNameOpensNothing)
{
    EXPECT_EQ(line_open(nullptr), nullptr);
    EXPECT_FALSE(sim_port_is_open());
    EXPECT_FALSE(fake_serial_is_open());
}

// The reason of a failed open comes from the platform's port, or from the
// simulated line, with the system's code; a later open that succeeds
// clears it.
TEST_F(LineOpen, SaysWhyAnOpenFailed)
{
    struct reason_case {
        int failure;
        uint32_t code;
        const char *words;
    };
    const reason_case cases[] = {
        {SERIAL_NO_DEVICE, 2, "no such device"},
        {SERIAL_NO_ACCESS, 13, "permission denied"},
        {SERIAL_BUSY, 11, "in use by another program"},
        {SERIAL_NOT_SERIAL, 25, "not a serial device"},
        {SERIAL_OWN_TERMINAL, 0, "not a serial device but this terminal"},
        {SERIAL_REFUSED, 22, "refused by the system (error 22)"},
    };
    for (const reason_case &c : cases) {
        SCOPED_TRACE(c.words);
        fake_serial_reset();
        fake_serial_set_open_failure(c.failure, c.code);
        EXPECT_EQ(line_open("\\\\.\\com3"), nullptr);
        uint32_t code = 99;
        const int failure = line_open_failure(&code);
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(code, c.code);
        char words[80];
        format_open_failure(failure, code, words, sizeof words);
        EXPECT_STREQ(words, c.words);

        fake_serial_set_open_failure(SERIAL_OPENED, 0);
        os_handle port = line_open("\\\\.\\com3");
        ASSERT_NE(port, nullptr);
        EXPECT_EQ(line_open_failure(&code), SERIAL_OPENED);
        EXPECT_EQ(code, 0u);
        line_close(port);
    }

    os_handle sim = line_open("\\\\.\\comsim");
    ASSERT_NE(sim, nullptr);
    uint32_t code = 99;
    EXPECT_EQ(line_open("\\\\.\\COMSIM"), nullptr);
    EXPECT_EQ(line_open_failure(&code), SERIAL_BUSY);
    line_close(sim);
    EXPECT_EQ(line_open(nullptr), nullptr);
    EXPECT_EQ(line_open_failure(&code), SERIAL_NO_DEVICE);
}

TEST_F(LineOpen, AClosedOrUnknownHandleIsRefused)
{
    os_handle port = line_open("\\\\.\\comsim");
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(line_close(port));
    uint8_t byte = 0;
    uint32_t got = 7;
    EXPECT_FALSE(line_read(port, &byte, 1, &got));
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(line_close(port));
    EXPECT_FALSE(line_is_simulated(nullptr));
}

}  // namespace
