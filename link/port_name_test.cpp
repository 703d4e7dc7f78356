// The port name a command line's argument opens, and what each name then
// reaches: the simulated line, or the device the platform maps it to.
#include "link/port_name.h"

#include <gtest/gtest.h>

#include <string>

#include "link/line.h"

namespace {

TEST(PortName, EachArgumentOpensItsName)
{
    struct name_case {
        const char *argument;
        const char *name;
        const char *device;  // where devices are files; empty for none
        bool simulated;
    };
    const name_case cases[] = {
        {nullptr, "\\\\.\\com1", "/dev/ttyS0", false},
        {"3", "\\\\.\\com3", "/dev/ttyS2", false},
        {"/dev/ttyUSB0", "\\\\.\\com/dev/ttyUSB0", "/dev/ttyUSB0", false},
        {"sim", "\\\\.\\comsim", "", true},
        {"SIM", "\\\\.\\comSIM", "", true},
        {"", "\\\\.\\com", "", false},
        {"0", "\\\\.\\com0", "", false},
        // The Device Manager's name, in any case, is its number.
        {"COM3", "\\\\.\\com3", "/dev/ttyS2", false},
        {"com3", "\\\\.\\com3", "/dev/ttyS2", false},
        {"cOm12", "\\\\.\\com12", "/dev/ttyS11", false},
        // Only "COM" with a number after it.
        {"COM", "\\\\.\\comCOM", "", false},
        {"COM3x", "\\\\.\\comCOM3x", "", false},
        {"COM 3", "\\\\.\\comCOM 3", "", false},
        {"CON3", "\\\\.\\comCON3", "", false},
        {"COMsim", "\\\\.\\comCOMsim", "", false},
        {"COM0", "\\\\.\\com0", "", false},
    };
    for (const name_case &c : cases) {
        SCOPED_TRACE(c.argument != nullptr ? c.argument : "(none)");
        char name[PORT_NAME_SIZE];
        ASSERT_TRUE(port_name_of(c.argument, name, sizeof name));
        EXPECT_STREQ(name, c.name);
        EXPECT_EQ(line_names_simulated(name), c.simulated);
        char device[64] = "";
        const bool mapped = serial_map_port_name(name, device, sizeof device) == SERIAL_NAME_DEVICE;
        EXPECT_EQ(mapped ? std::string(device) : std::string(), c.device);
    }
}

// The longest argument fits with the prefix and the zero; one more does not,
// and what is kept is cut short, still zero-terminated.
TEST(PortName, TheLongestArgumentFitsAndNoLonger)
{
    char name[PORT_NAME_SIZE];
    const std::string longest(MAX_PORT_ARGUMENT, '7');
    ASSERT_TRUE(port_name_of(longest.c_str(), name, sizeof name));
    EXPECT_EQ(std::string(name), "\\\\.\\com" + longest);

    const std::string too_long = longest + "7";
    EXPECT_FALSE(port_name_of(too_long.c_str(), name, sizeof name));
    EXPECT_EQ(std::string(name).size(), PORT_NAME_SIZE - 1);
}

}  // namespace
