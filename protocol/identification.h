// The ECU's identification frames after the handshake, each acknowledged and
// marked with a "*", until their data bytes total 30; then the ECU's answer
// to the last acknowledgement, after which the line is the system's.
#pragma once

#include <cstdint>

#include "protocol/frame.h"

// At most this many identification frames are taken in; an ECU that keeps
// sending empty frames would otherwise hold the start-up for ever. Their
// stars and the notice after them still fit the "ECU ID: " row.
constexpr int IDENTIFICATION_MAX_FRAMES = 36;

// The identification frames of the last exchange as they came: each as
// frame_buffer held it (length byte first), and whether its last byte came.
struct identification_frame {
    uint8_t bytes[FRAME_BUFFER_SIZE];
    bool whole;
};
extern identification_frame identification_frames[IDENTIFICATION_MAX_FRAMES];
extern int identification_frame_count;

// Returns the result of the final receive.
frame_result read_ecu_identification();
