// The ending signals: everything the run took is given back, then the
// signal is raised again so the process ends as killed by it.
#include "platform/way_out-posix.h"

#include <signal.h>

#include <cerrno>

namespace {

const int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
bool caught;

void on_ending_signal(int sig)
{
    int saved_errno = errno;
    file_give_back_at_signal();
    serial_give_back_at_signal();
    console_give_back_at_signal();
    // The handler was reset to the default on entry; the signal raised again
    // is delivered when the handler returns and ends the process as killed.
    signal(sig, SIG_DFL);
    raise(sig);
    errno = saved_errno;
}

}  // namespace

void way_out_catch_signals()
{
    if (caught)
        return;
    caught = true;
    for (int sig : ENDING_SIGNALS) {
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler == SIG_IGN)
            continue;  // ignored by whoever started us (nohup): keep it so
        struct sigaction action {};
        action.sa_handler = on_ending_signal;
        action.sa_flags = SA_RESETHAND;
        sigemptyset(&action.sa_mask);
        // One give-back at a time: a second ending signal waits for the first.
        for (int other : ENDING_SIGNALS)
            sigaddset(&action.sa_mask, other);
        sigaction(sig, &action, nullptr);
    }
}
