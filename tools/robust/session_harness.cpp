/*
 * Drives corvane_main in-process over the fakes: reset, script them, run, then read the count the
 * serial fake keeps.
 */
#include "tools/robust/session_harness.h"

#include "app/corvane.h"
#include "platform/clock-fake.h"
#include "platform/console-fake.h"
#include "platform/serial-fake.h"
#include "tools/robust/system_state.h"

void session_reset()
{
    fake_console_reset();
    fake_serial_reset();
    fake_clock_reset();

    system_state_reset();
}

int session_run(const char *port)
{
    char program[] = "corvane";
    // corvane_main takes argv as main does; it never writes into it.
    char *argv[3] = {program, const_cast<char *>(port), nullptr};
    // A null port gives argc 1, leaving argv[1] as the terminating null.
    return corvane_main(port ? 2 : 1, argv);
}

size_t session_reads() { return fake_serial_reads(); }
