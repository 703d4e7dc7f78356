// Module-level state of the system, listed layer by layer: a variable that
// a layer adds must be reset here, or one run leaks into the next.
#include "tools/robust/session_harness.h"

#include <cstring>

#include "app/corvane.h"
#include "diag/error_memory.h"
#include "diag/live_data.h"
#include "link/serial_port.h"
#include "platform/clock-fake.h"
#include "platform/console-fake.h"
#include "platform/serial-fake.h"
#include "protocol/frame.h"

void session_reset()
{
    fake_console_reset();
    fake_serial_reset();
    fake_clock_reset();

    port_handle = nullptr;
    port_settings = serial_settings{};
    port_timeouts = serial_timeouts{};
    bytes_read = 0;
    bytes_written = 0;

    memset(frame_buffer, 0, sizeof frame_buffer);
    frame_counter = 0;

    memset(error_records, 0, sizeof error_records);
    memset(ram_area_2000, 0, sizeof ram_area_2000);
    memset(ram_area_2010, 0, sizeof ram_area_2010);
}

int session_run(const char *port)
{
    char program[] = "corvane";
    // corvane_main takes argv as main does; it never writes into it.
    char *argv[3] = {program, const_cast<char *>(port), nullptr};
    return corvane_main(port ? 2 : 1, argv);
}

size_t session_reads() { return fake_serial_reads(); }
