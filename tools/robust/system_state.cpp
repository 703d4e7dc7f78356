// Module-level state of the system, listed layer by layer: a variable that
// a layer adds must be reset here, or one run leaks into the next.
#include "tools/robust/system_state.h"

#include <cstring>

#include "diag/error_memory.h"
#include "diag/failed_exchanges.h"
#include "diag/live_data.h"
#include "diag/pass.h"
#include "link/byte_exchange.h"
#include "link/quit_watch.h"
#include "link/serial_port.h"
#include "link/wakeup.h"
#include "protocol/frame.h"
#include "protocol/identification.h"

void system_state_reset()
{
    port_handle = nullptr;
    port_settings = serial_settings{};
    port_timeouts = serial_timeouts{};
    bytes_read = 0;
    bytes_written = 0;
    byte_exchange_tally = byte_tally{};

    memset(frame_buffer, 0, sizeof frame_buffer);
    frame_counter = 0;
    memset(identification_frames, 0, sizeof identification_frames);
    identification_frame_count = 0;

    memset(error_records, 0, sizeof error_records);
    error_records_read = 0;
    diag_failures = diag_failure_counts{};
    memset(ram_area_2000, 0, sizeof ram_area_2000);
    memset(ram_area_2010, 0, sizeof ram_area_2010);
    ram_area_2000_whole = true;
    ram_area_2010_whole = true;
    ram_area_2000_received = 0;
    ram_area_2010_received = 0;
    frame_bytes_received = 0;
    key_bytes_read = 0;
    pass_loop_begin();
    live_draw_defaults();
    quit_watch_reset();
}
