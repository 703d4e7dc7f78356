// Shared by the tests of whole runs: corvane_main called as the shell would
// call the program, and a fixture for runs against the simulated ECU on the
// fake console and the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/corvane.h"
#include "platform/clock-fake.h"
#include "platform/clock.h"
#include "platform/console-fake.h"
#include "platform/serial-fake.h"
#include "protocol/frame.h"
#include "sim/sim.h"
#include "sim/sim_port.h"

// Runs corvane_main as "corvane args..." and returns its status.
inline int run_corvane(std::vector<std::string> args)
{
    args.insert(args.begin(), "corvane");
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    return corvane_main(static_cast<int>(args.size()), argv.data());
}

// Fakes and the frame layer as at program start, the simulator's options
// at their defaults; sim_reset with `options` when the run begins, so a test
// sets them (and the keys) first, then opens "sim" through the run.
class SessionOnSimulator : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_clock_reset();
        fake_serial_reset();
        fake_console_reset();
        memset(frame_buffer, 0, sizeof frame_buffer);
        frame_counter = 0;
        sim_default_options(&options);
    }
    void TearDown() override
    {
        if (sim_port_is_open())
            sim_port_close();
        sim_port_use_current_simulator(false);
    }

    // The simulated ECU as the options say, served to the "sim" port.
    void start_simulator()
    {
        sim_reset(&options, clock_now_us());
        sim_port_use_current_simulator(true);
    }

    sim_options options{};
};
