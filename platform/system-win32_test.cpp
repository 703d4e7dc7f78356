// The Windows system answers under wine: a COM port and an FTDI device
// written into the registry for the test, and taken out again.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/system.h"
#include "platform/win32.h"

namespace {

// Writes registry entries of the kind the Windows answers read, asks for ports and timers, and
// takes the entries out again. The tests that write keep the answers in locals, clean up, and only
// then check them, so a wrong answer leaves nothing behind. The keys they create are volatile and
// vanish at a restart even if a test stops early. Writing under HKEY_LOCAL_MACHINE takes
// administrator rights on a real Windows.
const char SERIALCOMM[] = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
const char FTDI_INSTANCE[] = "SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\VID_0403+PID_6001+CORVANETESTA\\0000";
// The level above the instance, named separately because creating the instance makes this key as
// well and it has to be deleted on its own.
const char FTDI_DEVICE[] = "SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\VID_0403+PID_6001+CORVANETESTA";

bool set_string(HKEY key, const char *name, const char *value)
{
    // The size of a REG_SZ value counts its closing NUL, hence the + 1.
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value),
                          static_cast<DWORD>(strlen(value) + 1)) == ERROR_SUCCESS;
}

TEST(WindowsSystem, ListsTheComPortsTheRegistryKnows)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, SERIALCOMM, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    // The value's name is the device and its data the COM name, the reverse of the order in which
    // system_com_ports returns them.
    ASSERT_TRUE(set_string(key, "\\Device\\CorvaneTest0", "COM77"));

    char pairs[4096];
    int count = system_com_ports(pairs, sizeof pairs);
    // Only the value is removed: the key may have been there before and hold the machine's real
    // ports.
    RegDeleteValueA(key, "\\Device\\CorvaneTest0");
    RegCloseKey(key);

    // The machine may have ports of its own, so the exact count is not known.
    ASSERT_GT(count, 0);
    bool listed = false;
    const char *at = pairs;
    unsigned long previous = 0;
    for (int i = 0; i < count; ++i) {
        const char *name = at;
        // Each entry is two texts: for "COM77" the device starts 6 bytes after the name.
        const char *device = name + strlen(name) + 1;
        at = device + strlen(device) + 1;
        unsigned long number = strtoul(name + 3, nullptr, 10);
        EXPECT_EQ(std::string(name, 3), "COM");
        // Numbers, not text, set the order: COM10 comes after COM9. Strictly greater also shows
        // that a port found both in the registry and among the DOS device names is listed once.
        // Starting from 0 lets COM1 pass.
        EXPECT_GT(number, previous) << "in the order of their numbers";
        previous = number;
        if (std::string(name) == "COM77") {
            // Registry entries are added before DOS device names and the first entry of a name is
            // kept, so the device is the text written above.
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
    // Creates every missing level of the path, the device key above the instance included.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, FTDI_INSTANCE, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &instance, nullptr),
              ERROR_SUCCESS);
    HKEY parameters;
    ASSERT_EQ(RegCreateKeyExA(instance, "Device Parameters", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                              &parameters, nullptr),
              ERROR_SUCCESS);
    ASSERT_TRUE(set_string(parameters, "PortName", "COM78"));
    DWORD sixteen = 16;
    // The type matters: a timer that is not a REG_DWORD is not accepted.
    ASSERT_EQ(RegSetValueExA(parameters, "LatencyTimer", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&sixteen),
                             sizeof sixteen),
              ERROR_SUCCESS);

    uint32_t ms = 0;
    // Lower case on purpose: port names are compared without regard to case.
    const bool found = system_com_latency_timer("com78", &ms);
    uint32_t other = 0;
    // No instance is named COM79, so the timer of COM78 must not be given for it.
    const bool other_found = system_com_latency_timer("COM79", &other);

    RegCloseKey(parameters);
    // From the bottom up, since RegDeleteKeyA does not delete a key that still has subkeys.
    RegDeleteKeyA(instance, "Device Parameters");
    RegCloseKey(instance);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, FTDI_INSTANCE);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, FTDI_DEVICE);

    EXPECT_TRUE(found);
    EXPECT_EQ(ms, 16u);
    EXPECT_FALSE(other_found);
}

