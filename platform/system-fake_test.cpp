// The fake system's tree: links followed as the kernel follows them,
// directories made by what is under them, sorted listings.
#include "platform/system-fake.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Exercises the system_ calls on a tree laid out through the fake_system_ controls. The two
// helpers turn buffer answers into values gtest can compare, and mark a failed call as "(none)",
// so an empty directory and a missing one stay apart. The fixture resets the tree and lays out one
// USB serial port with its links before each of its tests. The last test has no fixture and resets
// for itself, since it changes the kind of system.
std::vector<std::string> listing(const char *path)
{
    char names[512];
    int n = system_list(path, names, sizeof names);
    std::vector<std::string> out;
    const char *at = names;
    // Names lie end to end, each closed by a NUL, so the step is the length of the name just taken
    // plus one: "serial" moves on by 7.
    for (int i = 0; i < n; ++i, at += out.back().size() + 1)
        out.emplace_back(at);
    if (n < 0)
        out.emplace_back("(none)");
    return out;
}

std::string resolved(const char *path)
{
    char real[128];
    return system_resolve(path, real, sizeof real) ? real : "(none)";
}

class FakeSystem : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tree outlives the fixture object, so what an earlier test added must be dropped
        // first.
        fake_system_reset();
        fake_system_device("/dev/ttyUSB0", 188, 0, 0, 20, 0660);
        fake_system_link("/dev/serial/by-id/usb-FTDI-if00-port0", "../../ttyUSB0");
        fake_system_link("/sys/class/tty/ttyUSB0", "../../devices/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0");
        // Relative to the directory holding the link: three steps up from .../ttyUSB0/tty/ttyUSB0
        // is .../1-2:1.0, and ttyUSB0 below that is the port's own directory.
        fake_system_link("/sys/devices/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0/device", "../../../ttyUSB0");
        fake_system_file("/sys/devices/usb1/1-2/idVendor", "0403\n");
        fake_system_file("/sys/devices/usb1/1-2/1-2:1.0/ttyUSB0/latency_timer", "16\n");
        fake_system_link("/proc/self", "4242");
        fake_system_directory("/proc/4242/fd");
        fake_system_link("/loop/a", "b");
        fake_system_link("/loop/b", "a");
    }
};

