// The Windows system answers under wine: a COM port and an FTDI device
// written into the registry for the test, and taken out again.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/system.h"
#include "platform/win32.h"

namespace {

const char SERIALCOMM[] = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
const char FTDI_INSTANCE[] = "SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\VID_0403+PID_6001+CORVANETESTA\\0000";
const char FTDI_DEVICE[] = "SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\VID_0403+PID_6001+CORVANETESTA";

bool set_string(HKEY key, const char *name, const char *value)
{
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value),
                          static_cast<DWORD>(strlen(value) + 1)) == ERROR_SUCCESS;
}

TEST(WindowsSystem, ListsTheComPortsTheRegistryKnows)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, SERIALCOMM, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_TRUE(set_string(key, "\\Device\\CorvaneTest0", "COM77"));

    char pairs[4096];
    int count = system_com_ports(pairs, sizeof pairs);
    RegDeleteValueA(key, "\\Device\\CorvaneTest0");
    RegCloseKey(key);

    ASSERT_GT(count, 0);
    bool listed = false;
    const char *at = pairs;
    unsigned long previous = 0;
    for (int i = 0; i < count; ++i) {
        const char *name = at;
        const char *device = name + strlen(name) + 1;
        at = device + strlen(device) + 1;
        unsigned long number = strtoul(name + 3, nullptr, 10);
        EXPECT_EQ(std::string(name, 3), "COM");
        EXPECT_GT(number, previous) << "in the order of their numbers";
        previous = number;
        if (std::string(name) == "COM77") {
            EXPECT_STREQ(device, "\\Device\\CorvaneTest0");
            listed = true;
        }
    }
    EXPECT_TRUE(listed);
    EXPECT_EQ(system_kind(), SYSTEM_WINDOWS);
    system_node node{};
    EXPECT_FALSE(system_stat("/dev/null", &node));
}

TEST(WindowsSystem, ReadsTheLatencyTimerOfTheFtdiPort)
{
    HKEY instance;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, FTDI_INSTANCE, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &instance, nullptr),
              ERROR_SUCCESS);
    HKEY parameters;
    ASSERT_EQ(RegCreateKeyExA(instance, "Device Parameters", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                              &parameters, nullptr),
              ERROR_SUCCESS);
    ASSERT_TRUE(set_string(parameters, "PortName", "COM78"));
    DWORD sixteen = 16;
    ASSERT_EQ(RegSetValueExA(parameters, "LatencyTimer", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&sixteen),
                             sizeof sixteen),
              ERROR_SUCCESS);

    uint32_t ms = 0;
    const bool found = system_com_latency_timer("com78", &ms);
    uint32_t other = 0;
    const bool other_found = system_com_latency_timer("COM79", &other);

    RegCloseKey(parameters);
    RegDeleteKeyA(instance, "Device Parameters");
    RegCloseKey(instance);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, FTDI_INSTANCE);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, FTDI_DEVICE);

    EXPECT_TRUE(found);
    EXPECT_EQ(ms, 16u);
    EXPECT_FALSE(other_found);
}

}  // namespace