// An FTDI device under Enum\FTDIBUS with its port name and timer.
bool make_ftdi_instance(const char *instance_path, const char *com, DWORD ms)
{
    std::string path = std::string("SYSTEM\\CurrentControlSet\\Enum\\") + instance_path + "\\Device Parameters";
    HKEY parameters;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &parameters, nullptr) != ERROR_SUCCESS)
        return false;
    // Both values are needed: the name ties the instance to its port, and the timer is read only
    // after the name matches.
    bool made = set_string(parameters, "PortName", com) &&
                RegSetValueExA(parameters, "LatencyTimer", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&ms),
                               sizeof ms) == ERROR_SUCCESS;
    RegCloseKey(parameters);
    return made;
}

// Results are ignored, so a key that is already gone, as the parameters of STALE are by the time
// this runs, does no harm.
void remove_ftdi_instance(const char *instance_path)
{
    std::string path = std::string("SYSTEM\\CurrentControlSet\\Enum\\") + instance_path;
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, (path + "\\Device Parameters").c_str());
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.c_str());
    // Cutting at the last backslash turns ...CORVANETESTB\0000 into ...CORVANETESTB, the device
    // key above the instance.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, path.substr(0, path.rfind('\\')).c_str());
}

// Entries of adapters plugged in before stay, with the same COM name: the
// timer is the one of the device the driver lists as present; where no
// such list is kept, the largest.
TEST(WindowsSystem, TheLatencyTimerIsThatOfTheDevicePluggedInNow)
{
    const char STALE[] = "FTDIBUS\\VID_0403+PID_6001+CORVANETESTB\\0000";
    const char PRESENT[] = "FTDIBUS\\VID_0403+PID_6001+CORVANETESTC\\0000";
    const char SERVICE_ENUM[] = "SYSTEM\\CurrentControlSet\\Services\\FTDIBUS\\Enum";
    // A machine with the FTDI driver installed keeps its own list there:
    // it is not touched.
    HKEY service;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\FTDIBUS", 0, KEY_READ, &service) ==
        ERROR_SUCCESS) {
        RegCloseKey(service);
        GTEST_SKIP() << "the FTDI driver is installed here";
    }
    // Both claim COM80, and the stale one has the larger timer, so 16 or 2 tells which rule gave
    // the answer.
    ASSERT_TRUE(make_ftdi_instance(STALE, "COM80", 16));
    ASSERT_TRUE(make_ftdi_instance(PRESENT, "COM80", 2));

    uint32_t largest = 0;
    // The service has no Enum key yet, so present_latency returns false and the search goes
    // through every kept instance: the larger of 16 and 2 is 16.
    const bool found_without_list = system_com_latency_timer("COM80", &largest);

    HKEY list;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, SERVICE_ENUM, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &list, nullptr),
              ERROR_SUCCESS);
    DWORD one = 1;
    // A count of 1 has only the value "0" read, which holds the instance's path below Enum.
    RegSetValueExA(list, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&one), sizeof one);
    set_string(list, "0", PRESENT);
    uint32_t present = 0;
    // Now the list decides: its one entry is PRESENT, so the answer is 2 although 16 is still
    // kept.
    const bool found_present = system_com_latency_timer("COM80", &present);
    // A COM name no present FTDI device has: a stale entry does not count.
    set_string(list, "0", STALE);
    // The listed instance now has no port name. PRESENT still holds COM80 but is not listed, so an
    // answer here would mean a fall back to the kept entries; a list that exists ends the search
    // even without a match.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE,
                  (std::string("SYSTEM\\CurrentControlSet\\Enum\\") + STALE + "\\Device Parameters").c_str());
    uint32_t none = 0;
    const bool found_for_unplugged = system_com_latency_timer("COM80", &none);

    RegCloseKey(list);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, SERVICE_ENUM);
    // This key came into being with the Enum key below it. Deleting it is right only because the
    // test skips when it was there at the start.
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Services\\FTDIBUS");
    remove_ftdi_instance(STALE);
    remove_ftdi_instance(PRESENT);

    EXPECT_TRUE(found_without_list);
    EXPECT_EQ(largest, 16u);
    EXPECT_TRUE(found_present);
    EXPECT_EQ(present, 2u);
    EXPECT_FALSE(found_for_unplugged);
}

// No port of that name is there, so none has a driver that failed.
TEST(WindowsSystem, APortThatIsNotThereHasNoProblemCode)
{
    // A value no call here sets, so the last check shows that a failed call leaves code alone.
    uint32_t code = 99;
    EXPECT_FALSE(system_com_port_problem("COM81", &code));
    EXPECT_EQ(code, 99u);
}

}  // namespace
