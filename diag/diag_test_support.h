// Test support for the diagnostics: the ECU's side of each frame exchange
// queued on the fake line, and the bytes the system must put on the line
// for it, kept side by side so a script reads like the conversation.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/serial-fake.h"
#include "protocol/frame.h"

// A scripted run of frame exchanges with the ECU, built up one frame at a
// time by the functions below.
struct exchange_script {
    // What the system writes: its frames, and its answers to the ECU's.
    std::vector<uint8_t> expected_written;
    // The counter of the system's next frame.
    uint8_t counter = 0;
};

inline std::vector<uint8_t> frame_without_end(uint8_t counter, uint8_t title, const std::vector<uint8_t> &data)
{
    std::vector<uint8_t> frame = {static_cast<uint8_t>(data.size() + 3), counter, title};
    frame.insert(frame.end(), data.begin(), data.end());
    return frame;
}

// The system sends a frame; the ECU answers every byte but the end byte.
inline void system_sends(exchange_script &s, uint8_t title, const std::vector<uint8_t> &data = {})
{
    const std::vector<uint8_t> frame = frame_without_end(s.counter, title, data);
    for (uint8_t b : frame) {
        const uint8_t answer = static_cast<uint8_t>(~b);
        fake_serial_queue(&answer, 1);
    }
    s.expected_written.insert(s.expected_written.end(), frame.begin(), frame.end());
    s.expected_written.push_back(FRAME_END);
}

// The ECU sends raw bytes as they stand; the system answers `answered` of
// them with their complements.
inline void ecu_sends_bytes(exchange_script &s, const std::vector<uint8_t> &bytes, size_t answered)
{
    fake_serial_queue(bytes.data(), bytes.size());
    for (size_t i = 0; i < answered && i < bytes.size(); ++i)
        s.expected_written.push_back(static_cast<uint8_t>(~bytes[i]));
}

// The ECU answers with a whole frame carrying the next counter; the system
// answers every byte but the end byte and counts on from the ECU's counter.
inline void ecu_sends(exchange_script &s, uint8_t title, const std::vector<uint8_t> &data = {})
{
    const uint8_t ecu_counter = static_cast<uint8_t>(s.counter + 1);
    std::vector<uint8_t> frame = frame_without_end(ecu_counter, title, data);
    const size_t answered = frame.size();
    frame.push_back(FRAME_END);
    ecu_sends_bytes(s, frame, answered);
    s.counter = static_cast<uint8_t>(ecu_counter + 1);
}
