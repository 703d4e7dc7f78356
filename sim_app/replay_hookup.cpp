// The replays' files, their messages and their place in the run.
#include "sim_app/replay_hookup.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file_name.h"
#include "sim/sim.h"
#include "sim/trace_replay.h"
#include "sim_app/messages.h"
#include "sim_app/replay.h"

namespace {

const char *log_path;
FILE *log_file;

}  // namespace

bool replay_log_open(const char *path, bool fast)
{
    if (path == nullptr)
        return true;
    log_path = path;
    shown_file_name shown;
    const char *name = shown_path(path, &shown);
    log_file = fopen(path, "rb");
    if (log_file == nullptr) {
        complain("cannot open the log '%s': %s", name, strerror(errno));
        return false;
    }
    char message[REPLAY_MESSAGE_SIZE];
    bool opened = replay_open_file(log_file, fast, message, sizeof message);
    if (replay_warning()[0] != '\0')
        complain("the log '%s': %s", name, replay_warning());
    if (!opened) {
        complain("the log '%s': %s", name, message);
        fclose(log_file);
        log_file = nullptr;
        return false;
    }
    return true;
}

bool replay_log_on() { return log_file != nullptr; }

void replay_log_poll(uint64_t now_us)
{
    shown_file_name shown;
    if (log_file != nullptr && !replay_poll(now_us))
        complain("the log '%s': %s; row %lld stays", shown_path(log_path, &shown), replay_message(),
                 static_cast<long long>(replay_get_stats().row));
}

void replay_log_status(char *to, size_t size)
{
    if (size == 0)
        return;
    to[0] = '\0';
    if (log_file == nullptr)
        return;
    replay_stats r = replay_get_stats();
    snprintf(to, size, " replay=%lld/%lld", static_cast<long long>(r.row), static_cast<long long>(r.rows));
}

void replay_log_close()
{
    if (log_file == nullptr)
        return;
    replay_close();
    fclose(log_file);
    log_file = nullptr;
}

bool replay_trace_open(const char *path)
{
    if (path == nullptr || path[0] == '\0')
        return true;
    char err[300];
    // A pseudo-terminal carries no break: the wake-up ends at a purge.
    if (!sim_replay_open(path, false, err, sizeof err)) {
        shown_file_name shown;
        complain("--replay-trace %s: %s", shown_path(path, &shown), err);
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
