// Who may open the device: the permission line when the open is refused
// for access, from the user's groups now and in /etc/group, and the
// entries of /etc/passwd and /etc/group it reads.
#include "check/user_groups.h"

#include <gtest/gtest.h>

#include <string>

#include "check/device_test_support.h"

namespace {

TEST_F(CheckDevice, PermissionRefusalsNameTheGroupAndTheFix)
{
    const refusal_case cases[] = {
        {"not in the group", SERIAL_NO_ACCESS,
         [] { fake_system_file("/proc/4242/status", "Uid:\t1000\t1000\t1000\t1000\nGid:\t1000\nGroups:\t1000\n"); },
         "FAIL  permission     crw-rw---- /dev/ttyUSB0, group dialout: you were added to it but have not "
         "logged in since",
         "log out and in again (or start a shell in the group: newgrp dialout)"},
        {"never added", SERIAL_NO_ACCESS,
         [] {
             fake_system_file("/proc/4242/status", "Uid:\t1000\t1000\t1000\t1000\nGid:\t1000\nGroups:\t1000\n");
             fake_system_file("/etc/group", "dialout:x:20:\n");
         },
         "FAIL  permission     crw-rw---- /dev/ttyUSB0, group dialout, which you (alice) are not in",
         "sudo usermod -aG dialout $USER, then log out and in again"},
        {"owner only", SERIAL_NO_ACCESS, [] { fake_system_device("/dev/ttyUSB0", 188, 0, 0, 0, 0600); },
         "FAIL  permission     crw------- /dev/ttyUSB0: only its owner may open it", "sudo chmod 660 /dev/ttyUSB0"},
        // The group may read but not write: no open for the K-line.
        {"mode 0640", SERIAL_NO_ACCESS, [] { fake_system_device("/dev/ttyUSB0", 188, 0, 0, DIALOUT, 0640); },
         "FAIL  permission     crw-r----- /dev/ttyUSB0: only its owner may open it", "sudo chmod 660 /dev/ttyUSB0"},
        {"in the group and still refused", SERIAL_NO_ACCESS, [] {},
         "FAIL  permission     crw-rw---- /dev/ttyUSB0, group dialout, which you are in, and still refused",
         "ls -l /dev/ttyUSB0 shows who may open it"},
    };
    expect_refusals("permission", cases);
}

// A name or an id that only starts like the one asked for is not it.
TEST_F(CheckDevice, EntriesAndMembersMatchWholeNamesAndIds)
{
    fake_system_file("/etc/group", "dial:x:2:alicia\ndialout:x:20:bob,alice\nstaff:x:200:\n");
    struct entry_case {
        uint32_t id;
        bool found;
        const char *name;
        const char *members;
    };
    const entry_case cases[] = {
        {20, true, "dialout", "bob,alice"},
        {2, true, "dial", "alicia"},
        {200, true, "staff", ""},
        {0, false, "", ""},
    };
    for (const entry_case &c : cases) {
        SCOPED_TRACE(c.id);
        char name[32] = "";
        char members[64] = "";
        EXPECT_EQ(find_entry("/etc/group", c.id, name, sizeof name, members, sizeof members), c.found);
        EXPECT_STREQ(name, c.name);
        EXPECT_STREQ(members, c.members);
    }
    EXPECT_TRUE(is_member("bob,alice", "alice"));
    EXPECT_TRUE(is_member("alice", "alice"));
    EXPECT_FALSE(is_member("alicia", "alice"));
    EXPECT_FALSE(is_member("alice", "ali"));
    EXPECT_FALSE(is_member("", "alice"));
}

}  // namespace
