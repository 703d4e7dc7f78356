// corvane-sim: the simulated K-line interface and ECU served in real time on
// a pseudo-terminal, for the console built for a real serial port:
//
//     $ corvane-sim --trace run.trace
//     corvane /dev/pts/7
//
// The console's open of the device, the settings it applies and the purge
// that ends its wake-up are what the far side sees of it; the purge (or an
// input flush after the quiet of an address sent as breaks) stands for the
// address sent at 5 baud, and the ECU's sync byte follows it as on the car.
// With --replay LOG the ECU serves a pass log of the console back to it,
// row after row (sim_app/replay.h). Exit status: 0 with no protocol
// error, 1 with one or more (or a help that cannot be written, or a log or
// a trace to play that cannot be read or is malformed, as corvane-report
// says of a log), 2 for a bad option or when the simulator could not
// start.
//
// The command line is in arguments.h, the ECU's contents in
// ecu_contents.h, the replays in replay_hookup.h, the status and dump
// files in status_files.h and the serving loop in serving.h.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/file.h"
#include "platform/file_name.h"
#include "platform/trace.h"
#include "sim/sim.h"
#include "sim_app/arguments.h"
#include "sim_app/ecu_contents.h"
#include "sim_app/messages.h"
#include "sim_app/pty_link.h"
#include "sim_app/replay_hookup.h"
#include "sim_app/serving.h"
#include "sim_app/status_files.h"

namespace {

sim_arguments arguments;
char device_path[128];
// What this run made: the trace (removed again when the run does not
// start) and the link to the device (removed at exit while it still leads
// there).
bool trace_made;
bool link_made;

void remove_trace_made(const sim_options &options)
{
    if (!trace_made)
        return;
    trace_close(SIM_TRACE);
    file_remove(options.trace_path);
    trace_made = false;
}

// The link to the device, where nothing is yet: a file or a link there is
// another's, and stays as it is. False after one line on standard error.
bool make_link(const char *path)
{
    if (symlink(device_path, path) == 0) {
        link_made = true;
        return true;
    }
    const int code = errno;
    shown_file_name shown;
    struct stat st {};
    if (code == EEXIST && stat(path, &st) != 0)
        complain("cannot link %s: %s; the link is made only where nothing is", shown_path(path, &shown),
                 FILE_DANGLING_LINK);
    else if (code == EEXIST)
        complain("cannot link %s: it exists already; the link is made only where nothing is", shown_path(path, &shown));
    else
        complain("cannot link %s: %s", shown_path(path, &shown), strerror(code));
    return false;
}

// The link made at the start, removed while it still leads to this run's
// device: one that another program has put in its place stays.
void remove_link(const char *path)
{
    if (!link_made)
        return;
    link_made = false;
    char target[sizeof device_path];
    const ssize_t n = readlink(path, target, sizeof target - 1);
    if (n < 0)
        return;
    target[n] = '\0';
    if (strcmp(target, device_path) == 0)
        unlink(path);
}

// The simulator as the command line asks, its trace and replays, and the
// device with its link. Returns -1 to serve, or the exit status after one
// line on standard error; a refused start leaves no file it made.
int start(const sim_arguments &a)
{
    const sim_options &options = a.options;
    if (options.trace_path[0] != '\0') {
        char message[300];
        if (!trace_create(SIM_TRACE, options.trace_path, message, sizeof message)) {
            complain("%s", message);
            return EXIT_SETUP;
        }
        trace_made = true;
    }
    sim_reset(&options, clock_now_us());
    ecu_contents_apply();
    if (!replay_log_open(a.replay_path, a.replay_fast) || !replay_trace_open(options.replay_path)) {
        replay_log_close();
        remove_trace_made(options);
        return EXIT_BAD_LOG;
    }
    if (!pty_link_open(device_path, sizeof device_path)) {
        complain("no pseudo-terminal: %s", strerror(errno));
        replay_log_close();
        remove_trace_made(options);
        return EXIT_SETUP;
    }
    if (a.link_path != nullptr && !make_link(a.link_path)) {
        pty_link_close();
        replay_log_close();
        remove_trace_made(options);
        return EXIT_SETUP;
    }
    return -1;
}

// What is left at the end, the files written, the device let go and the
// errors told. Returns the exit status.
int finish(const sim_arguments &a)
{
    collect_sim_errors();
    status_file_write(a.status_path, device_path);
    dump_file_write(a.dump_path);
    if (a.link_path != nullptr)
        remove_link(a.link_path);
    pty_link_close();
    replay_log_close();
    const uint32_t total = protocol_error_total();
    if (a.print_errors)
        print_protocol_errors();
    replay_trace_finish();
    printf("protocol errors: %u\n", static_cast<unsigned>(total));
    fflush(stdout);
    trace_close(SIM_TRACE);
    serving_say_trace_stop(a.options.trace_path);
    return total ? EXIT_PROTOCOL_ERRORS : EXIT_CLEAN;
}

}  // namespace

int main(int argc, char **argv)
{
    file_fill_standard_streams();
    read_sim_arguments(argc, argv, &arguments);
    if (arguments.mode != SIM_RUN)
        return answer_sim_arguments(arguments);
    const int status = start(arguments);
    if (status >= 0)
        return status;

    sigset_t wait_mask;
    serving_take_signals(&wait_mask);
    printf("corvane %s\n", device_path);
    fflush(stdout);
    const serving_plan plan = {device_path,          arguments.status_path,   arguments.options.trace_path,
                               arguments.pass_limit, arguments.time_limit_us, arguments.exit_after_session};
    serve(plan, &wait_mask);
    return finish(arguments);
}