TEST_F(FakeSystem, LinksAreFollowedOnEveryPartOfAPath)
{
    EXPECT_EQ(resolved("/dev/serial/by-id/usb-FTDI-if00-port0"), "/dev/ttyUSB0");
    EXPECT_EQ(resolved("/sys/class/tty/ttyUSB0/device"), "/sys/devices/usb1/1-2/1-2:1.0/ttyUSB0");
    // ".." applies after the link is followed, so two steps up from .../1-2:1.0/ttyUSB0 is 1-2.
    // Trimming the path as text would give /sys/class/tty.
    EXPECT_EQ(resolved("/sys/class/tty/ttyUSB0/device/../.."), "/sys/devices/usb1/1-2");
    EXPECT_EQ(resolved("/sys/class/tty/ttyUSB0/device/latency_timer"),
              "/sys/devices/usb1/1-2/1-2:1.0/ttyUSB0/latency_timer");
    EXPECT_EQ(resolved("/proc/self/fd"), "/proc/4242/fd");
    EXPECT_EQ(resolved("/dev/./ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(resolved("/"), "/");
    EXPECT_EQ(resolved("/dev/ttyUSB1"), "(none)");
    // Two links naming each other must end in a failure, not an endless walk.
    EXPECT_EQ(resolved("/loop/a"), "(none)");
    EXPECT_EQ(resolved("relative"), "(none)");

    char text[16];
    ASSERT_TRUE(system_read_file("/sys/class/tty/ttyUSB0/device/latency_timer", text, sizeof text));
    EXPECT_STREQ(text, "16\n");
    // Three bytes hold two characters and the NUL; a text cut short still counts as read.
    ASSERT_TRUE(system_read_file("/sys/devices/usb1/1-2/idVendor", text, 3));
    EXPECT_STREQ(text, "04");
    EXPECT_FALSE(system_read_file("/dev/ttyUSB0", text, sizeof text));
    ASSERT_TRUE(system_read_link("/dev/serial/by-id/usb-FTDI-if00-port0", text, sizeof text));
    EXPECT_STREQ(text, "../../ttyUSB0");
    ASSERT_TRUE(system_read_link("/proc/self", text, sizeof text));
    EXPECT_STREQ(text, "4242");
    EXPECT_FALSE(system_read_link("/dev/ttyUSB0", text, sizeof text));
}

TEST_F(FakeSystem, StatSeesThroughLinksToTheNode)
{
    system_node node{};
    ASSERT_TRUE(system_stat("/dev/serial/by-id/usb-FTDI-if00-port0", &node));
    EXPECT_EQ(node.kind, NODE_CHAR_DEVICE);
    EXPECT_EQ(node.device_major, 188u);
    EXPECT_EQ(node.group, 20u);
    EXPECT_EQ(node.mode, 0660u);
    system_node again{};
    ASSERT_TRUE(system_stat("/dev/ttyUSB0", &again));
    // The same inode shows that both paths reach one node, not two alike.
    EXPECT_EQ(again.inode, node.inode);
    // Nothing laid this directory out by name; it exists through what is under it.
    ASSERT_TRUE(system_stat("/sys/devices", &node));
    EXPECT_EQ(node.kind, NODE_DIRECTORY);
    ASSERT_TRUE(system_stat("/proc/self/fd", &node));
    EXPECT_EQ(node.kind, NODE_DIRECTORY);
    EXPECT_FALSE(system_stat("/dev/ttyACM0", &node));
}

TEST_F(FakeSystem, ListingsAreSortedAndOnlyOfDirectories)
{
    fake_system_file("/dev/ttyS0", "");
    fake_system_file("/dev/tty-x", "");
    // Byte order: '-' (45) sorts before 'S' (83), and 'S' before 'U' (85). "serial" is there only
    // because a link lies deeper under it.
    EXPECT_EQ(listing("/dev"), (std::vector<std::string>{"serial", "tty-x", "ttyS0", "ttyUSB0"}));
    EXPECT_EQ(listing("/proc/self"), (std::vector<std::string>{"fd"}));
    EXPECT_EQ(listing("/proc/self/fd"), (std::vector<std::string>{}));
    EXPECT_EQ(listing("/sys/class/tty/ttyUSB0/device/.."), (std::vector<std::string>{"ttyUSB0"}));
    EXPECT_EQ(listing("/dev/ttyUSB0"), (std::vector<std::string>{"(none)"}));
    EXPECT_EQ(listing("/nothing"), (std::vector<std::string>{"(none)"}));
    // Names that do not fit are left out whole.
    char names[13];
    // "serial" and "tty-x" with their NULs take 7 + 6 = 13 bytes and just fit; one byte less
    // leaves "serial" alone.
    EXPECT_EQ(system_list("/dev", names, sizeof names), 2);
    EXPECT_EQ(system_list("/dev", names, sizeof names - 1), 1);
}

TEST(FakeSystemKinds, EachKindAnswersItsOwnQuestions)
{
    fake_system_reset(SYSTEM_WINDOWS);
    fake_system_file("/dev/x", "");
    fake_system_com_port("COM1", "\\Device\\Serial0");
    fake_system_com_port("COM3", "\\Device\\VCP0");
    fake_system_latency_timer("COM3", 16);
    EXPECT_EQ(system_kind(), SYSTEM_WINDOWS);
    system_node node{};
    // The file was laid out, but a Windows system has no tree to find it in.
    EXPECT_FALSE(system_stat("/dev/x", &node));
    char pairs[64];
    ASSERT_EQ(system_com_ports(pairs, sizeof pairs), 2);
    EXPECT_STREQ(pairs, "COM1");
    // Names and devices alternate, each with its NUL: "COM1" takes 5 bytes and "\Device\Serial0"
    // takes 16, so the second name starts at 21.
    EXPECT_STREQ(pairs + 5, "\\Device\\Serial0");
    EXPECT_STREQ(pairs + 5 + 16, "COM3");
    uint32_t ms = 0;
    ASSERT_TRUE(system_com_latency_timer("COM3", &ms));
    EXPECT_EQ(ms, 16u);
    // Being a listed port is not enough: no timer was set for COM1.
    EXPECT_FALSE(system_com_latency_timer("COM1", &ms));

    fake_system_reset();
    EXPECT_EQ(system_kind(), SYSTEM_FILE_TREE);
    EXPECT_EQ(system_com_ports(pairs, sizeof pairs), -1);
    EXPECT_FALSE(system_output_in_colour());
    fake_system_set_colour(true);
    EXPECT_TRUE(system_output_in_colour());
}

}  // namespace
