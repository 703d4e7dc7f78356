// A small tester that drives the simulated interface and ECU through their
// own calls on explicit times, as the console does on the K-line: it reads
// the echo of each byte it writes (when the interface echoes), answers the
// ECU's bytes with complements and keeps the frame counter. Shared by the
// tests of the simulator and of corvane-sim's replay.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/sim.h"

constexpr uint64_t MS = 1000;
constexpr uint32_t READ_TIMEOUT_MS = 2000;

class SimTester : public ::testing::Test {
protected:
    void SetUp() override { sim_default_options(&options); }

    void start(uint64_t at = 5 * MS)
    {
        now = at;
        sim_reset(&options, now);
    }

    // Called before and after each tester byte reaches the ECU, and after a
    // purge: where corvane-sim polls its replay.
    virtual void around_tester_action() {}

    // The address at 5 baud: two idle bits, start bit, eight data bits LSB
    // first, then idle for good (the stop bit). Leaves `now` at the stop bit.
    void wake(uint8_t address = 0x10, uint64_t bit_us = 200 * MS)
    {
        bool levels[11] = {true, true, false};
        for (int i = 0; i < 8; ++i)
            levels[3 + i] = (address >> i) & 1;
        bool idle = true;
        sim_break(false, now);
        for (bool level : levels) {
            if (level != idle) {
                sim_break(!level, now);
                idle = level;
            }
            now += bit_us;
        }
        if (!idle)
            sim_break(false, now);
        sim_purge(now);
    }

    // A purge that stands for the address (purge_wakes, as on a
    // pseudo-terminal), the sync and key bytes read and key byte 2's
    // complement sent. Returns the bytes read.
    std::vector<uint8_t> wake_by_purge()
    {
        sim_purge(now);
        around_tester_action();
        std::vector<uint8_t> keys = read(3);
        if (keys.size() == 3)
            send_byte(static_cast<uint8_t>(~keys[2]), false);
        return keys;
    }

    // One read of up to `count` bytes with the console's time-out; a read
    // cut short by it counts in `unanswered`.
    std::vector<uint8_t> read(size_t count, uint32_t timeout_ms = READ_TIMEOUT_MS)
    {
        std::vector<uint8_t> bytes;
        uint64_t deadline = now + timeout_ms * MS;
        uint64_t at = 0;
        uint8_t b = 0;
        while (bytes.size() < count && sim_next_byte(&at, &b) && at <= deadline) {
            EXPECT_TRUE(sim_take_byte(&b, &at));
            if (at > now)
                now = at;
            bytes.push_back(b);
        }
        if (bytes.size() < count) {
            ++unanswered;
            now = deadline;
            sim_advance(now);
        }
        return bytes;
    }

    int read_one(uint8_t *b)
    {
        std::vector<uint8_t> got = read(1);
        if (got.empty())
            return 1;
        *b = got[0];
        return 0;
    }

    void write(uint8_t b)
    {
        around_tester_action();
        sim_tester_write(b, now);
        around_tester_action();
    }

    // Reads the echo of a byte written, when the interface gives one.
    void read_echo()
    {
        uint8_t echo = 0;
        if (sim_current_options()->echo)
            read_one(&echo);
    }

    // Like the console's byte exchange: 0, 1 (no answer) or 2 (wrong answer,
    // also counted in `wrong_answers`).
    int send_byte(uint8_t b, bool acknowledged)
    {
        uint8_t rx = 0;
        write(b);
        read_echo();
        if (!acknowledged)
            return 0;
        if (read_one(&rx))
            return 1;
        if (rx == static_cast<uint8_t>(~b))
            return 0;
        ++wrong_answers;
        return 2;
    }

    int receive_byte(uint8_t *dest, bool acknowledged)
    {
        if (read_one(dest))
            return 1;
        if (acknowledged) {
            write(static_cast<uint8_t>(~*dest));
            read_echo();
        }
        return 0;
    }

    int send_frame(uint8_t title, std::vector<uint8_t> data = {})
    {
        std::vector<uint8_t> frame = {static_cast<uint8_t>(data.size() + 3), counter, title};
        frame.insert(frame.end(), data.begin(), data.end());
        int failed = 0;
        for (uint8_t b : frame)
            failed |= send_byte(b, true);
        send_byte(0x03, false);
        return failed;
    }

    // The console's receive: the length, L-1 acknowledged bytes, one more
    // unacknowledged. Returns the frame as far as it came.
    std::vector<uint8_t> receive_frame()
    {
        uint8_t buffer[256] = {};
        receive_byte(&buffer[0], true);
        int length = static_cast<int8_t>(buffer[0]);
        int pos = 1;
        for (; pos < length; ++pos)
            if (receive_byte(&buffer[pos], true))
                break;
        int last = length <= 1 ? 1 : pos;
        receive_byte(&buffer[last], false);
        counter = static_cast<uint8_t>(buffer[1] + 1);
        return std::vector<uint8_t>(buffer, buffer + last + 1);
    }

    // Wake-up, six-byte read, complement, echo.
    std::vector<uint8_t> handshake()
    {
        wake();
        std::vector<uint8_t> keys = read(6);
        if (keys.size() > 2)
            send_byte(static_cast<uint8_t>(~keys[2]), false);
        return keys;
    }

    // Identification frames acknowledged until 30 data bytes, then the
    // ECU's answer to the last acknowledgement.
    std::vector<std::vector<uint8_t>> identification()
    {
        std::vector<std::vector<uint8_t>> frames;
        int total = 0;
        while (total < 30 && frames.size() < 20) {
            frames.push_back(receive_frame());
            total += static_cast<int8_t>(frames.back()[0]) - 3;
            send_frame(SIM_TITLE_ACK);
        }
        frames.push_back(receive_frame());
        return frames;
    }

    std::vector<uint8_t> read_ram(uint8_t count, uint16_t address)
    {
        send_frame(0x01, {count, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)});
        return receive_frame();
    }

    // The console's fault read: request, frame, ACK, request ... until the
    // ECU answers with an ACK (or a frame too short for a record).
    std::vector<std::vector<uint8_t>> read_faults(size_t max_frames = 20)
    {
        std::vector<std::vector<uint8_t>> frames;
        send_frame(0x07);
        frames.push_back(receive_frame());
        while (frames.back().size() > 2 && frames.back()[2] != SIM_TITLE_ACK &&
               static_cast<int8_t>(frames.back()[0]) >= 8 && frames.size() < max_frames) {
            send_frame(SIM_TITLE_ACK);
            send_frame(0x07);
            frames.push_back(receive_frame());
        }
        return frames;
    }

    // The fault read of testers that leave the ECU the turn after their
    // acknowledgement: request, then fault frames each acknowledged, the
    // ECU sending the next at once, up to its 0x09.
    std::vector<std::vector<uint8_t>> read_faults_in_the_ecus_turn(size_t max_frames = 20)
    {
        std::vector<std::vector<uint8_t>> frames;
        send_frame(0x07);
        frames.push_back(receive_frame());
        while (frames.back().size() > 2 && frames.back()[2] != SIM_TITLE_ACK && frames.size() < max_frames) {
            send_frame(SIM_TITLE_ACK);
            frames.push_back(receive_frame());
        }
        return frames;
    }

    void zero_timing()
    {
        options.byte_us = 0;
        options.gap_us = 0;
        options.response_us = 0;
    }

    sim_options options{};
    uint64_t now = 0;
    uint8_t counter = 0;
    uint32_t unanswered = 0;     // reads the time-out cut short
    uint32_t wrong_answers = 0;  // complements that were not
};
