// The replays' files, their messages and their place in the run.
#include "sim_app/replay_hookup.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/file.h"
#include "platform/file_name.h"
#include "sim/sim.h"
#include "sim/trace_replay.h"
#include "sim_app/messages.h"
#include "sim_app/replay.h"

namespace {

// The largest log played: a day's drive is some 150 MB.
constexpr uint64_t LARGEST_LOG = 500000000;

const char *log_path;
// The log as it was at the open, read whole before the device is offered:
// a log still being written is played as far as it went then.
std::vector<char> log_bytes;
bool log_open;

}  // namespace

bool replay_log_open(const char *path, bool fast)
{
    if (path == nullptr)
        return true;
    log_path = path;
    shown_file_name shown;
    const char *name = shown_path(path, &shown);
    file_reading found{};
    file_error error{};
    FILE *file = file_open_to_read(path, false, LARGEST_LOG, &found, &error);
    if (file == nullptr) {
        complain("cannot open the log '%s': %s", name, error.reason);
        return false;
    }
    log_bytes.resize(static_cast<size_t>(found.size));
    const size_t got = log_bytes.empty() ? 0 : fread(log_bytes.data(), 1, log_bytes.size(), file);
    const bool read_whole = got == log_bytes.size() && !ferror(file);
    fclose(file);
    if (!read_whole) {
        complain("cannot read the log '%s': it was cut short while it was read", name);
        return false;
    }
    char message[REPLAY_MESSAGE_SIZE];
    bool opened = replay_open_memory(log_bytes.data(), log_bytes.size(), fast, message, sizeof message);
    if (replay_warning()[0] != '\0')
        complain("the log '%s': %s", name, replay_warning());
    if (!opened) {
        complain("the log '%s': %s", name, message);
        return false;
    }
    log_open = true;
    return true;
}

void replay_log_poll(uint64_t now_us)
{
    shown_file_name shown;
    if (log_open && !replay_poll(now_us))
        complain("the log '%s': %s; row %lld stays", shown_path(log_path, &shown), replay_message(),
                 static_cast<long long>(replay_get_stats().row));
}

void replay_log_status(char *to, size_t size)
{
    if (size == 0)
        return;
    to[0] = '\0';
    if (!log_open)
        return;
    replay_stats r = replay_get_stats();
    snprintf(to, size, " replay=%lld/%lld", static_cast<long long>(r.row), static_cast<long long>(r.rows));
}

void replay_log_close()
{
    if (!log_open)
        return;
    replay_close();
    log_open = false;
}

bool replay_trace_open(const char *path)
{
    if (path == nullptr || path[0] == '\0')
        return true;
    char err[300];
    // A pseudo-terminal carries no break: the wake-up ends at a purge.
    if (!sim_replay_open(path, false, err, sizeof err)) {
        // The reading's refusals name the trace; the lines' are said of it.
        shown_file_name shown;
        if (strncmp(err, "line ", 5) == 0)
            complain("--replay-trace %s: %s", shown_path(path, &shown), err);
        else
            complain("--replay-trace: %s", err);
        return false;
    }
    return true;
}

void replay_trace_finish()
{
    if (!sim_replay_on())
        return;
    if (sim_replay_message()[0] != '\0')
        printf("replay: %s\n", sim_replay_message());
    sim_replay_close();
}
