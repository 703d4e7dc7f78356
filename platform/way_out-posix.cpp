// The ending signals: everything the run took is given back, then the
// signal is raised again so the process ends as killed by it.
#include "platform/way_out-posix.h"

#include <signal.h>

#include <cerrno>

namespace {

const int ENDING_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};
const int STOPPING_SIGNALS[] = {SIGINT, SIGTERM};
bool caught;

void (*volatile stop_callback)();
volatile sig_atomic_t stop_signal;

void on_stopping_signal(int sig)
{
    int saved_errno = errno;
    stop_signal = sig;
    if (stop_callback != nullptr)
        stop_callback();
    errno = saved_errno;
}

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

void way_out_stop_on_request(void (*on_stop)())
{
    way_out_catch_signals();
    stop_callback = on_stop;
    for (int sig : STOPPING_SIGNALS) {
        struct sigaction old {};
        sigaction(sig, nullptr, &old);
        if (old.sa_handler == SIG_IGN)
            continue;  // as above: ignored by whoever started us
        struct sigaction action {};
        action.sa_handler = on_stopping_signal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        for (int other : ENDING_SIGNALS)
            sigaddset(&action.sa_mask, other);
        sigaction(sig, &action, nullptr);
    }
}

const char *way_out_stop_signal()
{
    switch (stop_signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "";
    }
}
