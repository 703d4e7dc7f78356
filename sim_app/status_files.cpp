// The status line and the dump, in plain text a script reads.
#include "sim_app/status_files.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/file_name.h"
#include "sim/sim.h"
#include "sim_app/messages.h"
#include "sim_app/pty_link.h"
#include "sim_app/replay_hookup.h"
#include "sim_app/serving.h"

namespace {

// What the status file last said, so it is written only on a change.
char last_status[512];

const char *state_name(sim_ecu_state state)
{
    switch (state) {
    case SIM_ASLEEP: return "asleep";
    case SIM_HANDSHAKE: return "handshake";
    case SIM_SESSION: return "session";
    case SIM_GAVE_UP: return "gave-up";
    }
    return "?";
}

}  // namespace

// Rewritten whole (by rename) so a reader never sees half a line.
void status_file_write(const char *path, const char *device_path)
{
    if (path == nullptr)
        return;
    sim_stats s = sim_get_stats();
    char replaying[64];
    replay_log_status(replaying, sizeof replaying);
    char line[sizeof last_status];
    snprintf(line, sizeof line,
             "device=%s open=%d state=%s wakeups=%" PRIu32 " passes=%" PRIu32 " ram_reads=%" PRIu32
             " fault_reads=%" PRIu32 " clears=%" PRIu32 " errors=%" PRIu32 "%s\n",
             device_path, pty_link_device_open() ? 1 : 0, state_name(s.state), s.wakeups, s.ram_reads / 2, s.ram_reads,
             s.fault_reads, s.clears, protocol_error_total(), replaying);
    if (strcmp(line, last_status) == 0)
        return;
    snprintf(last_status, sizeof last_status, "%s", line);
    char temp[1024];
    if (static_cast<size_t>(snprintf(temp, sizeof temp, "%s.part", path)) >= sizeof temp)
        return;
    FILE *f = fopen(temp, "w");
    if (f == nullptr)
        return;
    const bool written = fputs(line, f) >= 0;
    // A file that did not take its place (the name is a folder's, the disk
    // full) is no status: it goes, and the next change tries again.
    if (fclose(f) != 0 || !written || rename(temp, path) != 0)
        remove(temp);
}

void dump_file_write(const char *path)
{
    if (path == nullptr)
        return;
    FILE *f = fopen(path, "w");
    if (f == nullptr) {
        shown_file_name shown;
        complain("cannot write %s: %s", shown_path(path, &shown), strerror(errno));
        return;
    }
    const uint8_t *ram = sim_ram();
    for (size_t row = 0; row < 2; row++) {
        fprintf(f, "ram %04zx", SIM_RAM_BASE + row * 16);
        for (size_t i = 0; i < 16; i++)
            fprintf(f, " %02x", ram[row * 16 + i]);
        fputc('\n', f);
    }
    const sim_fault *faults = nullptr;
    size_t count = sim_faults(&faults);
    for (size_t i = 0; i < count; i++)
        fprintf(f, "fault %02x %02x %02x %02x %02x%s\n", faults[i].code, faults[i].status, faults[i].aux1,
                faults[i].aux2, faults[i].count, faults[i].with_next ? " +" : "");
    const bool written = !ferror(f);
    if (fclose(f) != 0 || !written) {
        shown_file_name shown;
        complain("cannot write %s: %s", shown_path(path, &shown), strerror(errno));
    }
}
