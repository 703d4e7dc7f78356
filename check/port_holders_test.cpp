// Who holds the port: the busy line when the open is refused because
// another program has the device, named from /proc/locks or the
// descriptors under /proc.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "check/device_test_support.h"

namespace {

TEST_F(CheckDevice, BusyRefusalsNameTheHolderAndTheFix)
{
    const refusal_case cases[] = {
        {"locked by ModemManager", SERIAL_BUSY,
         [] {
             system_node node{};
             system_stat("/dev/ttyUSB0", &node);
             char locks[128];
             snprintf(locks, sizeof locks,
                      "1: POSIX  ADVISORY  WRITE 77 00:1b:4 0 EOF\n2: FLOCK  ADVISORY  WRITE 812 00:05:%llu 0 EOF\n",
                      static_cast<unsigned long long>(node.inode));
             fake_system_file("/proc/locks", locks);
             fake_system_file("/proc/812/comm", "ModemManager\n");
         },
         "FAIL  busy           /dev/ttyUSB0 is in use by ModemManager (pid 812)",
         "echo 'ATTRS{idVendor}==\"0403\", ATTRS{idProduct}==\"6001\", ENV{ID_MM_DEVICE_IGNORE}=\"1\"' | sudo tee "
         "/etc/udev/rules.d/99-corvane.rules"},
        {"held open by another program", SERIAL_BUSY,
         [] {
             fake_system_link("/proc/1234/fd/0", "/dev/pts/1");
             fake_system_link("/proc/1234/fd/3", "/dev/ttyUSB0");
             fake_system_file("/proc/1234/comm", "minicom\n");
             // Our own descriptors are never the holder.
             fake_system_link("/proc/4242/fd/5", "/dev/ttyUSB0");
         },
         "FAIL  busy           /dev/ttyUSB0 is in use by minicom (pid 1234)",
         "quit minicom, or end it: kill 1234; then run the check again"},
        {"ModemManager running", SERIAL_BUSY, [] { fake_system_file("/proc/600/comm", "ModemManager\n"); },
         "FAIL  busy           /dev/ttyUSB0 is in use by another program; ModemManager (pid 600) probes new serial "
         "ports",
         "ENV{ID_MM_DEVICE_IGNORE}=\"1\""},
        {"holder unknown", SERIAL_BUSY, [] {}, "FAIL  busy           /dev/ttyUSB0 is in use by another program",
         "sudo fuser -v /dev/ttyUSB0 names it"},
    };
    expect_refusals("busy", cases);
}

}  // namespace
