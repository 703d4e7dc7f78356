#include "protocol/identification.h"

#include <cstdint>
#include <cstring>

#include "link/line.h"
#include "link/quit_watch.h"
#include "platform/console.h"
#include "protocol/frame.h"

identification_frame identification_frames[IDENTIFICATION_MAX_FRAMES];
int identification_frame_count;

namespace {
constexpr uint8_t IDENTIFICATION_BYTES = 30;
}

frame_result read_ecu_identification()
{
    // 8-bit on purpose: a missing frame counts -3, and from below 3 the
    // total wraps past 30, which ends the exchange on a silent line.
    uint8_t total = 0;
    int frames = 0;
    identification_frame_count = 0;
    // A "q" typed on a silent line ends the exchange: no more stars.
    while (total < IDENTIFICATION_BYTES && !quit_asked()) {
        if (frames == IDENTIFICATION_MAX_FRAMES) {
            console_printf(" too many frames");
            // Without the blank that joins it to the stars.
            line_trace_note("too many frames");
            break;
        }
        identification_frame &kept = identification_frames[frames];
        kept.whole = receive_frame() == FRAME_OK;
        std::memcpy(kept.bytes, frame_buffer, sizeof kept.bytes);
        identification_frame_count = frames + 1;
        const int data_count = static_cast<int8_t>(frame_buffer[0]) - 3;
        total = static_cast<uint8_t>(total + data_count);
        send_frame(TITLE_ACK, 0);
        console_printf("*");
        ++frames;
    }
    return receive_frame();
}
