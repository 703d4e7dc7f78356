// The POSIX system answers read under a root: a tree laid out in a
// temporary folder stands for /.
#include "platform/system-posix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/system.h"

namespace {

// Builds a real tree in a fresh folder under /tmp and checks that the POSIX answers treat it as
// "/". SetUp makes parents before children, as mkdir makes one level at a time, and sets the root
// once the tree is complete. TearDown puts the root back before deleting the folder, so no later
// test reads under a path that is gone. The last test uses no fixture and reads the machine's own
// /dev and /proc.
class RootedSystem : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
        char folder[] = "/tmp/corvane-system-test.XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        root = folder;
        make_dir("/dev");
        make_dir("/dev/serial");
        make_dir("/dev/serial/by-id");
        make_dir("/sys");
        make_dir("/sys/devices");
        make_dir("/sys/devices/1-2");
        make_file("/sys/devices/1-2/idVendor", "0403\n");
        // An ordinary file in the port's place, which is why system_stat answers NODE_FILE for it
        // below.
        make_file("/dev/ttyUSB0", "");
        make_link("/dev/serial/by-id/usb-FTDI-if00-port0", "../../ttyUSB0");
        make_link("/sys/usb", "devices/1-2");
        // The kernel takes an absolute target from the real "/", so this leads out of the test's
        // folder.
        make_link("/dev/outside", "/etc");
        ASSERT_EQ(mkfifo((root + "/dev/fifo").c_str(), 0600), 0);
        system_set_root(root.c_str());
    }

    void TearDown() override
    {
        system_set_root("/");
        // rm removes links themselves and does not follow them, so /dev/outside goes and the real
        // /etc stays.
        std::string command = "rm -rf '" + root + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }

    // A failed ASSERT leaves only this helper: SetUp carries on, with the failure recorded.
    void make_dir(const char *path) { ASSERT_EQ(mkdir((root + path).c_str(), 0755), 0) << path; }
    void make_file(const char *path, const char *text)
    {
        FILE *f = fopen((root + path).c_str(), "w");
        ASSERT_NE(f, nullptr) << path;
        fputs(text, f);
        fclose(f);
    }
    void make_link(const char *path, const char *target)
    {
        ASSERT_EQ(symlink(target, (root + path).c_str()), 0) << path;
    }

    // Has no slash at its end, because the paths appended to it bring their own.
    std::string root;
};

TEST_F(RootedSystem, PathsAreReadUnderTheRoot)
{
    char text[64];
    // The link is in the middle of the path: /sys/usb leads to /sys/devices/1-2, where idVendor
    // lies.
    ASSERT_TRUE(system_read_file("/sys/usb/idVendor", text, sizeof text));
    EXPECT_STREQ(text, "0403\n");
    ASSERT_TRUE(system_resolve("/dev/serial/by-id/usb-FTDI-if00-port0", text, sizeof text));
    EXPECT_STREQ(text, "/dev/ttyUSB0");
    // ".." after a link is the parent of where the link leads.
    ASSERT_TRUE(system_resolve("/sys/usb/..", text, sizeof text));
    EXPECT_STREQ(text, "/sys/devices");
    ASSERT_TRUE(system_read_link("/sys/usb", text, sizeof text));
    EXPECT_STREQ(text, "devices/1-2");
    // A link out of the root leads nowhere the answers may go.
    EXPECT_FALSE(system_resolve("/dev/outside", text, sizeof text));
    EXPECT_FALSE(system_read_file("/no/such/file", text, sizeof text));
    EXPECT_FALSE(system_read_file("relative/path", text, sizeof text));
    // Only regular files are read: a FIFO would hold the check.
    EXPECT_FALSE(system_read_file("/dev/fifo", text, sizeof text));

    system_node node{};
    ASSERT_TRUE(system_stat("/dev/serial/by-id/usb-FTDI-if00-port0", &node));
    EXPECT_EQ(node.kind, NODE_FILE);
    ASSERT_TRUE(system_stat("/sys/usb", &node));
    EXPECT_EQ(node.kind, NODE_DIRECTORY);
    EXPECT_FALSE(system_stat("/dev/ttyUSB1", &node));

    char names[64];
    ASSERT_EQ(system_list("/dev", names, sizeof names), 4);
    std::vector<std::string> listed;
    // Nothing marks the end of the names, so the count has to stop the walk.
    for (const char *at = names; listed.size() < 4; at += listed.back().size() + 1)
        listed.emplace_back(at);
    EXPECT_EQ(listed, (std::vector<std::string>{"fifo", "outside", "serial", "ttyUSB0"}));
    // The path exists but is no directory: that is -1, where an empty directory would give 0.
    EXPECT_EQ(system_list("/dev/ttyUSB0", names, sizeof names), -1);
}

TEST(UnrootedSystem, TheSystemsOwnTreeByDefault)
{
    system_set_root(nullptr);
    system_node node{};
    ASSERT_TRUE(system_stat("/dev/null", &node));
    EXPECT_EQ(node.kind, NODE_CHAR_DEVICE);
    // On Linux /dev/null is character device 1:3.
    EXPECT_EQ(node.device_major, 1u);
    EXPECT_EQ(node.device_minor, 3u);
    char text[64];
    // /proc/self links to the directory of the running process; its parent is /proc whatever the
    // process number.
    ASSERT_TRUE(system_resolve("/proc/self/..", text, sizeof text));
    EXPECT_STREQ(text, "/proc");
    EXPECT_EQ(system_kind(), SYSTEM_FILE_TREE);
    EXPECT_EQ(system_com_ports(text, sizeof text), -1);
}

}  // namespace
