// Which line a port name opens: the built-in simulated ECU for "\\.\comsim"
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
